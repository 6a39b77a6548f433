// A live stream as the proxy serves it: ffmpeg asks the proxy for a master
// playlist of one variant, that variant's media playlist (and its sound
// rendition's), reloading them as the stream grows, and each segment. The
// proxy asks the service's playlists through curl each time ffmpeg reloads
// one, keeps the segment addresses of the last answer, and relays the
// segments; no address of the service reaches ffmpeg.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/machine.hpp"
#include "base/result.hpp"
#include "player/proxy/hls.hpp"

namespace mirabel {

// What a path under "/live/" names: the master playlist, a track's media
// playlist, one of its segments or its initialisation section. A track is
// "video" or "audio". Under "/live/bN/" the playlists are served N seconds
// behind the live edge (a seek back). Nothing else is served.
struct LivePath {
    enum class Kind : std::uint8_t { None, Master, Playlist, Segment, Map };
    Kind kind = Kind::None;
    bool audio = false;
    std::uint64_t sequence = 0;
    std::uint32_t behind = 0;
    // Master: "listen.m3u8", the master background audio reads (the sound
    // rendition, else the lowest variant, whose sound is muxed).
    bool listen = false;
    bool operator==(const LivePath&) const = default;
};
LivePath parse_live_path(std::string_view path);

// A playlist's text and its status as curl brought it ("-w" writes the
// status after the body): the body, or the HTTP status that refused it.
struct FetchedText {
    int status = 0;  // 0: no answer at all
    std::string body;
};
FetchedText split_fetched_text(std::string_view output);

// How a track's segments are numbered for ffmpeg. A service's media
// sequence that starts again from a lower number (a restarted encoder) is
// a new window, not a stream that stopped: its segments are numbered on
// from the newest ffmpeg was given, the first of them after a
// discontinuity, so that ffmpeg reads on.
struct HlsNumbering {
    std::optional<std::uint64_t> first;    // the service's first number in the last playlist
    std::uint64_t offset = 0;              // added to the service's numbers
    std::optional<std::uint64_t> restart;  // the first segment of the newest window, as numbered here
};
// Numbers `media`'s segments as ffmpeg sees them, `newest` the number after
// the newest ffmpeg was given; true when a new window began here.
bool renumber_hls(HlsMedia& media, HlsNumbering& numbering, std::uint64_t newest);

// A stream whose media playlist has not grown for this long has gone off
// air.
inline constexpr std::chrono::seconds kOffAirAfter{30};

class LiveStream {
public:
    using Clock = std::chrono::steady_clock;
    explicit LiveStream(CommandRunner& runner, std::function<Clock::time_point()> now = Clock::now)
        : runner_(runner), now_(std::move(now)) {}

    // The local playlist asked at `path` (Master or Playlist) for the
    // stream of `generation` (the proxy's addresses: a new generation reads
    // the new master playlist): its text, or why not (an error; `refused`
    // gets the service's HTTP status when it refused).
    Result<std::string> playlist(const LivePath& path, const std::string& master_url, std::uint32_t height,
                                 std::uint64_t generation, int& refused);
    // The service's address of the segment (or initialisation section)
    // asked at `path`, from the track's last playlist; "" when it holds no
    // such segment.
    std::string segment_url(const LivePath& path) const;
    // How far behind the edge the last picture playlist lets playback go.
    std::uint32_t seekable_seconds() const;
    // A playlist stopped growing for kOffAirAfter: from then on it is served
    // as ended.
    bool off_air() const;
    // The height of the variant the picture plays (0 before the first
    // master playlist was read).
    std::uint32_t variant_height() const;
    // Why the last playlist asked of the service did not come ("" when it
    // came): the line the player says when the stream ends after it. With
    // `lasting`, only once none has come for kOffAirAfter (ffmpeg may ask
    // again without end, its picture standing still).
    std::string failure(bool lasting = false) const;

private:
    Result<std::string> fetch_once(const std::string& url, int& refused);
    Result<std::string> fetch(const std::string& url, int& refused);
    Result<bool> ensure_master(const std::string& master_url, std::uint32_t height, std::uint64_t generation,
                               int& refused);

    CommandRunner& runner_;
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::optional<std::uint64_t> generation_;
    HlsVariant variant_;
    HlsVariant lowest_;      // the variant background audio reads when the sound is muxed
    std::string audio_url_;  // the variant's sound rendition, "" when its sound is muxed
    // The last master asked was "listen.m3u8" with the sound muxed: the
    // picture track reads the lowest variant.
    bool listening_ = false;
    HlsMedia media_[2];  // video, audio: the last playlists read
    // Each track's newest segment (its number plus one) and when it came,
    // and how its segments are numbered for ffmpeg.
    struct Growth {
        std::uint64_t newest = 0;
        Clock::time_point at{};
        HlsNumbering numbering;
    };
    Growth growth_[2];
    bool off_air_ = false;
    std::string failure_;
    Clock::time_point failing_since_{};
};

// The line said for a playlist that did not come: curl's exit status, the
// answer's size past the bound, the service's refusal (an HTTP status) or
// a refused certificate (curl's error text `err`).
std::string live_playlist_failure(int exit_status, bool too_large, int http_status, std::string_view err);

}  // namespace mirabel
