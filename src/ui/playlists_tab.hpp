// The Playlists tab: the play queue's row, Watch later and the user's own
// playlists (YouTube playlists kept as links among them) as cards. A opens
// one as a list over the tab; the card menu deletes a playlist, and in an
// opened queue or playlist moves and removes its videos. Every change is
// saved at once (a failed save is said, and nothing shown changes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/user_playlists.hpp"
#include "ui/screens.hpp"

namespace mirabel {

// The tab's cards carry ids no YouTube id takes (none has a colon): the
// queue's, and before a playlist's place in playlists.json, an own
// playlist's prefix or a link's.
inline constexpr const char* kQueueCardId = ":queue";
inline constexpr const char* kSavedCardPrefix = ":saved:";
inline constexpr const char* kLinkCardPrefix = ":link:";

// The Queue row, then each playlist: its name, its count ("1 video", "N
// videos"; a link's is "YouTube") and its first video's thumbnail (the
// queue's head's for the Queue row).
std::vector<VideoItem> playlists_tab_cards(const std::vector<VideoItem>& queue,
                                           const std::vector<UserPlaylist>& playlists,
                                           const std::string& thumbnail_host);

// What the selected card of the tab stands for (None off the tab), and the
// playlist's place in playlists.json.
enum class TabCard : std::uint8_t { None, Queue, WatchLater, Own, Link };
TabCard selected_tab_card(const AppState& state, std::size_t* place = nullptr);

// Whether the shown list is the opened queue, or one of the user's own
// playlists opened from the tab.
bool shows_queue(const AppState& state);
bool shows_saved_playlist(const AppState& state);

// The tab's cards read from the files; `keep` keeps the selection where it
// was (after a change, or back from a list opened from the tab).
void show_playlists_tab(ScreenContext& ctx, bool keep = false);

// A on a card of the tab: the queue or the playlist opened as a list (a
// link's videos asked of YouTube). False when nothing was opened.
bool open_tab_card(ScreenContext& ctx);

// The queue opened as a list (as its card of the tab opens it).
void open_queue_list(ScreenContext& ctx);

// The opened queue read again (after a run took videos off it).
void refresh_queue_list(ScreenContext& ctx);

// In the opened queue or playlist: the selected video one place up or
// down (the selection follows it), or out of the list.
void move_selected_video(ScreenContext& ctx, bool up);
void remove_selected_video(ScreenContext& ctx);
// Empties the queue (from its row or its opened list).
void clear_queue(ScreenContext& ctx);
// Deletes the selected playlist of the tab (Watch later stays).
void delete_selected_playlist(ScreenContext& ctx);

}  // namespace mirabel
