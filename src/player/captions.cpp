#include "player/captions.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "storage/records.hpp"
#include "youtube/curl.hpp"
#include "youtube/trust.hpp"

namespace mirabel {

namespace {

// A whole number of milliseconds from 0 to 2^32 - 1, else nothing.
std::optional<std::uint32_t> event_ms(const Json& event, const char* name) {
    const auto it = event.find(name);
    if (it == event.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), UINT32_MAX));
    }
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        return static_cast<std::uint32_t>(std::min<std::int64_t>(it->get<std::int64_t>(), UINT32_MAX));
    }
    return std::nullopt;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The text's lines, trimmed, empty ones dropped, each cut at a character
// boundary past kMaxCaptionLineBytes.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + begin, end - begin);
        begin = end + 1;
        while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
        while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
        if (line.empty()) continue;
        std::string kept(line);
        if (kept.size() > kMaxCaptionLineBytes) {
            kept.resize(kMaxCaptionLineBytes);
            while (!kept.empty() && !utf8_valid(kept)) kept.pop_back();  // a character cut in two
        }
        lines.push_back(std::move(kept));
    }
    return lines;
}

// The track of `language` among `tracks`, automatic or not: the exact
// code first, then the same language with a region.
const CaptionTrack* track_in(const std::vector<CaptionTrack>& tracks, const std::string& language, bool automatic) {
    const CaptionTrack* regional = nullptr;
    for (const auto& t : tracks) {
        if (t.automatic != automatic) continue;
        if (t.language_code == language) return &t;
        if (!regional && t.language_code.starts_with(language + "-")) regional = &t;
    }
    return regional;
}

// The address asking for json3, in place of any format it names.
std::string with_format(std::string url) {
    for (std::size_t at; (at = url.find("&fmt=")) != std::string::npos;) {
        const std::size_t end = url.find('&', at + 1);
        url.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return url + "&fmt=json3";
}

}  // namespace

Result<std::vector<Cue>> read_json3_captions(std::string_view text) {
    auto parsed = parse_json_text(text);
    if (!parsed) return Error{"captions: " + parsed.error().message};
    const auto events = parsed->is_object() ? parsed->find("events") : parsed->end();
    if (!parsed->is_object() || events == parsed->end() || !events->is_array()) {
        return Error{"captions: no events"};
    }
    std::vector<Cue> cues;
    for (const auto& e : *events) {
        if (cues.size() == kMaxCues) break;
        if (!e.is_object()) continue;
        const auto start = event_ms(e, "tStartMs");
        const auto length = event_ms(e, "dDurationMs");
        const auto segs = e.find("segs");
        if (!start || segs == e.end() || !segs->is_array()) continue;
        std::string text_of_event;
        for (const auto& seg : *segs) {
            if (!seg.is_object()) continue;
            const auto utf8 = seg.find("utf8");
            if (utf8 != seg.end() && utf8->is_string()) text_of_event += utf8->get_ref<const std::string&>();
            if (text_of_event.size() > kMaxCaptionLineBytes * 8) break;
        }
        Cue cue{
            *start,
            static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{*start} + length.value_or(0), UINT32_MAX)),
            lines_of(text_of_event)};
        if (cue.lines.empty() || cue.end_ms <= cue.start_ms) continue;
        cues.push_back(std::move(cue));
    }
    std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) { return a.start_ms < b.start_ms; });
    return cues;
}

std::vector<std::string> caption_lines_at(const std::vector<Cue>& cues, std::uint32_t ms) {
    std::vector<std::string> lines;
    // The cues are in the order of their start: those begun by `ms` lie
    // before the first that starts later.
    const auto begun =
        std::upper_bound(cues.begin(), cues.end(), ms, [](std::uint32_t t, const Cue& c) { return t < c.start_ms; });
    for (auto it = begun; it != cues.begin() && lines.size() < kMaxCaptionLines;) {
        --it;
        if (ms >= it->end_ms) continue;
        for (auto line = it->lines.rbegin(); line != it->lines.rend() && lines.size() < kMaxCaptionLines; ++line) {
            lines.insert(lines.begin(), *line);
        }
    }
    return lines;
}

std::optional<CaptionChoice> choose_captions(const PlayerAnswer& answer, const std::string& language) {
    if (!is_language_code(language)) return std::nullopt;
    for (bool automatic : {false, true}) {
        if (const CaptionTrack* t = track_in(answer.captions, language, automatic)) {
            return CaptionChoice{with_format(t->base_url), t->name, false};
        }
    }
    const bool offered = std::find(answer.translation_languages.begin(), answer.translation_languages.end(),
                                   language) != answer.translation_languages.end();
    if (!offered || answer.captions.empty()) return std::nullopt;
    const auto own = std::find_if(answer.captions.begin(), answer.captions.end(),
                                  [](const CaptionTrack& t) { return !t.automatic; });
    const CaptionTrack& from = own != answer.captions.end() ? *own : answer.captions.front();
    return CaptionChoice{with_format(from.base_url) + "&tlang=" + language, from.name, true};
}

CaptionChoice track_choice(const CaptionTrack& track) { return {with_format(track.base_url), track.name, false}; }

Result<std::vector<Cue>> fetch_captions(const std::string& url, CommandRunner& runner, CancelToken* cancel) {
    if (!is_service_url(url)) return Error{"captions: not an address of the service"};
    auto fetched = run_curl(captions_args(url), kMaxCaptionBytes, runner, cancel);
    if (!fetched) return Error{"captions: " + fetched.error().message};
    if (fetched->too_large) return Error{"captions: the track is too large"};
    if (!fetched->succeeded()) return Error{"captions: no answer (curl " + std::to_string(fetched->exit_status) + ")"};
    return read_json3_captions(fetched->out);
}

}  // namespace mirabel
