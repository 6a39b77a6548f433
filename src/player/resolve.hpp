// Stream resolution: a video id becomes the addresses and lengths of one
// video stream and, when there is no combined stream, one audio stream,
// through the web API's player endpoint with a fixed client identity. Only
// addresses given in plain "url" members are used.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/machine.hpp"
#include "player/proxy.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

inline constexpr const char* kPlayerPath = "/youtubei/v1/player?prettyPrint=false";
inline constexpr const char* kPlayerOrigin = "https://www.youtube.com";
inline constexpr const char* kPlayerUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 15_7_3) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.0 "
    "Safari/605.1.15";
// The visitor token the player request presents (516 characters of base64).
extern const char* const kVisitorData;

// Compact, members in ascending byte order.
std::string player_body(const std::string& video_id);
std::vector<std::string> player_headers();

// "contentLength": a string of decimal digits (optional "+"), else 0.
std::uint64_t parse_content_length(const Json& format);

// The choice of streams in a parsed answer: a combined format with sound
// first, else an adaptive video (itag 134, 135, 136, 160, then any
// video/mp4) and the default audio track (itag 140, else any audio/).
std::optional<ResolvedStream> choose_streams(const Json& answer);

// The answer's videoDetails.channelId when it has the form of a channel id,
// else "".
std::string answer_channel(const Json& answer);

// The channel a video belongs to, through one player request.
Result<std::string> resolve_channel(const std::string& video_id, const YouTubeHosts& hosts = YouTubeHosts{},
                                    CommandRunner& runner = real_machine());

// One player request through curl; nothing when no stream could be chosen.
std::optional<ResolvedStream> resolve_stream(const std::string& video_id, const YouTubeHosts& hosts = YouTubeHosts{},
                                             CommandRunner& runner = real_machine());

}  // namespace mirabel
