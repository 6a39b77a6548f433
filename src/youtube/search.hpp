// InnerTube search: a query becomes a list of videos, with further pages
// through the continuation token each answer carries. Never fails towards
// the caller: a failed search answers with the built-in list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/machine.hpp"
#include "core/shared_state.hpp"
#include "storage/records.hpp"
#include "youtube/card_marks.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

inline constexpr const char* kInnerTubeClientName = "MWEB";
inline constexpr const char* kInnerTubeClientVersion = "2.20240901.01.00";
inline constexpr const char* kSearchPath = "/youtubei/v1/search?prettyPrint=false";

// The request context of an InnerTube client for the region: {"client":
// {clientName, clientVersion, gl, hl}}.
Json client_context(const char* name, const char* version, const std::string& region);

// Compact JSON, members in ascending byte order. "params" is the filters'
// (search_params) when given; without them, "params" only when the query
// contains "moi nhat" or "latest" (case-sensitive).
std::string search_body(const std::string& query, const std::string& region, const std::string& params = "");
std::string continuation_body(const std::string& token, const std::string& region);

// Appends the video entries of an answer in walk order (array elements in
// order, object members in ascending byte order), first occurrence of an id
// winning. Entries are videoWithContextRenderer, videoRenderer,
// gridVideoRenderer and video lockupViewModel (playlists and mixes are
// skipped); each keeps its
// channel id when the entry links it (a byline run's browse endpoint; in a
// lockup, the channel avatar's tap command).
// With `playlists` Kept (a search's answer), playlist lockups and
// playlistRenderer entries become playlist cards in their place; with
// KeptWithChannels (a filtered search's) channelRenderer entries also
// become channel cards.
enum class Playlists : std::uint8_t { Skipped, Kept, KeptWithChannels };
void collect_videos(const Json& answer, std::vector<VideoItem>& out,
                    const std::string& thumbnail_host = YouTubeHosts{}.thumbnails,
                    Playlists playlists = Playlists::Skipped);

// A lockupViewModel that is a video (LOCKUP_CONTENT_TYPE_VIDEO), as a card:
// its id, title, owner and views from the metadata rows, the length from a
// thumbnail badge, the channel from the avatar's tap; nothing for a lockup
// of another kind or without metadata.
std::optional<VideoItem> lockup_video(const Json& lockup, const std::string& thumbnail_host);

// The first continuationCommand.token of the same walk.
std::optional<std::string> find_continuation_token(const Json& answer);

// Drops emoji, arrows, shapes, variation selectors and zero-width marks,
// then folds white space to single spaces.
std::string clean_title(const std::string& title);

// One search of the service: the videos of its answer (empty when it holds
// none), or nothing when the request failed. Blocks until curl is done; the shared
// region is read once; the token found is stored under the query. `params`
// are the filters' (search_params), "" for none.
std::optional<std::vector<VideoItem>> search_online(const SharedState& shared, const std::string& query,
                                                    const YouTubeHosts& hosts = YouTubeHosts{},
                                                    CommandRunner& runner = real_machine(),
                                                    const std::string& params = "");

// search_online, or the built-in list for the query when it gives nothing.
std::vector<VideoItem> fetch_videos(const SharedState& shared, const std::string& query,
                                    const YouTubeHosts& hosts = YouTubeHosts{}, CommandRunner& runner = real_machine());

// The next page of a query fetch_videos ran before; without a usable token a
// fresh search of query + " video".
std::vector<VideoItem> fetch_more_videos(const SharedState& shared, const std::string& query,
                                         const YouTubeHosts& hosts = YouTubeHosts{},
                                         CommandRunner& runner = real_machine());

}  // namespace mirabel
