// The main loop's state: the screen shown, the grid's list and selection,
// the dialogs' cursors, the toast and background audio. It belongs to the
// main thread alone; what workers share with it is in core/shared_state.hpp.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/category.hpp"
#include "core/shared_state.hpp"
#include "graphics/theme.hpp"
#include "player/engine/mini_player.hpp"
#include "player/engine/play_run.hpp"
#include "player/features/sleep_timer.hpp"
#include "storage/records.hpp"
#include "updater/update_info.hpp"
#include "youtube/comments.hpp"
#include "youtube/search_filter.hpp"
#include "youtube/watch_details.hpp"

namespace mirabel {

using Clock = std::chrono::steady_clock;

enum class ScreenMode : std::uint8_t {
    Grid = 0,
    Search = 1,
    Settings = 2,
    CardMenu = 3,
    Subscriptions = 4,
    Naming = 5,     // a playlist's name typed on the keyboard
    Details = 6,    // a video's details and comments
    ListenMenu = 7  // the banner's menu: screen off, the sleep timer
};

// Which area of the search dialog receives the d-pad and A: the topics,
// the keyboard, the row of suggestions (or recent searches) below it, or
// the row of filters above the topics.
enum class KeyboardFocus : std::uint8_t { Trending, Keyboard, Entries, Filters };

// How far a video of the history was watched, in whole seconds.
struct WatchedPart {
    std::uint32_t position = 0;
    std::uint32_t total = 0;
};

// A transient message at the bottom of the grid, counted in frames of about
// 16 ms. Shown while frames are left and the text is not empty; it stays
// as long as its caller asks and at least as long as it takes to read
// (`reading_frames`).
// A message set replaces the one shown; a message put after (`then`: the
// start's notices, a download's) waits its turn behind the one shown and
// those waiting before it, at most kToastsWaiting of them.
inline constexpr std::size_t kToastsWaiting = 8;

// How long a message takes to read, in frames: about 60 ms a character,
// at least 2 s and at most 8 s.
inline std::uint32_t reading_frames(std::string_view message) {
    std::size_t characters = 0;
    for (const char c : message) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    const std::size_t ms = std::clamp<std::size_t>(characters * 60, 2000, 8000);
    return static_cast<std::uint32_t>((ms + 15) / 16);
}

struct Toast {
    std::string text;
    std::uint32_t frames_left = 0;
    std::deque<std::pair<std::string, std::uint32_t>> waiting;

    bool visible() const { return frames_left > 0 && !text.empty(); }
    void set(std::string message, std::uint32_t frames) {
        frames_left = message.empty() || frames == 0 ? 0 : std::max(frames, reading_frames(message));
        text = std::move(message);
    }
    void then(std::string message, std::uint32_t frames) {
        if (!visible() && waiting.empty()) {
            set(std::move(message), frames);
        } else if (waiting.size() < kToastsWaiting) {
            waiting.emplace_back(std::move(message), frames);
        }
    }
    // One frame has passed: the time left counts down, and once it is out
    // the next waiting message shows. True when what is shown changed.
    bool tick() {
        if (frames_left > 0) {
            frames_left -= 1;
            return true;
        }
        if (waiting.empty()) return false;
        set(std::move(waiting.front().first), waiting.front().second);
        waiting.pop_front();
        return true;
    }
    // Drops the message shown (the tab it belonged to is left); what waits
    // its turn still shows.
    void clear() { set({}, 0); }
};

// The card menu (Start on a card): its cursor and what the card is now,
// read when it opened.
struct CardMenuState {
    std::size_t cursor = 0;
    bool confirming = false;  // the entry under the cursor asks to be chosen again
    bool subscribed = false;
    bool favorite = false;
    bool downloading = false;  // in the download queue, in any state
    // Save to playlist chosen: the menu lists the user's playlists that
    // take videos (their names, and their places in playlists.json).
    bool picking = false;
    std::vector<std::string> playlist_names;
    std::vector<std::size_t> playlist_places;
};

// The Details screen: the video's details as held when it opened, filled in
// by the watch-next answer; its description (scrolled by lines, the
// channel or one of the times in it picked) or its comments (a thread's
// replies once opened). What the drawing laid out last is kept for the
// buttons (the lines of the description, how many are in view).
struct DetailsState {
    VideoItem video;
    WatchDetails info;
    std::string note;  // in the description's place while it is not there ("Loading…")
    bool comments_tab = false;
    std::size_t scroll = 0;  // the first line of the description in view
    std::size_t pick = 0;    // 0 the channel, i the description's i-th time
    bool comments_asked = false;
    std::string comments_note;  // in the comments' place: none, turned off, not loaded
    HeldComments comments;
    std::size_t comment_cursor = 0;
    bool in_replies = false;
    HeldComments replies;
    std::size_t reply_cursor = 0;
    ScreenMode back = ScreenMode::Grid;
    // Over the player: its paused picture under the screen (the player's,
    // not owned, while the screen is up; none: over the grid), and what the
    // player does once the screen ends.
    const std::vector<std::uint32_t>* picture = nullptr;
    DetailsEnd end;
    struct Layout {
        std::vector<std::size_t> line_starts;  // byte offsets of the description's lines
        std::vector<std::size_t> line_ends;
        std::size_t in_view = 1;
        // What the lines were wrapped for (a redraw of the same text at
        // the same width wraps nothing again).
        std::size_t text_hash = 0;
        std::int32_t width = 0;
    };
    mutable Layout layout;
};

// The name dialog: the keyboard of the search dialog for a playlist's name,
// for a new playlist (with the video to save to it) or a renamed one.
struct NamingState {
    enum class Purpose : std::uint8_t { NewPlaylist, Rename };
    Purpose purpose = Purpose::NewPlaylist;
    std::string text;
    std::size_t row = 0;
    std::size_t col = 0;
    bool shift = false;     // the keyboard types capitals
    VideoItem video;        // saved to the new playlist (NewPlaylist)
    std::size_t place = 0;  // the renamed playlist's place in playlists.json (Rename)
    std::string old_name;   // its name when the dialog opened (Rename)
};

// What a card shows of its video's download: how far (per mille of the
// bytes) while it is queued or under way, or that it is on the card; and
// what the Downloads tab's card says of it (the video's own record never
// carries it).
struct DownloadMark {
    std::uint32_t permille = 0;
    bool done = false;
    DownloadEntry::State state = DownloadEntry::State::Queued;
    std::string text;
    std::uint64_t total = 0;  // the bytes of its streams, when known
    std::uint64_t whole = 0;  // the bytes of its whole pieces
};

// The running download's bytes on the card at the last look, for its rate.
struct DownloadSample {
    std::string id;
    std::uint64_t bytes = 0;
    std::chrono::steady_clock::time_point at{};
};

// A row of Manage subscriptions: the channel and what its newest upload
// says ("newest upload 3 days ago").
struct SubscribedRow {
    Channel channel;
    std::string newest;
};

// A list opened from a card (a channel's uploads, the videos related to
// one) over the list the user came from, which B brings back. Opened lists
// stack: each level keeps the one below it, at its card.
struct OpenedList {
    // Playlists: a channel's Playlists tab (its cards are playlists).
    // Queue: the play queue; Saved: one of the user's own playlists.
    enum class Kind : std::uint8_t { Channel, Related, Playlist, Playlists, Queue, Saved };
    Kind kind = Kind::Channel;
    std::string channel_id;  // the channel shown (Channel), the playlist's owner (Playlist)
    std::string name;        // the channel's name, the video's title (Related) or the playlist's
    std::string token;       // the next page (Channel, Playlist); "" when there is none
    // Where the user came from (the page follows from the card).
    std::vector<VideoItem> videos;
    std::size_t selected = 0;
    std::string playlist_id;      // the playlist shown (Playlist)
    std::size_t saved_place = 0;  // the playlist's place in playlists.json (Saved)
};

inline constexpr std::size_t kOpenedLevels = 16;

// Whether the shown list is a YouTube playlist opened from its card.
inline bool shows_playlist(const std::vector<OpenedList>& opened) {
    return !opened.empty() && opened.back().kind == OpenedList::Kind::Playlist;
}

struct AppState {
    ScreenMode screen = ScreenMode::Grid;
    std::vector<VideoItem> videos;
    std::size_t selected = 0;
    // The page shown: the selection's.
    std::size_t page() const { return selected / static_cast<std::size_t>(kTheme.grid.cards_per_page); }
    Category category = kLatestCategory;
    std::map<Category, std::vector<VideoItem>> category_cache;
    // The settings as settings.json keeps them (the region, the download
    // limit); changed only through one save of the whole value.
    AppConfig settings;
    Toast toast;

    // Search dialog.
    std::string search_text;
    std::size_t trending_cursor = 0;
    std::size_t keyboard_row = 0;
    std::size_t keyboard_col = 0;
    KeyboardFocus keyboard_focus = KeyboardFocus::Trending;
    bool shift = false;  // the keyboard types capitals
    // Below the keyboard: the suggestions for `suggestions_for`, shown
    // while that is the text; with no text, the recent searches (newest
    // first, read when the dialog opens).
    std::vector<std::string> suggestions;
    std::string suggestions_for;
    std::vector<std::string> recent_searches;
    // R1 showed the recent searches below the keyboard whatever the text
    // (until the focus goes back to the keyboard or the dialog closes).
    bool recent_asked = false;
    std::size_t entry_cursor = 0;
    // The dialog's filters, kept for the next search until cleared, the
    // one of the four under the cursor, and the filters the shown results
    // were found with.
    SearchFilter search_filter;
    std::size_t filter_cursor = 0;
    SearchFilter results_filter;

    // The watched part of every video in the history (at most its 200),
    // read when the history changes: every list's cards show it.
    std::map<std::string, WatchedPart> watched;
    // The download queue's marks by video (at most its 200), and the
    // queue's revision they were taken at.
    std::map<std::string, DownloadMark> download_marks;
    std::uint64_t downloads_revision = 0;
    DownloadSample download_sample;

    CardMenuState card_menu;
    NamingState naming;
    DetailsState details;
    // The History entry Y took out, while its toast offers to put it back:
    // the entry, its place in the history and its card's place in the tab.
    struct RemovedWatch {
        WatchEntry entry;
        std::size_t index = 0;
        std::size_t card = 0;
    };
    std::optional<RemovedWatch> history_undo;
    // The channel unsubscribed from while its toast offers to subscribe
    // again, and its row in Manage subscriptions (when it was one there).
    struct Unsubscribed {
        Channel channel;
        std::optional<std::pair<std::size_t, SubscribedRow>> row;
    };
    std::optional<Unsubscribed> unsubscribe_undo;
    // Manage subscriptions: its rows (read when it opened) and cursor.
    std::vector<SubscribedRow> manage_rows;
    std::size_t manage_cursor = 0;
    // The opened lists, the one shown last; empty when the category's own
    // list is shown. At most kOpenedLevels: past that a new list takes the
    // place of the one shown.
    std::vector<OpenedList> opened;
    // The search whose results the grid shows (below any opened lists); ""
    // when it shows its category's list. A search that found no videos
    // shows an empty grid under its query (empty_text says so).
    std::string search_query;
    // What the grid showed before the first of the searches shown (a tab's
    // list or a list opened from a card, at its card), which B on the
    // results brings back; kept while search_query is not "".
    struct ViewBefore {
        std::vector<VideoItem> videos;
        std::size_t selected = 0;
        std::vector<OpenedList> opened;
        std::string empty_text;
    };
    std::optional<ViewBefore> before_search;
    // What the grid says while its list is empty: what the tab is and how to
    // fill it; "" while the list is being fetched ("Loading YouTube
    // videos...").
    std::string empty_text;

    // Settings dialog.
    std::size_t settings_cursor = 0;
    // The phone remote: the address a phone opens ("" while it does not
    // listen), the pairing code shown ("" for none), and whether a paired
    // phone asked lately (the mark on the screen).
    std::string remote_address;
    std::string remote_code;
    bool phone_connected = false;
    std::optional<UpdateInfo> update_info;  // a pending update check result
    // The service profile spoken by: "built-in" or its date and serial.
    std::string service_label = "built-in";

    MiniPlayerState mini_player;
    // The run that plays (in full screen, then in the background after a
    // minimise): its order, its card, what it played; inactive while
    // nothing plays.
    PlayRun run;
    bool running = true;
    // A headless simulator has no other way out for the person typing:
    // the end of the terminal's input (Ctrl-D) ends the program.
    bool ends_with_terminal_input = false;
    std::uint32_t tick = 0;  // 0 to 29, the mini-player clock's frame count
    // The screen is off (ui/screen_off): nothing is drawn until a key; the
    // panel is still to be blanked once the no-backlight message is read.
    bool screen_dark = false;
    bool screen_blank_pending = false;
    // The banner's menu's row, and the sleep timer as the main loop last
    // read it (the banner's "Sleep 14:59", "" when off).
    std::size_t listen_cursor = 0;
    SleepChoice sleep_choice = SleepChoice::Off;
    std::string sleep_label;
};

// Whether the grid shows category `c`'s own list: not a search's results
// nor a list opened from a card over it.
inline bool shows_tab(const AppState& s, Category c) {
    return s.category == c && s.opened.empty() && s.search_query.empty();
}

// Whether the shown list grows page by page: a search (of a category or
// the user's) or a list opened from a card.
inline bool list_grows(const AppState& s) {
    return is_search_category(s.category) || !s.opened.empty() || !s.search_query.empty();
}

}  // namespace mirabel
