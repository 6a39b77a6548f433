/*
 * Parses the paths ffmpeg asks for and answers them from the service's playlists. A playlist
 * request first makes sure the master of the current generation is read, then fetches the track's
 * media playlist, renumbers it, checks that it still grows, and stores it before returning the
 * local text. segment_url only looks in that stored playlist, so a segment has an address once its
 * track's playlist has been read. The mutex guards the state shared by these calls but is released
 * while curl runs, so a slow fetch does not block the lookups.
 */
#include "player/proxy/live_stream.hpp"

#include <iterator>

#include "base/log.hpp"
#include "base/text.hpp"
#include "youtube/curl.hpp"
#include "youtube/trust.hpp"

namespace mirabel {

namespace {

constexpr const char* kTracks[2] = {"video", "audio"};
// Segments that left the service's window, still served for a while.
constexpr std::size_t kLeftSegmentsKept = 32;

// A name under "/live/" (or "/live/bN/").
LivePath parse_live_name(std::string_view path) {
    if (path == "master.m3u8") return {LivePath::Kind::Master};
    if (path == "listen.m3u8") return {.kind = LivePath::Kind::Master, .listen = true};
    for (const bool audio : {false, true}) {
        const std::string_view track = kTracks[audio ? 1 : 0];
        if (!path.starts_with(track)) continue;
        const std::string_view rest = path.substr(track.size());
        if (rest == ".m3u8") return {LivePath::Kind::Playlist, audio};
        if (rest == "/map.mp4") return {LivePath::Kind::Map, audio};
        // The track name has to end at a slash, so "videos/5.ts" names nothing.
        if (!rest.starts_with("/")) return {};
        const std::string_view name = rest.substr(1);
        for (const std::string_view extension : {".ts", ".m4s"}) {
            if (!name.ends_with(extension)) continue;
            // "video/1234.m4s" gives segment 1234 of the picture track. Either extension is taken
            // for either track, and the result does not keep which one it was.
            const auto n = parse_unsigned(name.substr(0, name.size() - extension.size()));
            if (n) return {LivePath::Kind::Segment, audio, *n};
        }
    }
    return {};
}

}  // namespace

LivePath parse_live_path(std::string_view path) {
    // Without a query find gives npos, which the min turns into the whole length.
    path = path.substr(0, std::min(path.find('?'), path.size()));
    if (!path.starts_with("/live/")) return {};
    path.remove_prefix(6);
    std::uint32_t behind = 0;
    // None of the plain names begins with "b", so the letter alone tells the prefix apart.
    // "b90/video.m3u8" gives the video playlist with behind 90; "b0/" or a "b" without a slash
    // after it names nothing.
    if (path.starts_with("b")) {
        const std::size_t slash = path.find('/');
        const auto n =
            slash == std::string_view::npos ? std::nullopt : parse_unsigned(path.substr(1, slash - 1), 86400);
        if (!n || *n == 0) return {};
        behind = static_cast<std::uint32_t>(*n);
        path.remove_prefix(slash + 1);
    }
    LivePath named = parse_live_name(path);
    if (named.kind == LivePath::Kind::None) return {};
    named.behind = behind;
    return named;
}

FetchedText split_fetched_text(std::string_view output) {
    // Splitting at the last newline leaves the body's own line breaks alone: "#EXTM3U\n...\n200"
    // gives status 200 and all the text before the last newline. A last line that is not a
    // three-digit number gives status 0 and no body.
    const std::size_t last = output.rfind('\n');
    const std::string_view code = last == std::string_view::npos ? output : output.substr(last + 1);
    const auto status = code.size() == 3 ? parse_unsigned(code, 999) : std::nullopt;
    if (!status) return {};
    return {static_cast<int>(*status), std::string(last == std::string_view::npos ? "" : output.substr(0, last))};
}

// Example: the last playlist began at 1000 and ffmpeg was given up to 1009, so newest is 1010. A
// playlist now beginning at 5 sets the offset to 1005, and its segments become 1010, 1011 and so
// on. The offset is replaced, not added to, because newest is already in ffmpeg's numbers.
bool renumber_hls(HlsMedia& media, HlsNumbering& numbering, std::uint64_t newest) {
    if (media.segments.empty()) return false;
    const std::uint64_t first = media.segments.front().sequence;
    const bool restarted = numbering.first && first < *numbering.first && newest > 0;
    if (restarted) {
        numbering.offset = newest - first;
        numbering.restart = newest;
    }
    // Kept in the service's own numbers, before the offset is added, since the next playlist's raw
    // first number is compared with it.
    numbering.first = first;
    media.media_sequence += numbering.offset;
    for (auto& segment : media.segments) {
        segment.sequence += numbering.offset;
        // Marked again on each reload for as long as that segment is in the window, as each
        // playlist is read afresh from the service.
        if (segment.sequence == numbering.restart) segment.discontinuity = true;
    }
    return restarted;
}

std::string live_playlist_failure(int exit_status, bool too_large, int http_status, std::string_view err) {
    // The causes are tried in order and the first that fits is named: a certificate failure goes
    // before an HTTP status, and the bare curl number is the last resort.
    if (auto reason = secure_failure_reason(exit_status, err, today_utc())) return secure_failure_message(*reason);
    std::string why;
    if (http_status >= 400) {
        why = "the service refused its playlist (HTTP " + std::to_string(http_status) + ")";
    } else if (too_large) {
        why = "its playlist was too large";
    } else if (exit_status == 28) {
        why = "its playlist did not come whole within " + std::string(kLivePlaylistSeconds) + " s";
    } else {
        why = "its playlist did not come (curl " + std::to_string(exit_status) + ")";
    }
    return "The live stream ended: " + why;
}

Result<std::string> LiveStream::fetch_once(const std::string& url, int& refused) {
    // Variant and rendition addresses come out of a fetched playlist, so the check is made here,
    // for each fetch, and not just for the master's address.
    if (!is_service_url(url)) return Error{"not an address of the service: " + url.substr(0, 80)};
    // The 16 bytes above the bound leave room for the newline and status that follow the body.
    auto run = run_curl(live_playlist_args(url), kMaxHlsPlaylistBytes + 16, runner_);
    if (!run) return run.error();
    const FetchedText fetched = split_fetched_text(run->out);
    const bool ok = run->succeeded() && fetched.status >= 200 && fetched.status < 300;
    if (!ok) {
        const auto now = now_();
        std::lock_guard lock(mutex_);
        // The time is set only at the first of a run of failed fetches: failures at 0, 10 and 20 s
        // keep 0 as the start, which failure() measures a lasting one from.
        if (failure_.empty()) failing_since_ = now;
        failure_ = live_playlist_failure(run->exit_status, run->too_large, fetched.status, run->err);
    }
    if (fetched.status >= 400) {
        refused = fetched.status;
        return Error{"HTTP " + std::to_string(fetched.status)};
    }
    if (!ok) return Error{"no answer (curl " + std::to_string(run->exit_status) + ")"};
    return fetched.body;
}

Result<std::string> LiveStream::fetch(const std::string& url, int& refused) {
    auto text = fetch_once(url, refused);
    if (text) {
        // One fetch that succeeds, of the master or of either track, ends the run of failures.
        std::lock_guard lock(mutex_);
        failure_.clear();
    }
    return text;
}

Result<bool> LiveStream::ensure_master(const std::string& master_url, std::uint32_t height, std::uint64_t generation,
                                       int& refused) {
    {
        std::lock_guard lock(mutex_);
        // The height is used only when a generation is first read, so another height under the
        // same generation changes nothing. A failed read leaves generation_ as it was, and the
        // next request tries the master again.
        if (generation_ == generation) return true;
    }
    auto text = fetch(master_url, refused);
    if (!text) return text.error();
    auto master = read_hls_master(*text, master_url);
    if (!master) return master.error();
    const auto chosen = choose_hls_variant(*master, height);
    if (!chosen) return Error{"no H.264 variant"};
    const HlsVariant& variant = master->variants[*chosen];
    const HlsAudio* audio = hls_audio_of(*master, variant);
    // A height of one line takes the lowest H.264 variant.
    const HlsVariant& lowest = master->variants[choose_hls_variant(*master, 1).value_or(*chosen)];
    log_line("[Proxy] Live stream: " + std::to_string(variant.width) + "x" + std::to_string(variant.height) +
             " variant of " + std::to_string(master->variants.size()) + (audio ? ", sound apart" : ""));
    std::lock_guard lock(mutex_);
    // Renewed addresses of the same variant go on with the same segments:
    // those ffmpeg read of the last playlist stay served until the next
    // one comes. Another variant starts afresh.
    const bool same = generation_ && variant_.width == variant.width && variant_.height == variant.height &&
                      variant_.codecs == variant.codecs && audio_url_.empty() == !audio;
    // While listening, the picture track holds the lowest variant's segments, so an unchanged
    // chosen variant is not enough: the lowest has to be equal too, its address included.
    const bool kept = same && !(listening_ && !(lowest_ == lowest));
    if (!kept) media_[0] = media_[1] = HlsMedia{};
    variant_ = variant;
    lowest_ = lowest;
    audio_url_ = audio ? audio->uri : "";
    // Clearing newest makes the first playlist from the new addresses count as growth and restarts
    // the off-air clock. The numbering goes on when the segments are kept, or ffmpeg would see its
    // numbers jump.
    for (Growth& g : growth_) g = Growth{.numbering = kept ? g.numbering : HlsNumbering{}};
    off_air_ = false;  // new addresses: a stream of its own
    generation_ = generation;
    return true;
}

Result<std::string> LiveStream::playlist(const LivePath& path, const std::string& master_url, std::uint32_t height,
                                         std::uint64_t generation, int& refused) {
    if (auto ready = ensure_master(master_url, height, generation, refused); !ready) return ready.error();
    std::string url;
    {
        std::lock_guard lock(mutex_);
        if (path.kind == LivePath::Kind::Master) {
            // Background audio of a stream whose sound is muxed reads the
            // lowest variant; the picture track changes over between them.
            const bool listening = path.listen && audio_url_.empty();
            // Asking for a master thus decides which variant later "video.m3u8" requests read. On
            // a change the stored segments and numbering belong to the other variant and are
            // dropped; the sound track is not touched.
            if (listening != listening_) {
                listening_ = listening;
                media_[0] = HlsMedia{};
                growth_[0] = Growth{};
            }
            return local_master_playlist(listening_ ? lowest_ : variant_, !audio_url_.empty());
        }
        if (path.kind != LivePath::Kind::Playlist) return Error{"not a playlist"};
        url = path.audio ? audio_url_ : listening_ ? lowest_.uri : variant_.uri;
    }
    // Empty when the audio track is asked for but the sound is muxed.
    if (url.empty()) return Error{"no such track"};
    auto text = fetch(url, refused);
    if (!text) return text.error();
    auto media = read_hls_media(*text, url);
    std::lock_guard lock(mutex_);
    if (!media) {
        if (failure_.empty()) failing_since_ = now_();
        failure_ = "The live stream ended: its playlist could not be read (" + media.error().message + ")";
        return media.error();
    }
    // A stream whose playlist stops growing has gone off air: ffmpeg is
    // told it ended.
    Growth& growth = growth_[path.audio ? 1 : 0];
    // This has to run before newest is worked out below, since growth.newest counts in ffmpeg's
    // numbers. With the service's raw numbers, a restarted sequence would look like a stream that
    // stopped growing.
    if (renumber_hls(*media, growth.numbering, growth.newest)) {
        log_line("[Proxy] Live stream: its media sequence started again at " +
                 std::to_string(growth.numbering.first.value_or(0)) + ", read as a new window");
    }
    const std::uint64_t newest = media->segments.empty() ? 0 : media->segments.back().sequence + 1;
    const auto now = now_();
    // Newest is one past the last segment, so 0 can mean that none was seen. A playlist that
    // repeats the same last segment leaves growth.at alone, and the time since then is what is
    // held against kOffAirAfter.
    if (newest > growth.newest) {
        growth.newest = newest;
        growth.at = now;
    } else if (!media->ended && !off_air_ && now - growth.at >= kOffAirAfter) {
        log_line("[Proxy] Live stream off air: its playlist has not grown for " +
                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kOffAirAfter).count()) + " s");
        off_air_ = true;
    }
    // The flag is shared by both tracks and stays set until a new generation is read, so the other
    // track is served as ended too. It is applied before hls_behind, which holds nothing back from
    // an ended playlist.
    if (off_air_) media->ended = true;
    // Built from a copy, before the older segments are put back: ffmpeg is offered just the
    // current window less what is held back, while the stored playlist keeps all of it.
    const std::string local = local_media_playlist(hls_behind(*media, path.behind), kTracks[path.audio ? 1 : 0]);
    HlsMedia& kept = media_[path.audio ? 1 : 0];
    // The segments that just left the window stay known a while: ffmpeg may
    // still ask for one it read of the last playlist.
    if (!media->segments.empty()) {
        std::vector<HlsSegment> older;
        // With 100 to 109 stored and 103 to 112 just read, 100 to 102 are carried over and the
        // rest take their new addresses. Segments carried over earlier are in the stored list too,
        // so they add up over reloads until the bound drops the oldest.
        for (auto& s : kept.segments) {
            if (s.sequence < media->segments.front().sequence) older.push_back(std::move(s));
        }
        if (older.size() > kLeftSegmentsKept) older.erase(older.begin(), older.end() - kLeftSegmentsKept);
        media->segments.insert(media->segments.begin(), std::make_move_iterator(older.begin()),
                               std::make_move_iterator(older.end()));
    }
    kept = std::move(*media);
    return local;
}

std::string LiveStream::segment_url(const LivePath& path) const {
    std::lock_guard lock(mutex_);
    const HlsMedia& media = media_[path.audio ? 1 : 0];
    if (path.kind == LivePath::Kind::Map) return media.map_uri;
    if (path.kind != LivePath::Kind::Segment) return "";
    // The number asked for is the one ffmpeg was given, which matches because the stored segments
    // were renumbered before they were kept.
    const HlsSegment* segment = hls_segment(media, path.sequence);
    return segment ? segment->uri : "";
}

std::uint32_t LiveStream::seekable_seconds() const {
    std::lock_guard lock(mutex_);
    return hls_seekable_seconds(media_[0]);
}

std::uint32_t LiveStream::variant_height() const {
    std::lock_guard lock(mutex_);
    if (!generation_) return 0;
    return static_cast<std::uint32_t>((listening_ ? lowest_ : variant_).height);
}

bool LiveStream::off_air() const {
    std::lock_guard lock(mutex_);
    return off_air_;
}

std::string LiveStream::failure(bool lasting) const {
    const auto now = now_();
    std::lock_guard lock(mutex_);
    if (lasting && now - failing_since_ < kOffAirAfter) return "";
    return failure_;
}

}  // namespace mirabel
