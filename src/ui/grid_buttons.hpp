// What the grid's buttons do: move the selection and page, switch
// category, keep favourites, open the dialogs and the card menu, play
// (handing the main thread to the player until the session ends) and
// control background audio. In a list opened from a card, B goes back to
// the list it replaced.
#pragma once

#include "input/button.hpp"
#include "ui/screens.hpp"
#include "youtube/subscription_feed.hpp"

namespace mirabel {

void handle_grid_button(ScreenContext& ctx, Button b);

// Whether the run plays nothing after the video it is at (no run: true).
bool run_ends_here(ScreenContext& ctx);

// After a track of background audio ended by itself: the next one of the
// run it came from (the queue's head, else the run's next card: in its
// shuffled order, past what the Downloads tab does not hold on the card)
// goes on in the background from where the history left it. False when
// there is none or it cannot start (the reason in a toast).
bool continue_background(ScreenContext& ctx, const VideoItem& ended);

// Shuffle play: the shown list's videos (those loaded) in a random order,
// from the first of that order, as a run of its own.
void shuffle_play(ScreenContext& ctx);

// Play all (or Shuffle play) on a card of the Playlists tab: the queue or
// the playlist opened, then played from its first video (or shuffled).
void play_tab_card(ScreenContext& ctx, bool shuffled);
// Plays one video from `start` seconds (a time picked in its description),
// kept in the history as any video played.
// The queue opened and played from its head (the phone's Play now).
void play_queue_from_head(ScreenContext& ctx);
void play_from(ScreenContext& ctx, const VideoItem& video, std::uint32_t start);

// Adds the selected card to the favourites or removes it, with its toast.
void favorite_selection(ScreenContext& ctx);

// A background refresh of the subscriptions' feeds is done: its list
// replaces the tab's when the tab is shown (the selection stays on its
// video); channels that failed are said in a toast.
void show_refreshed_feed(ScreenContext& ctx, const FeedRefresh& feed);

}  // namespace mirabel
