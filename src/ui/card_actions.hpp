// What the card menu does with the selected card: its channel's uploads
// and the videos related to it (each a list opened over the one the user
// came from, which B brings back), and subscribing to its channel.
#pragma once

#include "ui/screens.hpp"

namespace mirabel {

// What the status bar says while a list's next page loads.
inline constexpr const char* kLoadingMoreText = "Loading more videos...";

void open_channel(ScreenContext& ctx);
void open_related(ScreenContext& ctx);
// A on a playlist card: its videos, opened over the shown list ("Playlist:
// TITLE"), their next pages as the list grows.
void open_playlist(ScreenContext& ctx);
// A YouTube playlist's first page opened over the shown list; false (the
// failure in a toast) when it was not.
bool open_youtube_playlist(ScreenContext& ctx, const std::string& id, const std::string& title,
                           const std::string& owner_id);
// Shows `videos` over the current list, keeping that list (and the levels
// below it) to return to; at the deepest level the shown list is replaced.
void open_list(ScreenContext& ctx, OpenedList opened, std::vector<VideoItem> videos);
// In a channel's list: its Playlists tab as playlist cards over it.
void open_channel_playlists(ScreenContext& ctx);
void toggle_subscription_of_selection(ScreenContext& ctx);

// A channel's uploads opened over the shown list.
void open_channel_list(ScreenContext& ctx, const std::string& channel_id, const std::string& name);

// Subscribes to the channel (its feed asked at once) or unsubscribes from
// it (its videos leave the Subscriptions tab and its kept list at once),
// with a toast.
// An unsubscribe's toast offers for 3 s to subscribe again with Y.
SubscribeResult change_subscription(ScreenContext& ctx, const Channel& channel);

// Y while an unsubscribe's toast shows: subscribed again (its row of
// Manage subscriptions back in its place); false when no such toast shows.
bool undo_unsubscribe(ScreenContext& ctx);

// Brings back the list the shown one was opened over (one level), at the
// same card and page; false when no list is opened.
bool close_opened_list(ScreenContext& ctx);

// The next page of an opened channel or playlist (nothing more for related
// videos), which B cancels; false when no list is opened.
bool load_more_of_opened(ScreenContext& ctx);

// The toast of a subscription change.
std::string subscription_toast(const SubscribeResult& result, const std::string& name,
                               Language language = Language::English);

}  // namespace mirabel
