// YouTube playlists through InnerTube's desktop (WEB) client: the playlist
// cards of a search answer or of a channel's Playlists tab, and a
// playlist's videos page by page (browseId "VL" + its id, then its
// continuations). Request bodies and answer readers are pure; the fetches
// block until curl is done and fail as values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/machine.hpp"
#include "storage/records.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

// The Playlists tab of a channel page.
inline constexpr const char* kChannelPlaylistsParams = "EglwbGF5bGlzdHPyBgQKAkIA";

// A playlist as its card shows it: its id (PL..., OL..., UU...), title,
// owner (and the owner's channel when the answer links it), the count as
// the service words it ("102 videos") and the thumbnail of its first video.
struct PlaylistCard {
    std::string id;
    std::string title;
    std::string owner;
    std::string owner_id;
    std::string count;
    std::string thumbnail_url;

    bool operator==(const PlaylistCard&) const = default;
};

// "PL", "OL" or "UU" and 10 to 64 more of the URL-safe base64 letters.
bool is_playlist_id(std::string_view id);

// Compact JSON bodies, members in ascending byte order.
std::string playlist_browse_body(const std::string& playlist_id, const std::string& region);
std::string channel_playlists_body(const std::string& channel_id, const std::string& region);

// The playlist cards of an answer in walk order, each id once: lockups of
// LOCKUP_CONTENT_TYPE_PLAYLIST and the older playlistRenderer (podcasts,
// mixes and ids of another form skipped). A card whose answer names no
// owner has none (a channel's tab: the channel is the owner).
std::vector<PlaylistCard> read_playlist_cards(const Json& answer,
                                              const std::string& thumbnail_host = YouTubeHosts{}.thumbnails);

// The playlist card an answer's entry holds (an object with a lockup of a
// playlist or a playlistRenderer), as a grid card, or nothing.
std::optional<VideoItem> playlist_entry(const Json& value, const std::string& thumbnail_host);
VideoItem playlist_card_item(const PlaylistCard& card);

// One page of a playlist's videos (playlistVideoRenderer, or the video
// lockups of the newer pages), the token of the next page when there is
// one, and how many entries were skipped (not playable: "[Private video]",
// "[Deleted video]", no id).
struct PlaylistPage {
    std::vector<VideoItem> videos;
    std::optional<std::string> token;
    std::size_t skipped = 0;
};
PlaylistPage read_playlist_page(const Json& answer, const std::string& thumbnail_host = YouTubeHosts{}.thumbnails);

// The playlist's title from its first page's header or metadata, or "".
std::string playlist_title(const Json& answer);

// The first page when `token` is empty, else the one it names. An error
// says what failed ("no answer", "no videos").
Result<PlaylistPage> fetch_playlist_page(const std::string& playlist_id, const std::string& token,
                                         const std::string& region, const YouTubeHosts& hosts = YouTubeHosts{},
                                         CommandRunner& runner = real_machine());

// A channel's Playlists tab (its first page).
Result<std::vector<PlaylistCard>> fetch_channel_playlists(const std::string& channel_id, const std::string& region,
                                                          const YouTubeHosts& hosts = YouTubeHosts{},
                                                          CommandRunner& runner = real_machine());

}  // namespace mirabel
