// Stream resolution: a video id becomes the addresses and lengths of one
// video stream and, when there is no combined stream, one audio stream,
// through the web API's player endpoint, asking the service profile's
// clients in turn until one is served (player/refusal says whose a refusal
// is). Only addresses given in plain "url" members are used, and of those
// only what the client's answers are trusted to give.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/machine.hpp"
#include "player/answer/client_chain.hpp"
#include "player/answer/player_answer.hpp"
#include "player/answer/refusal.hpp"
#include "player/answer/resolution.hpp"
#include "player/proxy/proxy.hpp"
#include "youtube/hosts.hpp"
#include "youtube/service_profile.hpp"

namespace mirabel {

inline constexpr const char* kPlayerPath = "/youtubei/v1/player?prettyPrint=false";
inline constexpr const char* kPlayerOrigin = "https://www.youtube.com";
inline constexpr const char* kPlayerUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 15_7_3) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.0 "
    "Safari/605.1.15";
// The visitor token the player request presents (516 characters of base64).
extern const char* const kVisitorData;

// The first try's request: the compiled-in profile's first client with the
// built-in visitor token. Compact, members in ascending byte order.
std::string player_body(const std::string& video_id);
std::vector<std::string> player_headers();

// An answer with only what `client` is trusted for: the addresses of the
// formats it is not trusted to give are dropped.
void keep_trusted(PlayerAnswer& answer, const ProfileClient& client);

// The answer plays from a combined format alone (its adaptive formats carry
// no address this player takes): "360p only" (its height), else "".
std::string single_quality_note(const PlayerAnswer& answer);

// Which streams a video plays from, in order of preference.
struct StreamPreference {
    std::vector<std::int64_t> video_itags{134, 135, 136, 160};
    std::string video_mime = "video/mp4";  // when no itag above is there
    std::int64_t audio_itag = 140;
    // The picture height asked for (the quality setting); 0: the itags above.
    std::uint32_t max_height = 0;
};

// The preference of a quality setting ("auto", "720p", ...).
StreamPreference preference_for_quality(const std::string& quality);

// The highest H.264 picture (video/mp4, avc1) with an address at or below
// `height`, else the lowest above it; of two of one height the one of the
// lower bitrate (30 frames a second before 60). Nothing without any.
const StreamFormat* h264_video_for_height(const std::vector<StreamFormat>& adaptive, std::uint32_t height);

// The heights of the H.264 pictures with an address (those the quality
// setting chooses from), rising, each once.
std::vector<std::uint32_t> offered_heights(const PlayerAnswer& answer);
// The height of the picture at `video_url` (0: not in the answer, or not
// said).
std::uint32_t height_of_stream(const PlayerAnswer& answer, const std::string& video_url);

// The choice of streams in an answer. With a height asked for, the H.264
// picture for it (h264_video_for_height) and the default audio track;
// otherwise, and when the answer has no H.264 picture, a combined format
// with sound first, else an adaptive video (the preferred itags in order,
// then any of the preferred mime type) and the default audio track (the
// preferred itag, else any audio/).
std::optional<ResolvedStream> choose_streams(const PlayerAnswer& answer, const StreamPreference& preference = {});
std::optional<ResolvedStream> choose_streams(const Json& answer);

// The answer's videoDetails.channelId when it has the form of a channel id,
// else "".
std::string answer_channel(const Json& answer);

// The channel a video belongs to, through one player request.
Result<std::string> resolve_channel(const std::string& video_id, const YouTubeHosts& hosts = YouTubeHosts{},
                                    CommandRunner& runner = real_machine());

// The streams of an answer, or why it has none (the service's words, else
// that it has no format this player takes).
Resolution resolution_of(std::shared_ptr<const PlayerAnswer> answer, const StreamPreference& preference = {});

// The player requests through curl, one client after the other: the
// streams, or why there are none (no answer at all reads "No connection";
// a refusal of the video or of the network ends at once). `ask` is a video
// id or a renewal_ask. `chain` keeps the order and the visitor data between
// calls; without one the compiled-in profile is asked in its order with the
// built-in token. `cancel` can end the request under way.
Resolution resolve_stream(const std::string& ask, const YouTubeHosts& hosts = YouTubeHosts{},
                          CommandRunner& runner = real_machine(), CancelToken* cancel = nullptr,
                          const StreamPreference& preference = {}, ClientChain* chain = nullptr);

}  // namespace mirabel
