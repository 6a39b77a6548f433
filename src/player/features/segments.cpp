/*
 * Turns a video id into the spans to jump over: it hashes the id, asks for everything filed under
 * that prefix, and picks the one video out of the JSON that comes back. fetch_segments chains
 * segments_url, one curl run, split_fetched_text and read_segments, which passes each entry to
 * read_segment. Bad data is met at two levels: an unusable entry is dropped quietly, while an
 * answer with the wrong outer shape fails as a whole. Nothing is kept between calls.
 */
#include "player/features/segments.hpp"

#include <sodium.h>

#include <algorithm>
#include <cmath>

#include "core/segment_settings.hpp"
#include "player/proxy/live_stream.hpp"
#include "youtube/curl.hpp"

namespace mirabel {

namespace {

// The longest video a segment's times may name: a day.
constexpr double kLongestSeconds = 86400.0;

// A time of the answer in milliseconds, when it is a number in range.
std::optional<std::uint32_t> time_ms(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double s = value.get<double>();
    if (!std::isfinite(s) || s < 0.0 || s > kLongestSeconds) return std::nullopt;
    // The range check above bounds the result at 86,400,000, which fits 32 bits. 12.3456 s becomes
    // 12346.
    return static_cast<std::uint32_t>(std::lround(s * 1000.0));
}

// One entry of a video's "segments", when it is one the player acts on.
std::optional<Segment> read_segment(const Json& entry, std::optional<std::uint32_t> length_ms) {
    if (!entry.is_object()) return std::nullopt;
    const auto category = entry.find("category");
    if (category == entry.end() || !category->is_string()) return std::nullopt;
    const std::string& name = category->get_ref<const std::string&>();
    if (!SegmentSettings::group_of(name)) return std::nullopt;
    // An entry without an actionType passes as a skip; any value other than the string "skip"
    // drops it.
    if (const auto action = entry.find("actionType"); action != entry.end() && *action != "skip") return std::nullopt;
    const auto times = entry.find("segment");
    if (times == entry.end() || !times->is_array() || times->size() != 2) return std::nullopt;
    const auto start = time_ms((*times)[0]);
    const auto end = time_ms((*times)[1]);
    // A start of 12.5 s and an end of 13.4 s give 13400 < 13500, so the entry is dropped. An end
    // before the start fails the same test.
    if (!start || !end || *end < *start + kShortestSegmentMs) return std::nullopt;
    if (length_ms && *length_ms > 0 && *start >= *length_ms) return std::nullopt;  // past the end
    return Segment{name, *start, *end};
}

}  // namespace

std::string segment_hash_prefix(std::string_view video_id) {
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(video_id.data()), video_id.size());
    static constexpr char kHex[] = "0123456789abcdef";
    // Each byte gives its high half first: 0xA3 0x0F becomes "a30f".
    return {kHex[hash[0] >> 4], kHex[hash[0] & 15], kHex[hash[1] >> 4], kHex[hash[1] & 15]};
}

std::string segments_url(const std::string& host, std::string_view video_id,
                         const std::vector<std::string>& categories) {
    std::string list = "[";
    for (const std::string& c : categories) list += (list.size() > 1 ? ",\"" : "\"") + c + "\"";
    list += "]";
    return host + "/api/skipSegments/" + segment_hash_prefix(video_id) + "?categories=" + percent_encode(list);
}

Result<std::vector<Segment>> read_segments(std::string_view answer, std::string_view video_id) {
    if (answer.size() > kMaxSegmentsAnswer) return Error{"the answer is too large"};
    auto parsed = parse_json_bytes(answer);
    if (!parsed) return parsed.error();
    if (!parsed->is_array()) return Error{"the answer is not a list"};
    std::vector<Segment> out;
    for (const Json& video : *parsed) {
        if (!video.is_object()) continue;
        const auto id = video.find("videoID");
        // Different ids can share a four-digit prefix, so entries for other videos are expected
        // here and passed over.
        if (id == video.end() || !id->is_string() || id->get_ref<const std::string&>() != video_id) continue;
        const auto list = video.find("segments");
        if (list == video.end() || !list->is_array()) return Error{"the video's segments are not a list"};
        std::optional<std::uint32_t> length;
        for (const Json& entry : *list) {
            // The length carries over to later entries that have no videoDuration of their own;
            // one that is out of range sets it back to unknown.
            if (const auto d = entry.is_object() ? entry.find("videoDuration") : entry.end(); d != entry.end())
                length = time_ms(*d);
            if (auto segment = read_segment(entry, length)) out.push_back(std::move(*segment));
        }
        break;
    }
    // Sorting must come before the cut below, so that the segments dropped are those that start
    // last. Equal starts keep the answer's order.
    std::stable_sort(out.begin(), out.end(),
                     [](const Segment& a, const Segment& b) { return a.start_ms < b.start_ms; });
    if (out.size() > kMaxSegments) out.resize(kMaxSegments);
    return out;
}

Result<std::vector<Segment>> fetch_segments(std::string_view video_id, const std::vector<std::string>& categories,
                                            const std::string& host, CommandRunner& runner, CancelToken* cancel) {
    if (categories.empty()) return std::vector<Segment>{};
    // The output carries the status as well as the body, so its cap lies a little above the body's
    // own, which read_segments checks again.
    auto run =
        run_curl(segments_args(segments_url(host, video_id, categories)), kMaxSegmentsAnswer + 16, runner, cancel);
    if (!run) return run.error();
    if (run->too_large) return Error{"the answer is too large"};
    const FetchedText fetched = split_fetched_text(run->out);
    // Tested before the exit status, so that a 404 means no segments even if curl reports it as a
    // failure.
    if (fetched.status == 404) return std::vector<Segment>{};
    if (run->exit_status != 0) return Error{"curl exit " + std::to_string(run->exit_status)};
    if (fetched.status != 200) return Error{"HTTP " + std::to_string(fetched.status)};
    return read_segments(fetched.body, video_id);
}

}  // namespace mirabel
