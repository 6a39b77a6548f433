// Channel pages and related videos through InnerTube's desktop (WEB)
// client: a channel's uploads (the Videos tab) page by page, and the videos
// the watch page lists beside a video. Request bodies and answer readers
// are pure; the fetches block until curl is done and fail as values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/machine.hpp"
#include "storage/records.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

inline constexpr const char* kWebClientName = "WEB";
inline constexpr const char* kWebClientVersion = "2.20260519.10.00";
// The Videos tab of a channel page.
inline constexpr const char* kChannelVideosParams = "EgZ2aWRlb3PyBgQKAjoA";
inline constexpr const char* kBrowsePath = "/youtubei/v1/browse?prettyPrint=false";
inline constexpr const char* kNextPath = "/youtubei/v1/next?prettyPrint=false";

// A POST of the WEB client to the service (its JSON answer), or what failed.
Result<Json> innertube_web_post(const std::string& path, const std::string& body, const YouTubeHosts& hosts,
                                CommandRunner& runner);

// Compact JSON bodies, members in ascending byte order.
std::string channel_browse_body(const std::string& channel_id, const std::string& region);
std::string browse_continuation_body(const std::string& token, const std::string& region);
std::string related_body(const std::string& video_id, const std::string& region);

// Why the service will not show a channel, in its own words, and the
// channel's name when the answer gives it ("" when not).
struct ChannelRefusal {
    std::string text;
    std::string name;
    bool operator==(const ChannelRefusal&) const = default;
};

struct VideoPage {
    std::vector<VideoItem> videos;
    std::optional<std::string> token;       // the next page's, when there is one
    std::size_t skipped = 0;                // entries that cannot be played (a playlist's private or deleted videos)
    std::optional<ChannelRefusal> refusal;  // a channel the service will not show (no videos then)
};

// The refusal a channel's browse answer holds: an alert of type ERROR (a
// channel removed, an account terminated, a channel that does not exist),
// the age gate's heading ("Sign in to view this channel", with the
// channel's title), or the service's error for an id it does not take
// (HTTP 400 INVALID_ARGUMENT: "This channel does not exist."); nothing for
// an answer without one.
std::optional<ChannelRefusal> read_channel_refusal(const Json& answer);

// A channel page's uploads (first page or a continuation; lockups and the
// older videoRenderer alike) and the token of its grid's last item. An
// entry that names no channel of its own is the channel's: it gets its id
// and, as author, its name.
VideoPage read_channel_page(const Json& answer, const std::string& channel_id, const std::string& channel_name,
                            const std::string& thumbnail_host = YouTubeHosts{}.thumbnails);

// The channel's name from a first page's metadata, or "".
std::string channel_title(const Json& answer);

// The related videos of a watch-next answer (its secondary results; mixes
// and playlists skipped).
std::vector<VideoItem> read_related(const Json& answer, const std::string& thumbnail_host = YouTubeHosts{}.thumbnails);

// One page of a channel: the first when `token` is empty; a page without
// videos that holds the service's refusal carries it. An error says what
// failed ("no answer", "no videos").
Result<VideoPage> fetch_channel_page(const std::string& channel_id, const std::string& channel_name,
                                     const std::string& token, const std::string& region,
                                     const YouTubeHosts& hosts = YouTubeHosts{},
                                     CommandRunner& runner = real_machine());

Result<std::vector<VideoItem>> fetch_related(const std::string& video_id, const std::string& region,
                                             const YouTubeHosts& hosts = YouTubeHosts{},
                                             CommandRunner& runner = real_machine());

}  // namespace mirabel
