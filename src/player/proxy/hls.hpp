// HTTP Live Streaming playlists, as a live stream's player answer points
// at them (its hlsManifestUrl): the master playlist's variants and audio
// renditions, a media playlist's segments, the variant the quality setting
// takes, and the playlists the proxy hands ffmpeg in their place, whose
// every address is the proxy's own (no address of the service reaches
// ffmpeg). All pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mirabel {

// A playlist is read from at most this many bytes and keeps at most this
// many segments (a live stream's window can hold hours): the newest of a
// live window, the first of a playlist that has ended (played from its
// start).
inline constexpr std::size_t kMaxHlsPlaylistBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxHlsSegments = 4000;

// One variant of a master playlist (EXT-X-STREAM-INF and the address after
// it). Numbers it does not say are 0.
struct HlsVariant {
    std::string uri;  // absolute, http or https
    std::uint64_t bandwidth = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string codecs;       // as listed ("avc1.4d401f,mp4a.40.2"), "" when not
    std::string audio_group;  // AUDIO="..." : its sound is a rendition of that group
    bool operator==(const HlsVariant&) const = default;
};

// A sound rendition (EXT-X-MEDIA with TYPE=AUDIO and an address).
struct HlsAudio {
    std::string group_id;
    std::string name;
    std::string uri;  // absolute, http or https
    bool is_default = false;
    bool operator==(const HlsAudio&) const = default;
};

struct HlsMaster {
    std::vector<HlsVariant> variants;
    std::vector<HlsAudio> audio;
};

// One media segment: its number in the stream (EXT-X-MEDIA-SEQUENCE plus its
// place), its length in seconds and its address.
struct HlsSegment {
    std::uint64_t sequence = 0;
    double duration = 0;
    std::string uri;             // absolute, http or https
    bool discontinuity = false;  // EXT-X-DISCONTINUITY before it
    bool operator==(const HlsSegment&) const = default;
};

// The highest EXT-X-MEDIA-SEQUENCE taken; a playlist past it is refused.
inline constexpr std::uint64_t kMaxHlsSequence = std::uint64_t{1} << 62;

struct HlsMedia {
    std::uint64_t media_sequence = 0;
    std::uint64_t discontinuity_sequence = 0;
    double target_duration = 0;
    std::vector<HlsSegment> segments;
    std::string map_uri;  // EXT-X-MAP's initialisation section (fragmented MP4), "" when none
    bool ended = false;   // EXT-X-ENDLIST: the stream will not grow
};

// `uri` as an absolute address against the playlist's own `base` (RFC 3986
// for the forms playlists use: absolute, "//host/..", "/path", relative
// with "./" and "../"). "" when the result is not an http or https address
// or holds white space or control characters.
std::string resolve_hls_uri(std::string_view base, std::string_view uri);

// The readers: the text must start with #EXTM3U; an address that is not a
// web address, a number that is not one or a tag without its address makes
// the playlist damaged (an error naming what). Unknown tags are passed over.
// A live media playlist may end in an EXTINF whose address the server has
// not written yet: its complete segments are read, the unfinished one left
// out (a playlist with none complete, or one that has ended, is damaged).
// A bandwidth may be written with a fraction ("1280000.0").
Result<HlsMaster> read_hls_master(std::string_view text, std::string_view url);
Result<HlsMedia> read_hls_media(std::string_view text, std::string_view url);

// Whether a variant is H.264 with AAC sound (or sound of a rendition): what
// the handheld's ffmpeg decodes. A variant that lists no codecs counts.
bool is_h264_variant(const HlsVariant& v);

// The variant a quality setting takes, as for a video's files: the highest
// H.264 picture at or below `max_height`, else the lowest above; `max_height`
// 0 ("auto") the first of 360, 480, 720 and 144 lines offered, else the
// lowest. Of two of one height the one of the lower bandwidth. Nothing when
// no variant is H.264.
std::optional<std::size_t> choose_hls_variant(const HlsMaster& master, std::uint32_t max_height);

// The sound background audio takes: the default rendition of the lowest
// variant's group (else that group's first), else nothing (the variant's
// own sound, when it is muxed).
const HlsAudio* hls_audio_of(const HlsMaster& master, const HlsVariant& variant);

// What ffmpeg reads from the proxy in place of the service's playlists: a
// master playlist of one variant ("video.m3u8") and its sound rendition
// ("audio.m3u8") when it has one; and a media playlist whose segments are
// "TRACK/SEQUENCE.ts" (".m4s" after an initialisation section "TRACK/map.mp4"),
// each relative to the playlist's own address on the proxy.
std::string local_master_playlist(const HlsVariant& variant, bool with_audio);
std::string local_media_playlist(const HlsMedia& media, std::string_view track);

// The playlist as ffmpeg reads it `seconds` behind the live edge: its
// newest segments held back until they add up to that many seconds (at
// least three kept). A playlist that has ended is whole.
HlsMedia hls_behind(HlsMedia media, std::uint32_t seconds);
// How far behind the edge the playlist lets playback go: its length less
// the three newest segments' room, in whole seconds.
std::uint32_t hls_seekable_seconds(const HlsMedia& media);

// The segment numbered `sequence`, if the playlist holds it.
const HlsSegment* hls_segment(const HlsMedia& media, std::uint64_t sequence);

}  // namespace mirabel
