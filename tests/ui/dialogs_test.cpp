#include <gtest/gtest.h>

#include <map>

#include "framebuffer/framebuffer.hpp"
#include "graphics/painter.hpp"
#include "graphics/text.hpp"
#include "remote/phone_remote.hpp"
#include "support/fake_machine.hpp"
#include "test_util.hpp"
#include "ui/details_screen.hpp"
#include "ui/grid.hpp"
#include "ui/grid_buttons.hpp"
#include "ui/search_screen.hpp"
#include "ui/settings_screen.hpp"
#include "youtube/categories.hpp"

namespace mirabel {
namespace {

// Records what a dialog asked the services for. A redraw while a toast is
// up is how an announcement shows.
struct FakeActions final : VideoSource, RecordStore, UpdateSource, PlaybackService, Display, DownloadService {
    void redraw(const AppState& s) override {
        calls.push_back("announce " + s.toast.text + " " + std::to_string(s.toast.frames_left));
    }
    void reset_pan() override {}
    std::vector<VideoItem> fetch_videos(const std::string& q, CancelToken*) override {
        calls.push_back("fetch [" + q + "]");
        return {VideoItem{"r1", "t", "a", "v", "d", "u"}};
    }
    std::optional<std::vector<VideoItem>> search_videos(const std::string& q, CancelToken* cancel) override {
        if (const auto it = answers.find(q); it != answers.end()) {
            calls.push_back("search [" + q + "]");
            return it->second;
        }
        return fetch_videos(q, cancel);
    }
    std::optional<std::vector<VideoItem>> search_filtered(const std::string& q, const std::string& params,
                                                          CancelToken* cancel) override {
        calls.push_back("filtered " + params);
        return search_videos(q, cancel);
    }
    std::map<std::string, std::optional<std::vector<VideoItem>>> answers;
    std::vector<VideoItem> fetch_more_videos(const std::string&, CancelToken*) override { return {}; }
    void request_thumbnail(const std::string& url) override { calls.push_back("thumbnail " + url); }
    std::vector<VideoItem> load_favorites() override { return {}; }
    ToggleResult toggle_favorite(const VideoItem&) override { return {}; }
    SessionResult play_video(const VideoItem& v, std::uint32_t start, const std::string& notice, PlayOrigin) override {
        calls.push_back("play " + v.id + " " + std::to_string(start) + " " + notice);
        return {};
    }
    Result<WatchDetails> watch_details(const std::string& id, CancelToken*) override {
        calls.push_back("details " + id);
        if (!details) return Error{"no answer"};
        return *details;
    }
    Result<CommentPage> comment_page(const std::string& token, CancelToken*) override {
        calls.push_back("comments " + token);
        const auto it = pages.find(token);
        if (it == pages.end()) return Error{"no answer"};
        return it->second;
    }
    Result<VideoPage> channel_page(const std::string& id, const std::string& name, const std::string&,
                                   CancelToken*) override {
        calls.push_back("channel " + id + " " + name);
        return Error{"no answer"};
    }
    std::shared_ptr<const PlayerAnswer> kept_answer(const std::string&) override { return kept; }
    std::shared_ptr<const PlayerAnswer> kept;
    std::optional<WatchDetails> details;
    std::map<std::string, CommentPage> pages;
    void prefetch(const std::string&) override {}
    std::string change_volume(bool) override { return {}; }
    BackgroundAudio& background_audio() override { return audio; }
    Status save_settings(const AppConfig& s) override {
        calls.push_back("save " + s.region +
                        (s.download_limit_gb ? " limit " + std::to_string(s.download_limit_gb) : "") +
                        (s.quality != "auto" ? " " + s.quality : "") +
                        (s.speed_percent != 100 ? " speed " + std::to_string(s.speed_percent) : "") +
                        (s.captions != "off" ? " cc " + s.captions : "") +
                        (s.language != Language::English ? std::string(" ") + language_code(s.language) : ""));
        if (save_error) return Error{*save_error};
        return {};
    }
    std::optional<WatchEntry> watched(const std::string&) override { return std::nullopt; }
    Status save_watch(const WatchEntry&) override { return {}; }
    Result<UpdateInfo> check_for_update() override {
        calls.push_back("check");
        if (!update) return Error{"Network error"};
        return *update;
    }
    Status install_update(const std::string& url) override {
        calls.push_back("install " + url);
        return install_ok ? Status() : Status(Error{"Download too small"});
    }
    std::vector<std::string> recent_searches() override { return recent; }
    SearchHistoryChange remember_search(const std::string& q) override {
        calls.push_back("remember [" + q + "]");
        std::erase(recent, q);
        recent.insert(recent.begin(), q);
        return {recent, {}};
    }
    SearchHistoryChange clear_searches() override {
        calls.push_back("clear searches");
        recent.clear();
        return {recent, {}};
    }
    SearchHistoryChange forget_search(const std::string& q) override {
        calls.push_back("forget [" + q + "]");
        if (save_error) return {recent, Status(Error{*save_error})};
        std::erase(recent, q);
        return {recent, {}};
    }
    void set_download_limit(std::uint32_t gb) override { calls.push_back("limit " + std::to_string(gb)); }
    std::vector<std::string> recent;
    std::optional<std::string> save_error;
    std::vector<std::string> calls;
    ActiveProxy slot;
    test::FakeMachine audio_machine;
    BackgroundAudio audio{audio_machine, slot, [](const std::string&, CancelToken*) -> Resolution { return {}; }};
    std::optional<UpdateInfo> update;
    bool install_ok = true;
};

struct Dialog {
    void press(std::initializer_list<Button> buttons) {
        for (Button b : buttons) {
            if (state.screen == ScreenMode::Search)
                handle_search_button(ctx, b);
            else if (state.screen == ScreenMode::Settings)
                handle_settings_button(ctx, b);
            else if (state.screen == ScreenMode::Details)
                handle_details_button(ctx, b);
            else if (state.screen == ScreenMode::Grid)
                handle_grid_button(ctx, b);
        }
    }
    AppState state;
    SharedState shared;
    FakeActions actions;
    test::FakeMachine machine;
    Services services{actions, actions, actions, actions, actions, machine, actions};
    InputQueue input;
    ScreenContext ctx{state, shared, services, input};
};

TEST(SearchDialog, FocusMovesBetweenTopicsAndKeyboard) {
    struct Case {
        std::vector<Button> buttons;
        KeyboardFocus focus;
        std::size_t cursor, row, col;
    };
    using B = Button;
    using F = KeyboardFocus;
    const Case cases[] = {
        {{B::Right, B::Down, B::Down}, F::Keyboard, 5, 0, 2},  // topic 5: to row 0, column 2
        {{B::Down, B::Down, B::Right, B::Right, B::Right, B::Right, B::Right, B::Right, B::Right, B::Right, B::Right,
          B::Right, B::Up},
         F::Trending,
         7,
         0,
         9},  // column 9 up to topic 7
        {{B::Down, B::Down, B::Right, B::Right, B::Up}, F::Trending, 4, 0, 2},
        {{B::Down, B::Down, B::Down, B::Down, B::Down, B::Right, B::Right, B::Right, B::Right, B::Right, B::Right,
          B::Right, B::Right, B::Down, B::Right, B::Right},
         F::Keyboard,
         4,
         4,
         3},  // row 3 column 8, down to [SEARCH], right to [SHIFT] and stops there
        {{B::Up, B::Down, B::Left, B::L1, B::Select}, F::Trending, 0, 0, 0},
        {{B::Right, B::Right, B::Up}, F::Filters, 2, 0, 0},  // up from the topics' top row: the filters
        {{B::Right, B::Right, B::Right, B::Up, B::Right, B::Down}, F::Trending, 3, 0, 0},
    };
    for (const auto& c : cases) {
        Dialog d;
        open_search(d.state);
        for (Button b : c.buttons) d.press({b});
        EXPECT_EQ(d.state.keyboard_focus, c.focus);
        EXPECT_EQ(d.state.trending_cursor, c.cursor);
        if (c.focus == F::Keyboard) {
            EXPECT_EQ(d.state.keyboard_row, c.row);
            EXPECT_EQ(d.state.keyboard_col, c.col);
        }
        EXPECT_EQ(d.state.screen, ScreenMode::Search);
    }
}

TEST(SearchDialog, TypingBackspaceAndSearch) {
    using B = Button;
    Dialog d;
    open_search(d.state);
    d.press({B::Down, B::Down, B::Down, B::Left, B::Left, B::A, B::Right, B::A, B::Y, B::Right, B::A});
    EXPECT_EQ(d.state.search_text, "qw e");
    d.press({B::X});
    EXPECT_EQ(d.state.search_text, "qw ");
    d.state.search_text = "Đà";
    d.press({B::X});
    EXPECT_EQ(d.state.search_text, "Đ");
    d.press({B::X, B::X});
    EXPECT_EQ(d.state.search_text, "");

    // Shift (the last row's last key) types capitals until pressed again.
    const auto press_at = [&](std::size_t row, std::size_t col) {
        d.state.keyboard_row = row;
        d.state.keyboard_col = col;
        d.press({B::A});
    };
    press_at(4, 3);
    press_at(1, 0);
    press_at(1, 1);
    press_at(4, 3);
    press_at(1, 0);
    EXPECT_EQ(d.state.search_text, "QWq");
    EXPECT_EQ(keyboard_key(1, 0, true).label, "Q");
    EXPECT_EQ(keyboard_key(1, 0).label, "q");
    EXPECT_EQ(keyboard_key(0, 0, true).typed, "1");

    d.state.search_text = "   ";
    d.state.keyboard_row = 4;
    d.state.keyboard_col = 2;
    d.press({B::A});  // nothing to search: the dialog closes
    EXPECT_EQ(d.state.screen, ScreenMode::Grid);
    EXPECT_TRUE(d.actions.calls.empty());

    open_search(d.state);
    d.state.keyboard_focus = KeyboardFocus::Keyboard;
    d.state.search_text = " cats ";
    d.press({B::A});
    EXPECT_EQ(d.actions.calls, (std::vector<std::string>{"announce Searching 'cats'... 125", "fetch [ cats ]",
                                                         "thumbnail u", "remember [cats]"}));
    EXPECT_EQ(d.state.screen, ScreenMode::Grid);
    EXPECT_EQ(d.state.search_text, " cats ");  // kept for the next visit
    open_search(d.state);
    EXPECT_EQ(d.state.keyboard_focus, KeyboardFocus::Trending);
}

// The filter row: A steps a part through its choices, X clears them; the
// filters go with every search until cleared and name the results.
TEST(SearchDialog, FiltersGoWithTheSearchUntilCleared) {
    using B = Button;
    Dialog d;
    open_search(d.state);
    d.press({B::Up, B::Right, B::A, B::A, B::A, B::Right, B::A});
    EXPECT_EQ(d.state.search_filter,
              (SearchFilter{SearchKind::Any, UploadDate::ThisWeek, SearchLength::Under4, SearchSort::Relevance}));
    d.state.search_text = "cats";
    d.press({B::Start});
    EXPECT_EQ(d.actions.calls, (std::vector<std::string>{"announce Searching 'cats'... 125", "filtered EgQIAxgB",
                                                         "fetch [cats]", "thumbnail u", "remember [cats]"}));
    EXPECT_EQ(d.state.results_filter, d.state.search_filter);
    // Kept for the next search.
    open_search(d.state);
    d.actions.calls.clear();
    d.press({B::Start});
    EXPECT_EQ(d.actions.calls.at(1), "filtered EgQIAxgB");
    // Sort's last choice wraps to the first; X clears every part.
    open_search(d.state);
    d.press({B::Up, B::Right, B::Right, B::Right, B::A, B::A, B::A, B::A});
    EXPECT_EQ(d.state.search_filter.sort, SearchSort::Relevance);
    d.press({B::X});
    EXPECT_TRUE(d.state.search_filter.empty());
    d.actions.calls.clear();
    d.press({B::Start});
    EXPECT_EQ(d.actions.calls.at(1), "fetch [cats]") << "no filters: the plain search";
    EXPECT_TRUE(d.state.results_filter.empty());
}

// What the grid shows after a search: its results named in the status bar;
// an answer with no videos an empty grid that says so under the query, Y
// to edit it; a service out of reach shows the built-in picks and says
// that. B on any of them brings back the view before the first search, at
// its card.
TEST(SearchDialog, NoVideosSaidOnTheGridAndBGoesBack) {
    Dialog d;
    d.state.videos = {VideoItem{"kept1", "t", "a", "v", "d", ""}, VideoItem{"kept2", "t", "a", "v", "d", ""}};
    d.state.selected = 1;
    d.actions.answers["channels only"] = std::vector<VideoItem>{};
    d.actions.answers["offline"] = std::nullopt;
    const auto search_for = [&](const std::string& text) {
        open_search(d.state);
        d.state.keyboard_focus = KeyboardFocus::Keyboard;
        d.state.search_text = text;
        d.press({Button::Start});
    };
    search_for("channels only");
    EXPECT_EQ(d.state.screen, ScreenMode::Grid);
    EXPECT_TRUE(d.state.videos.empty());
    EXPECT_EQ(d.state.search_query, "channels only");
    EXPECT_EQ(d.state.empty_text, "No videos found for 'channels only'");
    EXPECT_FALSE(d.state.toast.visible());
    EXPECT_EQ(d.state.recent_searches.front(), "channels only");  // still remembered
    EXPECT_EQ(grid_help(d.state), "[Y] Edit search   [B] Back   [X] Search   [L1/R1] Cat");
    d.state.search_text = "something else";
    d.press({Button::Y});  // the query to change, on the keyboard
    EXPECT_EQ(d.state.screen, ScreenMode::Search);
    EXPECT_EQ(d.state.keyboard_focus, KeyboardFocus::Keyboard);
    EXPECT_EQ(d.state.search_text, "channels only");
    d.press({Button::B, Button::B});
    EXPECT_EQ(d.state.screen, ScreenMode::Grid);
    EXPECT_EQ(d.state.search_query, "");
    ASSERT_EQ(d.state.videos.size(), 2u);
    EXPECT_EQ(d.state.selected, 1u);  // at its card
    EXPECT_FALSE(d.state.toast.visible()) << d.state.toast.text;

    // Two searches in a row: B goes back past both.
    search_for("cats");
    search_for("dogs");
    EXPECT_EQ(d.state.search_query, "dogs");
    d.press({Button::B});
    EXPECT_EQ(d.state.search_query, "");
    EXPECT_EQ(d.state.videos.front().id, "kept1");
    d.press({Button::B});
    EXPECT_EQ(d.state.toast.text, "Press B again to exit");

    search_for("cats");
    EXPECT_EQ(d.state.videos.front().id, "r1");
    EXPECT_EQ(d.state.search_query, "cats");
    EXPECT_FALSE(d.state.toast.visible());

    search_for("offline");
    EXPECT_EQ(d.state.videos, fallback_videos("offline"));
    EXPECT_EQ(d.state.search_query, "offline");
    EXPECT_EQ(d.state.toast.text, "Offline: showing saved picks");
}

// With the interface in Vietnamese the texts of a search are its own.
TEST(SearchDialog, TextsInTheInterfacesLanguage) {
    Dialog d;
    d.state.settings.language = Language::Vietnamese;
    d.actions.answers["none"] = std::vector<VideoItem>{};
    d.actions.answers["offline"] = std::nullopt;
    for (const char* text : {"none", "offline"}) {
        open_search(d.state);
        d.state.search_text = text;
        d.press({Button::Start});
    }
    EXPECT_EQ(d.state.toast.text, "Ngoại tuyến: đang hiện các video đã lưu");
    EXPECT_EQ(no_videos_text(Language::Vietnamese, "none"), "Không tìm thấy video cho 'none'");
    EXPECT_EQ(no_videos_text(Language::English, "none"), "No videos found for 'none'");
}

// R1 from anywhere in the dialog, with a text typed or none: the recent
// searches, one press away; back on the keyboard the text's suggestions
// have the row again.
TEST(SearchDialog, R1ReachesTheRecentSearchesAtOnce) {
    using B = Button;
    Dialog d;
    open_search(d.state);
    d.press({B::R1});  // none yet: nothing happens
    EXPECT_EQ(d.state.keyboard_focus, KeyboardFocus::Trending);
    d.actions.recent = {"newest", "older"};
    d.state.recent_searches = d.actions.recent;
    d.state.search_text = "cat";
    d.press({B::Down, B::Down, B::R1});
    EXPECT_EQ(d.state.keyboard_focus, KeyboardFocus::Entries);
    EXPECT_EQ(dialog_entries(d.state).kind, DialogEntries::Kind::Recent);
    EXPECT_EQ(dialog_entries(d.state).entries, d.actions.recent);
    d.press({B::Up});
    EXPECT_EQ(d.state.keyboard_focus, KeyboardFocus::Keyboard);
    EXPECT_EQ(dialog_entries(d.state).kind, DialogEntries::Kind::None);
    d.press({B::R1, B::Right, B::A});
    EXPECT_EQ(d.actions.calls.at(1), "fetch [older]");
    EXPECT_EQ(d.state.screen, ScreenMode::Grid);
}

// Every one of 30 recent searches can be reached: the two rows in view
// follow the cursor. Select asks before it clears them all.
TEST(SearchDialog, AllRecentSearchesReachableAndClearedOnRequest) {
    Dialog d;
    // Fills the fake's store too, because remember_search later returns that list to the dialog.
    for (int i = 0; i < 30; ++i) d.actions.recent.push_back("q" + std::to_string(i));
    d.state.recent_searches = d.actions.recent;
    open_search(d.state);
    d.state.keyboard_focus = KeyboardFocus::Keyboard;
    // Row 4 is the last key row, at column 0, so one Down lands on entry 0.
    d.state.keyboard_row = 4;
    d.press({Button::Down});
    ASSERT_EQ(d.state.keyboard_focus, KeyboardFocus::Entries);
    EXPECT_EQ(first_shown_entry(d.state, 30), 0u);
    // Entries lie in rows of three, so nine Downs move from 0 to 27, the start of the last row.
    // The view then begins one row higher, at 24, and shows 24 to 29.
    for (int i = 0; i < 9; ++i) d.press({Button::Down});
    EXPECT_EQ(d.state.entry_cursor, 27u);
    EXPECT_EQ(first_shown_entry(d.state, 30), 24u);  // the last two rows
    // Two Rights go from 27 to 29, the last entry, and A searches it.
    d.press({Button::Right, Button::Right, Button::A});
    EXPECT_EQ(d.actions.calls.back(), "remember [q29]");

    open_search(d.state);
    // The search left its text in the field, and recent searches are listed only while the field
    // is empty.
    d.state.search_text.clear();
    d.press({Button::Select});
    EXPECT_EQ(d.state.toast.text, "Press SELECT again to clear recent searches");
    // The first Select only asks. The count is still 30 because searching q29 again moved it to
    // the front.
    EXPECT_EQ(d.state.recent_searches.size(), 30u);
    d.press({Button::Select});
    EXPECT_EQ(d.actions.calls.back(), "clear searches");
    EXPECT_TRUE(d.state.recent_searches.empty());
    EXPECT_EQ(d.state.toast.text, "Recent searches cleared");
}

// Below the keyboard: the suggestions for the text in the field (two rows
// of three), or with no text the recent searches. Down from the last key
// row reaches them; A searches one, Y copies it into the field, X removes
// a recent search; Start searches the field's text.
TEST(SearchDialog, SuggestionsAndRecentSearchesBelowTheKeyboard) {
    using B = Button;
    using F = KeyboardFocus;
    const std::vector<std::string> six = {"hel", "hello", "help", "helmet", "hello kitty", "helsinki"};
    struct Case {
        std::string text, suggestions_for;
        std::vector<B> buttons;
        F focus;
        std::size_t at;  // the entry, or the key column on row 4
    };
    const Case cases[] = {
        {"hel", "hel", {B::Down}, F::Entries, 2},  // under [SEARCH]
        {"hel", "hel", {B::Down, B::Down, B::Right}, F::Entries, 5},
        {"hel", "hel", {B::Down, B::Down, B::Up, B::Left, B::Left, B::Left}, F::Entries, 0},
        {"hel", "hel", {B::Down, B::Left, B::Up}, F::Keyboard, 1},
        {"hel", "he", {B::Down}, F::Keyboard, 2},     // an older text's suggestions are not shown
        {"", "", {B::Down, B::Down}, F::Entries, 2},  // the recent searches (three)
    };
    for (const auto& c : cases) {
        Dialog d;
        d.actions.recent = {"cats", "dogs", "birds"};
        d.state.recent_searches = d.actions.recent;
        open_search(d.state);
        d.state.keyboard_focus = F::Keyboard;
        d.state.keyboard_row = 4;
        d.state.keyboard_col = 2;
        d.state.search_text = c.text;
        d.state.suggestions = six;
        d.state.suggestions_for = c.suggestions_for;
        for (B b : c.buttons) d.press({b});
        EXPECT_EQ(d.state.keyboard_focus, c.focus) << c.text << " " << c.buttons.size();
        EXPECT_EQ(c.focus == F::Entries ? d.state.entry_cursor : d.state.keyboard_col, c.at) << c.text;
    }

    Dialog d;
    open_search(d.state);
    d.state.keyboard_focus = F::Keyboard;
    d.state.keyboard_row = 4;
    d.state.search_text = "hel";
    d.state.suggestions = six;
    d.state.suggestions_for = "hel";
    d.press({B::Down, B::Right, B::Y});  // "hello" into the field for editing
    EXPECT_EQ(d.state.search_text, "hello");
    EXPECT_EQ(d.state.keyboard_focus, F::Keyboard);
    EXPECT_EQ(d.state.keyboard_row, 4u);
    EXPECT_TRUE(dialog_entries(d.state).entries.empty());  // no suggestions for "hello" yet
    d.state.suggestions_for = "hello";
    d.press({B::Down, B::Down, B::Right, B::A});
    EXPECT_EQ(d.actions.calls, (std::vector<std::string>{"announce Searching 'helsinki'... 125", "fetch [helsinki]",
                                                         "thumbnail u", "remember [helsinki]"}));
    EXPECT_EQ(d.state.screen, ScreenMode::Grid);
    EXPECT_EQ(d.state.search_text, "helsinki");
    EXPECT_EQ(d.state.recent_searches, std::vector<std::string>{"helsinki"});

    // The recent searches: X removes the highlighted one; when none is
    // left the focus goes back to the keys. A failed save says so.
    d.actions.calls.clear();
    d.state.search_text.clear();
    d.actions.recent = d.state.recent_searches = {"cats", "dogs"};
    open_search(d.state);
    d.state.keyboard_focus = F::Keyboard;
    d.state.keyboard_row = 4;
    d.state.keyboard_col = 1;
    d.press({B::Down, B::X});
    EXPECT_EQ(d.state.recent_searches, std::vector<std::string>{"cats"});
    EXPECT_EQ(d.state.entry_cursor, 1u);
    d.press({B::X});  // past the end: the cursor is on the last entry
    EXPECT_TRUE(d.state.recent_searches.empty());
    EXPECT_EQ(d.state.keyboard_focus, F::Keyboard);
    EXPECT_EQ(d.actions.calls, (std::vector<std::string>{"forget [dogs]", "forget [cats]"}));
    d.actions.recent = d.state.recent_searches = {"cats"};
    d.actions.save_error = "cannot write: Read-only file system";
    d.press({B::Down, B::X});
    EXPECT_EQ(d.state.toast.text, "Could not save: card is read-only");
    EXPECT_EQ(d.state.recent_searches, std::vector<std::string>{"cats"});

    // Start searches the field's text from anywhere in the dialog.
    d.actions.calls.clear();
    d.state.search_text = "owls";
    d.press({B::Start});
    EXPECT_EQ(d.actions.calls[1], "fetch [owls]");
    EXPECT_EQ(d.state.screen, ScreenMode::Grid);
}

TEST(SearchDialog, TopicsFollowTheRegion) {
    Dialog d;
    // The topics come from the region in the shared state; settings.region is left alone here.
    d.shared.region->set("VI");
    open_search(d.state);
    // Right moves to topic 1 of that region, and A searches its text without any typing.
    d.press({Button::Right, Button::A});
    EXPECT_EQ(d.actions.calls[1], "fetch [Nhạc trẻ hot]");
    EXPECT_EQ(d.actions.calls.back(), "remember [Nhạc trẻ hot]");
    EXPECT_EQ(d.state.screen, ScreenMode::Grid);
}

TEST(SettingsDialog, CursorRowsAndClosing) {
    Dialog d;
    for (const auto& [region, row] :
         std::vector<std::pair<std::string, std::size_t>>{{"GB", 4}, {"XX", 0}, {"VI", 0}, {"GLOBAL", 7}}) {
        d.state.settings.region = region;
        open_settings(d.state);
        EXPECT_EQ(d.state.settings_cursor, row) << region;
    }
    for (int i = 0; i < 7; ++i) d.press({Button::Down});
    EXPECT_EQ(d.state.settings_cursor, 14u);  // the update check
    for (int i = 0; i < 6; ++i) d.press({Button::Down});
    EXPECT_EQ(d.state.settings_cursor, 19u);  // the segments' last group, the last row
    for (int i = 0; i < 12; ++i) d.press({Button::Up});
    EXPECT_EQ(d.state.settings_cursor, 7u);
    d.state.settings_cursor = 0;
    d.press({Button::Up});
    EXPECT_EQ(d.state.settings_cursor, 0u);
    d.press({Button::Select});
    EXPECT_EQ(d.state.screen, ScreenMode::Grid);
}

TEST(SettingsDialog, UpdateCheckPanelDiscardAndInstall) {
    Dialog d;
    open_settings(d.state);
    d.state.settings_cursor = 14;
    d.press({Button::A});
    EXPECT_EQ(d.state.toast.text, "Check failed: Network error");
    EXPECT_FALSE(d.state.update_info);

    d.actions.update = UpdateInfo{"1.4.4", "1.5.0", "https://u/pkg.zip", true};
    d.press({Button::A});
    EXPECT_EQ(d.state.toast.text, "v1.5.0 available! Press [A] to install.");
    ASSERT_TRUE(d.state.update_info);
    d.press({Button::B});  // discards the panel, keeps the dialog
    EXPECT_FALSE(d.state.update_info);
    EXPECT_EQ(d.state.screen, ScreenMode::Settings);

    d.press({Button::A, Button::Up, Button::Up, Button::Up, Button::Up, Button::Up, Button::Up});  // to a region row
    d.actions.install_ok = false;
    d.press({Button::A});  // with the panel shown, A installs whatever the row
    EXPECT_EQ(d.actions.calls.back(), "install https://u/pkg.zip");
    EXPECT_EQ(d.state.toast.text, "Update failed: Download too small");
    EXPECT_TRUE(d.state.running);

    d.press({Button::Down, Button::Down, Button::Down, Button::Down, Button::Down, Button::Down, Button::A});
    d.actions.install_ok = true;
    d.press({Button::A});
    EXPECT_FALSE(d.state.running);
    EXPECT_EQ(d.actions.calls.back(), "announce Update installed! Restarting Mirabel... 180");
    EXPECT_EQ(d.machine.slept, std::chrono::milliseconds(1500));  // the message stays up before the restart
}

// The downloads' limit row: Right and A step up, Left steps down, round
// the offered limits; each step is saved beside the region and handed to
// the download thread; a failed save changes nothing.
TEST(SettingsDialog, DownloadLimitRowStepsThroughTheLimits) {
    Dialog d;
    d.state.settings.region = "GB";
    open_settings(d.state);
    // Row 8 is the limit row, just below the regions. The limit starts at 0, meaning off.
    d.state.settings_cursor = 8;
    d.press({Button::Right});
    EXPECT_EQ(d.state.settings.download_limit_gb, 2u);
    EXPECT_EQ(d.state.toast.text, "Download limit (all downloads): 2 GB");
    // Three steps go 4, 8, 16; the next A wraps to off, and Left from off wraps back to 16.
    d.press({Button::A, Button::A, Button::A});
    EXPECT_EQ(d.state.settings.download_limit_gb, 16u);
    d.press({Button::A});
    EXPECT_EQ(d.state.toast.text, "Download limit (all downloads): off");
    d.press({Button::Left});
    EXPECT_EQ(d.state.settings.download_limit_gb, 16u);
    // Six steps, two calls each: the save comes first and the download thread is told after it.
    // Off is handed over as "limit 0", though the save line leaves it out.
    const std::vector<std::string> want = {"save GB limit 2", "limit 2", "save GB limit 4",  "limit 4",
                                           "save GB limit 8", "limit 8", "save GB limit 16", "limit 16",
                                           "save GB",         "limit 0", "save GB limit 16", "limit 16"};
    EXPECT_EQ(d.actions.calls, want);
    d.actions.save_error = "File: cannot write ./settings.json: No space left on device";
    // Left would give 8. The value must stay at 16 when the save is refused, so that the dialog
    // never shows a limit that was not stored.
    d.press({Button::Left});
    EXPECT_EQ(d.state.settings.download_limit_gb, 16u);
    EXPECT_EQ(d.state.toast.text, "Could not save: card full");
    d.state.settings_cursor = 3;  // Left and Right mean nothing on a region row
    d.press({Button::Right});
    EXPECT_EQ(d.state.screen, ScreenMode::Settings);
    EXPECT_EQ(d.state.settings.download_limit_gb, 16u);
}

// The player's rows: each step saved beside the region and handed to the
// player's requests and pipelines; the values go round; a failed save
// changes nothing.
TEST(SettingsDialog, QualitySpeedAndCaptionsRows) {
    Dialog d;
    d.state.settings.region = "GB";
    open_settings(d.state);
    const struct {
        std::size_t row;
        std::vector<Button> buttons;
        const char* toast;
        const char* saved;
    } cases[] = {
        {9, {Button::Right}, "Quality: 144p", "save GB 144p"},
        {9, {Button::Left, Button::Left}, "Quality: 1080p", "save GB 1080p"},
        {9, {Button::Left, Button::A}, "Quality: 1080p", "save GB 1080p"},
        {10, {Button::Right}, "Speed: 1.25x", "save GB 1080p speed 125"},
        {10, {Button::Left, Button::Left}, "Speed: 0.75x", "save GB 1080p speed 75"},
        {10, {Button::Left, Button::Left}, "Speed: 2x", "save GB 1080p speed 200"},
        // Caption languages named in their own language.
        {11, {Button::Right, Button::Right}, "Captions: Tiếng Việt", "save GB 1080p speed 200 cc vi"},
        {11, {Button::Right}, "Captions: Español", "save GB 1080p speed 200 cc es"},
        {11, {Button::Left, Button::Left, Button::Left}, "Captions: off", "save GB 1080p speed 200"},
        // The interface's language: either key takes the other, said in it.
        {12, {Button::Right}, "Ngôn ngữ: Tiếng Việt", "save GB 1080p speed 200 vi"},
        {12, {Button::Left}, "Language: English", "save GB 1080p speed 200"},
    };
    for (const auto& c : cases) {
        d.state.settings_cursor = c.row;
        for (Button b : c.buttons) d.press({b});
        EXPECT_EQ(d.state.toast.text, c.toast);
        EXPECT_EQ(d.actions.calls.back(), c.saved);
    }
    const PlayerSettings handed = d.shared.player->get();
    EXPECT_EQ(handed.quality, "1080p");
    EXPECT_EQ(handed.speed_percent, 200u);
    EXPECT_EQ(handed.captions, "off");
    d.actions.save_error = "File: cannot write ./settings.json: No space left on device";
    d.state.settings_cursor = 10;
    d.press({Button::Right});
    EXPECT_EQ(d.state.settings.speed_percent, 200u);
    EXPECT_EQ(d.shared.player->get().speed_percent, 200u);
    EXPECT_EQ(d.state.toast.text, "Could not save: card full");
    // A language the file held but the dialog does not list: the list's
    // first after "off".
    d.actions.save_error.reset();
    d.state.settings.captions = "fi";
    d.state.settings_cursor = 11;
    d.press({Button::Right});
    EXPECT_EQ(d.state.settings.captions, "off");
}

// Below the update check, a row per group of sponsor segments: Left and
// Right (and A) step through Skip, Show and Off, saved and handed to the
// player; the rows scroll into view and the last one stops the cursor.
TEST(SettingsDialog, SponsorSegmentRows) {
    Dialog d;
    d.state.settings.region = "GB";
    open_settings(d.state);
    d.state.settings_cursor = 14;  // the update check
    d.press({Button::Down});
    EXPECT_EQ(d.state.settings_cursor, 15u);
    const struct {
        std::vector<Button> buttons;
        const char* toast;
    } cases[] = {
        {{Button::Right}, "Sponsors: Show"},
        {{Button::A, Button::A}, "Sponsors: Skip"},
        {{Button::Left}, "Sponsors: Off"},
        {{Button::Down, Button::Left}, "Self-promotion: Skip"},
        {{Button::Down, Button::Down, Button::Right}, "Intros / outros: Off"},
        {{Button::Down, Button::Down, Button::Right}, "Off-topic music: Off"},
    };
    for (const auto& c : cases) {
        for (Button b : c.buttons) d.press({b});
        EXPECT_EQ(d.state.toast.text, c.toast);
    }
    EXPECT_EQ(d.state.settings_cursor, 19u);  // the last row
    using A = SegmentAction;
    const std::array<SegmentAction, kSegmentGroups.size()> want = {A::Off, A::Skip, A::Show, A::Off, A::Off};
    EXPECT_EQ(d.state.settings.segments.actions, want);
    EXPECT_EQ(d.shared.player->get().segments.actions, want);
    EXPECT_EQ(d.shared.player->get().segments.asked(), (std::vector<std::string>{"selfpromo", "interaction"}));
    // The rows past the update check push the first ones out of view.
    Framebuffer fb = Framebuffer::in_memory(1024, 768);
    TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
    Painter painter(text);
    const auto picture = [&](std::size_t cursor) {
        d.state.settings_cursor = cursor;
        fill_rect(text.canvas(), 0, 0, 1024, 768, 0xFF000000u);
        draw_settings_dialog(painter, d.state);
        return fb.pixels;
    };
    const auto at_update = picture(14);
    EXPECT_NE(picture(15), at_update);
    EXPECT_NE(picture(19), picture(15));
}

// The Details screen's buttons: it opens with the card's fields and the
// answer fills them in; Right picks the description's times in turn
// (Left back to the channel), A plays from one or opens the channel.
TEST(DetailsScreen, OpensFromTheCardPicksTimesAndPlays) {
    using B = Button;
    Dialog d;
    WatchDetails answer;
    answer.title = "Full title";
    answer.date = "12 Oct 2021";
    answer.likes = "561k";
    answer.description = "0:30 start\n1:02:03 later https://kgs.link/x";
    answer.comments_message = "Comments are turned off. Learn more";
    d.actions.details = answer;
    const VideoItem card{
        "xaQJbozY_Is", "Card title", "Kurzgesagt", "14M views", "12:00", "", "UCsXVk37bltHxD1rDPwtNM8Q"};
    open_details(d.ctx, card);
    ASSERT_EQ(d.state.screen, ScreenMode::Details);
    EXPECT_EQ(d.state.details.info.title, "Full title");
    EXPECT_EQ(d.state.details.info.channel, "Kurzgesagt");  // kept from the card
    EXPECT_EQ(d.state.details.info.views, "14M views");
    EXPECT_EQ(d.state.details.info.likes, "561k");
    EXPECT_EQ(d.state.details.note, "");
    d.press({B::Right, B::Right, B::Right, B::A});  // the second (and last) time
    d.press({B::Left, B::Left, B::Left, B::Right, B::A});
    d.press({B::Left, B::A});  // the channel
    EXPECT_EQ(d.actions.calls,
              (std::vector<std::string>{"announce Loading… 125", "details xaQJbozY_Is",
                                        "play xaQJbozY_Is 3723 Playing from 1:02:03",
                                        "play xaQJbozY_Is 30 Playing from 00:30", "announce Loading Kurzgesagt... 125",
                                        "channel UCsXVk37bltHxD1rDPwtNM8Q Kurzgesagt"}));
    EXPECT_EQ(d.state.screen, ScreenMode::Grid);
    // Comments turned off say so, without asking.
    open_details(d.ctx, card);
    d.actions.calls.clear();
    d.press({B::Y});
    EXPECT_EQ(d.state.details.comments_note, "Comments are turned off. Learn more");
    EXPECT_TRUE(d.actions.calls.empty());
    d.press({B::B});
    EXPECT_EQ(d.state.screen, ScreenMode::Grid);
    // No answer: what the card holds stays, and the screen says so.
    d.actions.details.reset();
    open_details(d.ctx, card);
    EXPECT_EQ(d.state.details.info.title, "Card title");
    EXPECT_EQ(d.state.details.note, "The details could not be loaded");
    // A player answer resolved ahead gives the description at once.
    auto kept = std::make_shared<PlayerAnswer>();
    kept->details.title = "Kept title";
    kept->details.description = "0:10 from the player answer";
    d.actions.kept = kept;
    open_details(d.ctx, card);
    EXPECT_EQ(d.state.details.info.title, "Kept title");
    EXPECT_EQ(d.state.details.info.description, "0:10 from the player answer");
    EXPECT_EQ(d.state.details.info.channel, "Kurzgesagt");
}

// From the player's menu: the Details over the paused picture take the
// keys until B (the video stays paused), a time of the description (the
// player seeks there; nothing new is played), or the channel (the player
// is left for it).
TEST(DetailsScreen, OverThePlayersPausedPictureUntilB) {
    using B = Button;
    using K = DetailsEnd::Kind;
    struct Case {
        std::vector<Button> keys;
        K end;
        std::uint32_t seconds;
        ScreenMode screen;
    };
    const Case cases[] = {
        {{B::Down, B::B}, K::Back, 0, ScreenMode::Grid},
        {{B::Right, B::Right, B::A}, K::PlayFrom, 3723, ScreenMode::Grid},
        {{B::A}, K::Leave, 0, ScreenMode::Grid},
    };
    for (const Case& c : cases) {
        Dialog d;
        WatchDetails answer;
        answer.description = "0:30 start\n1:02:03 later";
        d.actions.details = answer;
        const ButtonSender sender = d.input.sender();
        d.machine.sender = &sender;
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            d.machine.press_at(std::chrono::milliseconds(100 * (i + 1)), c.keys[i]);
        const VideoItem card{"xaQJbozY_Is", "Card title", "Kurzgesagt", "", "12:00", "", "UCsXVk37bltHxD1rDPwtNM8Q"};
        const std::vector<std::uint32_t> picture(4, 0xFF123456u);
        const DetailsEnd end = show_details_over_player(d.ctx, card, picture);
        EXPECT_EQ(end.kind, c.end) << c.keys.size();
        EXPECT_EQ(end.seconds, c.seconds);
        EXPECT_EQ(d.state.screen, c.screen);
        EXPECT_FALSE(d.state.details.picture);  // the grid's own backdrop from here on
        for (const auto& call : d.actions.calls) EXPECT_NE(call.rfind("play ", 0), 0u) << call;
        if (c.end == K::Leave) {
            EXPECT_EQ(d.actions.calls.back(), "channel UCsXVk37bltHxD1rDPwtNM8Q Kurzgesagt");
        }
    }
}

// Comments: the first page, a thread's replies (B back), the other sort,
// the next page at the list's end.
TEST(DetailsScreen, CommentsRepliesSortAndPaging) {
    using B = Button;
    Dialog d;
    WatchDetails answer;
    answer.comments_token = "FIRST";
    d.actions.details = answer;
    const auto comment = [](std::string id, std::string replies) {
        Comment c;
        c.id = std::move(id);
        c.replies_token = std::move(replies);
        return c;
    };
    CommentPage first;
    first.comments = {comment("a", ""), comment("p", "R")};
    first.comments[1].pinned = true;
    first.next_token = "NEXT";
    first.sorts = {{"Top", "FIRST", true}, {"Newest", "NEW", false}};
    CommentPage replies;
    replies.comments = {comment("r1", ""), comment("r2", "")};
    CommentPage next;
    next.comments = {comment("b", "")};
    CommentPage newest;
    newest.comments = {comment("n", "")};
    d.actions.pages = {{"FIRST", first}, {"R", replies}, {"NEXT", next}, {"NEW", newest}};
    open_details(d.ctx, VideoItem{"v", "t", "a", "", "", ""});
    d.press({B::Y});
    ASSERT_EQ(test::ids(d.state.details.comments.comments), (std::vector<std::string>{"p", "a"}));  // pinned first
    d.press({B::A});
    ASSERT_TRUE(d.state.details.in_replies);
    EXPECT_EQ(test::ids(d.state.details.replies.comments), (std::vector<std::string>{"r1", "r2"}));
    d.press({B::B});
    EXPECT_FALSE(d.state.details.in_replies);
    EXPECT_EQ(d.state.screen, ScreenMode::Details);
    d.press({B::Down, B::Down});
    EXPECT_EQ(test::ids(d.state.details.comments.comments), (std::vector<std::string>{"p", "a", "b"}));
    EXPECT_EQ(d.state.details.comment_cursor, 2u);
    d.press({B::X});
    EXPECT_EQ(test::ids(d.state.details.comments.comments), std::vector<std::string>{"n"});
    EXPECT_EQ(d.state.details.comments.sorts.at(1).selected, true) << "Newest shown";
    std::vector<std::string> asked;
    for (const auto& call : d.actions.calls) {
        if (call.starts_with("comments ")) asked.push_back(call.substr(9));
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"FIRST", "R", "NEXT", "NEW"}));
}

// The Phone remote row: Right turns it on (listening, a code shown, kept
// in the settings); the code is new each time the row is lit and gone once
// it is left; Right again turns it off.
class NoPhoneActions final : public RemoteActions {
public:
    Result<std::vector<VideoItem>> search(const std::string&) override { return Error{"none"}; }
    Result<std::vector<std::string>> suggest(const std::string&) override { return Error{"none"}; }
    Status play(const VideoItem&, PlayHow, std::uint32_t) override { return {}; }
    Status play_playlist(const std::string&, PlayHow) override { return {}; }
    Status edit_queue(const QueueEdit&) override { return {}; }
    bool command(const PlayerCommand&) override { return true; }
};

TEST(SettingsDialog, ThePhoneRemoteRowShowsANewCodeEachTimeItIsLit) {
    Dialog d;
    test::TempDir dir;
    NoPhoneActions actions;
    PhoneRemote remote(dir.path(), actions);
    d.services.remote = &remote;
    open_settings(d.state);
    d.state.settings_cursor = 13;
    // Started on the test's own address: the handheld's may not exist here.
    ASSERT_TRUE(remote.start("127.0.0.1"));
    d.state.remote_address = remote.address();
    d.state.settings.phone_remote = true;
    d.press({Button::Down, Button::Up});
    const std::string first = d.state.remote_code;
    EXPECT_EQ(first.size(), 6u);
    d.press({Button::Up});
    EXPECT_EQ(d.state.remote_code, "");
    d.press({Button::Down});
    EXPECT_EQ(d.state.remote_code.size(), 6u);
    EXPECT_NE(d.state.remote_code, first);
    d.press({Button::Right});
    EXPECT_FALSE(remote.running());
    EXPECT_FALSE(d.state.settings.phone_remote);
    EXPECT_EQ(d.state.remote_code, "");
    EXPECT_EQ(d.state.toast.text, "Phone remote: Off");
}

}  // namespace
}  // namespace mirabel
