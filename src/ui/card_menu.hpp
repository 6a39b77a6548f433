// The card menu: Start on a grid card opens a small dialog of what can be
// done with that card (its channel, subscribing to it, related videos,
// favourites, its download). Up and Down move, A chooses, B or Start close.
#pragma once

#include <string>
#include <vector>

#include "input/button.hpp"
#include "ui/screens.hpp"

namespace mirabel {

enum class CardAction : std::uint8_t {
    OpenChannel,
    Subscribe,
    Related,
    Favorite,
    Download,
    RetryDownload,
    PlayNext,
    AddToQueue,
    SaveToPlaylist,
    SavePlaylist,
    ChannelPlaylists,
    ShufflePlay,
    ClearHistory,
    ManageSubscriptions,
    PlayAll,
    MoveUp,
    MoveDown,
    Remove,
    ClearQueue,
    Rename,
    DeletePlaylist,
    Details
};

// The entries in their order (later features append), and their labels for
// the card as the menu found it.
inline constexpr CardAction kCardActions[] = {CardAction::OpenChannel, CardAction::Subscribe,      CardAction::Related,
                                              CardAction::Favorite,    CardAction::Download,       CardAction::PlayNext,
                                              CardAction::AddToQueue,  CardAction::SaveToPlaylist, CardAction::Details};
std::string card_action_label(CardAction action, const CardMenuState& menu);

// The entries offered on the selected card: Open channel is not offered
// inside a channel's own list; Retry download follows Download for a
// paused or failed download (before Play next and Add to queue); the History tab ends with Clear history
// (chosen twice: the second time confirms), the Subscriptions tab with
// Manage subscriptions. A channel's list adds Channel playlists, a
// playlist's Save playlist and Shuffle play; a playlist's card offers its
// owner's channel and Save playlist. Save to playlist turns the menu into
// the list of the user's playlists and New playlist (B goes back to the
// entries). On the Playlists tab the Queue row offers Play all and Clear
// queue, a playlist Play all and Shuffle play (and, but for Watch later,
// Rename and Delete playlist); an opened queue or playlist of the user's
// starts with Move up, Move down and Remove (the queue also Clear queue).
// Clear history, Clear queue and Delete playlist are chosen twice.
std::vector<CardAction> card_menu_actions(const AppState& state);

// Opens the menu on the selected card (on an empty Subscriptions tab with
// channels, Manage subscriptions at once; else nothing on an empty list).
void open_card_menu(ScreenContext& ctx);
void handle_card_menu_button(ScreenContext& ctx, Button b);
void draw_card_menu(Painter& p, const AppState& state);

}  // namespace mirabel
