/*
 * Builds, draws and drives the pop-up menu for the selected grid card, and hands the chosen action
 * to the code that performs it. The list of actions isn't stored: card_menu_actions works it out
 * from AppState again for drawing, moving and choosing, so the cursor is a plain index that keeps
 * its meaning while that state stays the same. open_card_menu has to run first, because it resets
 * the cursor and sets the flags the labels read. While card_menu.picking is set, the same rows
 * show playlists instead, taken from the names and places that start_picking stored.
 */
#include "ui/card_menu.hpp"

#include <algorithm>
#include <cstdint>

#include "graphics/theme.hpp"
#include "ui/card_actions.hpp"
#include "ui/details_screen.hpp"
#include "ui/dialog.hpp"
#include "ui/downloads.hpp"
#include "ui/grid_buttons.hpp"
#include "ui/history.hpp"
#include "ui/name_dialog.hpp"
#include "ui/play_queue.hpp"
#include "ui/playlists_tab.hpp"
#include "ui/subscriptions_screen.hpp"

namespace mirabel {

namespace {

// The distance from one row's top to the next. A row is drawn 8 shorter than this, which leaves
// the gap between rows.
constexpr std::int32_t kRowStep = 44;

// The fixed 96 holds the title above the rows and the key help below them, so five entries ask for
// 96 + 5 * 44 = 316. draw_card_menu subtracts the same 96 to find how many rows fit, so the two
// must change together.
DialogBox menu_box(std::int32_t w, std::int32_t h, std::size_t entries) {
    return centred_dialog(w, h, 420, 96 + kRowStep * static_cast<std::int32_t>(entries), 40, 40);
}

void close_menu(AppState& s) { s.screen = ScreenMode::Grid; }

constexpr std::uint32_t kPickToastFrames = 90;

// The rows the menu shows now: its entries, or the playlists to save to.
std::size_t menu_rows(const AppState& s) {
    // While picking, the count includes the New playlist row, because start_picking stores it like
    // the others.
    return s.card_menu.picking ? s.card_menu.playlist_names.size() : card_menu_actions(s).size();
}

// The picker's last row: a new playlist, named on the keyboard.
constexpr std::size_t kNewPlaylistPlace = SIZE_MAX;

// Save to playlist: the menu lists Watch later and the user's own
// playlists (links to YouTube playlists take no videos), then New playlist.
void start_picking(ScreenContext& ctx) {
    CardMenuState& m = ctx.state.card_menu;
    // playlist_names and playlist_places run in parallel: row i shows names[i], and places[i] is
    // its index in the full stored list.
    const PlaylistsLoad load = ctx.services.records.playlists();
    m.playlist_names.clear();
    m.playlist_places.clear();
    for (std::size_t i = 0; i < load.playlists.size(); ++i) {
        if (load.playlists[i].is_link()) continue;
        m.playlist_names.push_back(load.playlists[i].name);
        // Links are skipped, so a row number and a place can differ. For stored playlists own,
        // link, own, the places become 0 and 2, followed by kNewPlaylistPlace.
        m.playlist_places.push_back(i);
    }
    m.playlist_names.push_back("New playlist");
    m.playlist_places.push_back(kNewPlaylistPlace);
    m.picking = true;
    m.cursor = 0;
    // choose() has already set the screen to Grid by the time it calls this, so the menu's mode
    // has to be put back.
    ctx.state.screen = ScreenMode::CardMenu;  // the menu stays open, with other rows
}

// Acts on the picker's row under the cursor. The menu is closed before any check, so each early
// return leaves the user on the grid.
void save_to_picked(ScreenContext& ctx) {
    AppState& s = ctx.state;
    CardMenuState& m = s.card_menu;
    close_menu(s);
    m.picking = false;
    if (m.cursor >= m.playlist_places.size() || s.selected >= s.videos.size()) return;
    // Tested before the place is used as an index, since this marker stands for no stored
    // playlist.
    if (m.playlist_places[m.cursor] == kNewPlaylistPlace) return open_new_playlist_dialog(s, s.videos[s.selected]);
    // The playlists are loaded again here, so the place noted when the picker opened may no longer
    // fit. Both the range and the name must still match the row the user saw; otherwise the video
    // goes nowhere, with no message.
    PlaylistsLoad load = ctx.services.records.playlists();
    const std::size_t which = m.playlist_places[m.cursor];
    if (which >= load.playlists.size() || load.playlists[which].name != m.playlist_names[m.cursor]) return;
    const std::string name = load.playlists[which].name;
    // The change is made to the list loaded above, and only Done goes on to save it. The other
    // results return first, so nothing is written for a duplicate or a full playlist.
    switch (add_to_playlist(load.playlists, which, s.videos[s.selected])) {
        case PlaylistChange::Done: break;
        case PlaylistChange::AlreadyThere: return s.toast.set("Already in " + name, kPickToastFrames);
        case PlaylistChange::Full:
            return s.toast.set(name + " is full (" + std::to_string(kMaxPlaylistVideos) + " videos)", kPickToastFrames);
        default: return;
    }
    const Status saved = ctx.services.records.save_playlists(load.playlists);
    s.toast.set(saved ? "Saved to " + name : save_failure_text(saved), kPickToastFrames);
}

// Save playlist: the shown playlist (or the playlist's card) kept as a link.
void save_playlist_of_selection(ScreenContext& ctx) {
    AppState& s = ctx.state;
    VideoItem card;
    // A playlist card under the cursor wins over the opened list, so choosing this on a card
    // inside an opened playlist keeps the card's playlist.
    if (s.selected < s.videos.size() && s.videos[s.selected].is_playlist()) {
        card = s.videos[s.selected];
    } else if (shows_playlist(s.opened)) {
        const OpenedList& o = s.opened.back();
        // An opened list has no card of its own, so one is put together from its id, name and
        // kind. The remaining fields keep their defaults.
        card.id = o.playlist_id;
        card.title = o.name;
        card.kind = VideoItem::Kind::Playlist;
    } else {
        return;
    }
    PlaylistsLoad load = ctx.services.records.playlists();
    switch (save_playlist_link(load.playlists, card)) {
        case PlaylistChange::Done: break;
        case PlaylistChange::AlreadyThere: return s.toast.set("Playlist already saved", kPickToastFrames);
        case PlaylistChange::TooMany:
            return s.toast.set("Playlists are full (" + std::to_string(kMaxPlaylists) + ")", kPickToastFrames);
        default: return;
    }
    const Status saved = ctx.services.records.save_playlists(load.playlists);
    s.toast.set(saved ? "Playlist saved: " + card.title : save_failure_text(saved), kPickToastFrames);
}

// Rebuilds the same action list the rows were drawn from and takes the entry at the cursor. A
// cursor past the end does nothing and leaves the menu open.
void choose(ScreenContext& ctx) {
    const auto actions = card_menu_actions(ctx.state);
    if (ctx.state.card_menu.cursor >= actions.size()) return;
    const CardAction action = actions[ctx.state.card_menu.cursor];
    const bool asks_twice =
        action == CardAction::ClearHistory || action == CardAction::ClearQueue || action == CardAction::DeletePlaylist;
    // The first A on one of these sets confirming and returns with the menu still open, and the
    // row's label then asks for a second press. Up and Down clear the flag, so a confirmation
    // can't carry over to another row.
    if (asks_twice && !ctx.state.card_menu.confirming) {
        ctx.state.card_menu.confirming = true;  // asked once more
        return;
    }
    // Closes before the action runs, not after. An action that sets a screen of its own, as
    // start_picking does, would otherwise be overwritten with Grid.
    close_menu(ctx.state);
    switch (action) {
        case CardAction::OpenChannel: open_channel(ctx); break;
        case CardAction::Subscribe: toggle_subscription_of_selection(ctx); break;
        case CardAction::Related: open_related(ctx); break;
        case CardAction::Favorite: favorite_selection(ctx); break;
        case CardAction::Download: toggle_download_of_selection(ctx); break;
        case CardAction::RetryDownload: retry_download_of_selection(ctx); break;
        case CardAction::PlayNext: queue_selection(ctx, QueuePlace::Next); break;
        case CardAction::AddToQueue: queue_selection(ctx, QueuePlace::Last); break;
        case CardAction::SaveToPlaylist: start_picking(ctx); return;
        case CardAction::SavePlaylist: save_playlist_of_selection(ctx); break;
        case CardAction::ChannelPlaylists: open_channel_playlists(ctx); break;
        case CardAction::ShufflePlay:
            // Shuffle play is offered both on a playlist's row in the tab and inside an opened
            // playlist, and the two start from different sources.
            if (selected_tab_card(ctx.state) != TabCard::None) {
                play_tab_card(ctx, true);
            } else {
                shuffle_play(ctx);
            }
            break;
        case CardAction::ClearHistory: clear_whole_history(ctx); break;
        case CardAction::ManageSubscriptions: open_manage_subscriptions(ctx); break;
        case CardAction::PlayAll: play_tab_card(ctx, false); break;
        case CardAction::MoveUp: move_selected_video(ctx, true); break;
        case CardAction::MoveDown: move_selected_video(ctx, false); break;
        case CardAction::Remove: remove_selected_video(ctx); break;
        case CardAction::ClearQueue: clear_queue(ctx); break;
        case CardAction::Rename: {
            std::size_t place = 0;
            // selected_tab_card fills in place through the pointer, and the rename dialog needs it
            // to know which playlist it is naming.
            if (selected_tab_card(ctx.state, &place) != TabCard::None) {
                open_rename_dialog(ctx.state, place, ctx.state.videos[ctx.state.selected].title);
            }
            break;
        }
        case CardAction::DeletePlaylist: delete_selected_playlist(ctx); break;
        // Indexes the selected card directly. This rests on open_card_menu, which shows the menu
        // only when selected is in range.
        case CardAction::Details: open_details(ctx, ctx.state.videos[ctx.state.selected]); break;
    }
}

}  // namespace

// The toggling labels follow the flags open_card_menu set when the menu opened, and the "again"
// texts follow confirming. A value outside the enum gives an empty label.
std::string card_action_label(CardAction action, const CardMenuState& menu) {
    switch (action) {
        case CardAction::OpenChannel: return "Open channel";
        case CardAction::Details: return "Details";
        case CardAction::Subscribe: return menu.subscribed ? "Unsubscribe" : "Subscribe";
        case CardAction::Related: return "Related videos";
        case CardAction::Favorite: return menu.favorite ? "Remove from Favorites" : "Add to Favorites";
        case CardAction::Download: return menu.downloading ? "Delete download" : "Download";
        case CardAction::RetryDownload: return "Retry download";
        case CardAction::PlayNext: return "Play next";
        case CardAction::AddToQueue: return "Add to queue";
        case CardAction::SaveToPlaylist: return "Save to playlist";
        case CardAction::SavePlaylist: return "Save playlist";
        case CardAction::ChannelPlaylists: return "Channel playlists";
        case CardAction::ShufflePlay: return "Shuffle play";
        case CardAction::ClearHistory: return menu.confirming ? "Press A again to clear all history" : "Clear history";
        case CardAction::ManageSubscriptions: return "Manage subscriptions";
        case CardAction::PlayAll: return "Play all";
        case CardAction::MoveUp: return "Move up";
        case CardAction::MoveDown: return "Move down";
        case CardAction::Remove: return "Remove";
        case CardAction::ClearQueue: return menu.confirming ? "Press A again to clear the queue" : "Clear queue";
        case CardAction::Rename: return "Rename";
        case CardAction::DeletePlaylist:
            return menu.confirming ? "Press A again to delete the playlist" : "Delete playlist";
    }
    return {};
}

// Decides by the kind of thing selected, from the most special to the plainest: a row of the
// Playlists tab, a channel, a playlist card, then a video. The first three return early, so the
// entries added further down are for the video case. The order matters to callers, because the
// cursor indexes this result.
std::vector<CardAction> card_menu_actions(const AppState& state) {
    // back() is the innermost opened list, and the empty check has to come first because back() on
    // an empty vector is undefined.
    const bool in_channel = !state.opened.empty() && state.opened.back().kind == OpenedList::Kind::Channel;
    std::vector<CardAction> actions;
    bool retry = false;
    if (state.selected < state.videos.size()) {
        // A card with no download mark leaves retry false.
        const auto mark = state.download_marks.find(state.videos[state.selected].id);
        retry = mark != state.download_marks.end() && (mark->second.state == DownloadEntry::State::Paused ||
                                                       mark->second.state == DownloadEntry::State::Failed);
    }
    switch (selected_tab_card(state)) {
        case TabCard::Queue: return {CardAction::PlayAll, CardAction::ClearQueue};
        case TabCard::WatchLater: return {CardAction::PlayAll, CardAction::ShufflePlay};
        case TabCard::Own:
        case TabCard::Link:
            return {CardAction::PlayAll, CardAction::ShufflePlay, CardAction::Rename, CardAction::DeletePlaylist};
        case TabCard::None: break;
    }
    if (state.selected < state.videos.size() && state.videos[state.selected].is_channel()) {
        if (in_channel) return {CardAction::Subscribe};
        return {CardAction::OpenChannel, CardAction::Subscribe};
    }
    const bool playlist = state.selected < state.videos.size() && state.videos[state.selected].is_playlist();
    if (playlist) {
        // A playlist's card: its owner's channel, when the answer named it.
        if (!state.videos[state.selected].channel_id.empty()) {
            if (!in_channel) actions.push_back(CardAction::OpenChannel);
            actions.push_back(CardAction::Subscribe);
        }
        actions.push_back(CardAction::SavePlaylist);
        return actions;
    }
    // The user's own lists: their order first.
    if (shows_queue(state) || shows_saved_playlist(state)) {
        // Replaces the still empty list, so these rows come before the common ones that the loop
        // below adds.
        actions = {CardAction::MoveUp, CardAction::MoveDown, CardAction::Remove};
        if (shows_queue(state)) actions.push_back(CardAction::ClearQueue);
    }
    // Keeps the order of kCardActions and slips Retry download in right after Download. Inside a
    // channel, a failed download gives Subscribe, Related, Favorite, Download, RetryDownload,
    // PlayNext and so on, nine rows before Channel playlists is added.
    for (const CardAction a : kCardActions) {
        if (a != CardAction::OpenChannel || !in_channel) actions.push_back(a);
        if (a == CardAction::Download && retry) actions.push_back(CardAction::RetryDownload);
    }
    if (in_channel) actions.push_back(CardAction::ChannelPlaylists);
    if (shows_playlist(state.opened)) {
        actions.push_back(CardAction::SavePlaylist);
        actions.push_back(CardAction::ShufflePlay);
    }
    if (shows_saved_playlist(state)) actions.push_back(CardAction::ShufflePlay);
    if (shows_tab(state, kHistoryCategory)) actions.push_back(CardAction::ClearHistory);
    if (shows_tab(state, kSubscriptionsCategory)) actions.push_back(CardAction::ManageSubscriptions);
    return actions;
}

void open_card_menu(ScreenContext& ctx) {
    AppState& s = ctx.state;
    // Covers an empty list as well, since selected can't be below a size of zero.
    if (s.selected >= s.videos.size()) {
        if (shows_tab(s, kSubscriptionsCategory)) open_manage_subscriptions(ctx);
        return;
    }
    if (card_menu_actions(s).empty()) return;
    const VideoItem& v = s.videos[s.selected];
    const auto subscriptions = ctx.services.records.subscriptions();
    const auto favorites = ctx.services.records.load_favorites();
    // These must be reset at each opening. A confirming flag left from an earlier menu would let
    // the first A clear the history without asking.
    s.card_menu.cursor = 0;
    s.card_menu.confirming = false;
    s.card_menu.picking = false;
    // The empty check keeps a card without a channel from matching a stored channel whose id is
    // empty too.
    s.card_menu.subscribed =
        !v.channel_id.empty() &&
        std::any_of(subscriptions.begin(), subscriptions.end(), [&](const Channel& c) { return c.id == v.channel_id; });
    s.card_menu.favorite =
        std::any_of(favorites.begin(), favorites.end(), [&](const VideoItem& f) { return f.id == v.id; });
    // A mark in any state counts, so a paused or failed download reads "Delete download" with
    // Retry download below it.
    s.card_menu.downloading = s.download_marks.count(v.id) > 0;
    s.screen = ScreenMode::CardMenu;
}

void handle_card_menu_button(ScreenContext& ctx, Button b) {
    std::size_t& cursor = ctx.state.card_menu.cursor;
    switch (b) {
        case Button::Up:
            // Withdraws a pending confirmation even when the cursor is already at the top and
            // doesn't move.
            ctx.state.card_menu.confirming = false;
            if (cursor > 0) --cursor;
            break;
        case Button::Down:
            ctx.state.card_menu.confirming = false;
            // Written as cursor + 1 rather than size - 1, which would wrap around to a huge number
            // if there were no rows.
            if (cursor + 1 < menu_rows(ctx.state)) ++cursor;
            break;
        case Button::A:
            if (ctx.state.card_menu.picking) {
                save_to_picked(ctx);
            } else {
                choose(ctx);
            }
            break;
        case Button::B:
            if (ctx.state.card_menu.picking) {
                // Back to the entries, on Save to playlist.
                ctx.state.card_menu.picking = false;
                const auto actions = card_menu_actions(ctx.state);
                // On a plain video outside a channel, with no retry entry, this is row 7. If the
                // entry weren't found, the cursor would equal the list's size, which choose()
                // ignores.
                cursor = static_cast<std::size_t>(
                    std::find(actions.begin(), actions.end(), CardAction::SaveToPlaylist) - actions.begin());
                break;
            }
            close_menu(ctx.state);
            break;
        // Closes the picker too, without going back to the entries. picking stays set, and
        // open_card_menu clears it the next time.
        case Button::Start: close_menu(ctx.state); break;
        default: break;
    }
}

void draw_card_menu(Painter& p, const AppState& state) {
    const Canvas c = p.canvas();
    const Theme::Dialog& t = kTheme.dialog;
    const CardMenuState& m = state.card_menu;
    std::vector<std::string> labels;
    if (m.picking) {
        labels = m.playlist_names;
    } else {
        for (const CardAction a : card_menu_actions(state)) labels.push_back(card_action_label(a, m));
    }
    const DialogBox d = menu_box(c.width, c.height, labels.size());
    draw_dialog_frame(c, d);
    const std::string title = state.selected < state.videos.size() ? state.videos[state.selected].title : "";
    p.text(p.fit(title, d.w - 56, t.row_size), d.x + 28, d.y + 40, kTheme.text, t.row_size);
    // More rows than the screen holds (a long list of playlists): the rows
    // in view follow the cursor.
    const std::size_t fits = static_cast<std::size_t>(std::max<std::int32_t>((d.h - 96) / kRowStep, 1));
    // Scrolls just far enough to keep the cursor on the last visible row. With room for 10 rows
    // and the cursor on 12, first is 12 + 1 - 10 = 3, so rows 3 to 12 show.
    const std::size_t first = m.cursor < fits ? 0 : m.cursor + 1 - fits;
    for (std::size_t i = first; i < std::min(labels.size(), first + fits); ++i) {
        const std::int32_t y = d.y + 62 + kRowStep * static_cast<std::int32_t>(i - first);
        const bool lit = state.card_menu.cursor == i;
        fill_rounded_rect(c, d.x + 24, y, d.w - 48, kRowStep - 8, t.row_radius, lit ? t.row_lit : t.row_idle);
        if (lit) draw_rect(c, d.x + 24, y, d.w - 48, kRowStep - 8, 2, kTheme.accent);
        p.text(p.fit(labels[i], d.w - 88, t.row_size), d.x + 44, y + 24, lit ? kTheme.text : kTheme.text_secondary,
               t.row_size);
    }
    p.text("[A] Choose   [B/START] Close   [UP/DOWN] Move", d.x + 28, d.y + d.h - 14, kTheme.text_secondary,
           t.footer_size);
}

}  // namespace mirabel
