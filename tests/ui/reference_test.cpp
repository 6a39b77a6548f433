// Whole screens against reference pictures made by the program itself
// (ui/reference_pictures.hpp).
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/revision.hpp"
#include "framebuffer/framebuffer.hpp"
#include "test_util.hpp"
#include "ui/playlists_tab.hpp"
#include "ui/reference_pictures.hpp"
#include "ui/screens.hpp"
#include "ui/search_screen.hpp"
#include "youtube/categories.hpp"

namespace mirabel {
namespace {

using test::FixedStatus;

AppState sample_state(ScreenMode mode) {
    AppState state;
    state.settings.region = "VI";
    state.videos = fallback_videos("");
    for (auto& v : state.videos) v.thumbnail_url = "";  // placeholders, no fetches
    state.selected = 4;
    state.category = 2;
    state.screen = mode;
    state.search_text = "trimui brick";
    state.toast.set("Added to Favorites", 30);
    return state;
}

// The whole screen of `state` at w x h against its reference picture.
void draw(unsigned w, unsigned h, const AppState& state, const char* name) {
    Framebuffer fb = Framebuffer::in_memory(w, h);
    TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
    SharedState shared;
    shared.region->set("VI");
    FixedStatus status;
    draw_screen(text, state, shared, status, Clock::now());
    test::check_against_reference(fb, name);
}

// The Details opened from the player's menu draw over its paused picture
// (dimmed under the box as the grid is): no grid and no status bar.
TEST(ReferenceScreens, DetailsOverThePlayersPicture) {
    for (const auto& [w, h] : {std::pair{1280u, 720u}, std::pair{1024u, 768u}}) {
        const auto corners = [w = w, h = h](bool over_picture) {
            AppState state = sample_state(ScreenMode::Details);
            state.toast.clear();
            state.details.info.title = "A title";
            const std::vector<std::uint32_t> picture(w * h, 0xFF123456u);
            if (over_picture) state.details.picture = &picture;
            Framebuffer fb = Framebuffer::in_memory(w, h);
            TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
            SharedState shared;
            FixedStatus status;
            draw_screen(text, state, shared, status, Clock::now());
            const Canvas c = canvas_of(fb);
            return std::pair{c.pixels[0], c.pixels[w * h - 1]};
        };
        const auto over = corners(true);
        const auto grid = corners(false);
        EXPECT_EQ(over.first, over.second);  // the picture alone where the status bar would be
        EXPECT_NE(over.first, grid.first);
        EXPECT_NE(over.second, grid.second);
    }
}

TEST(ReferenceScreens, GridSearchAndSettings) {
    const std::tuple<unsigned, unsigned, ScreenMode, const char*> cases[] = {
        {1280, 720, ScreenMode::Grid, "grid_1280x720.png"},
        {1024, 768, ScreenMode::Grid, "grid_1024x768.png"},
        {1280, 720, ScreenMode::Search, "search_1280x720.png"},
        {1280, 720, ScreenMode::CardMenu, "card_menu_1280x720.png"},
        {1024, 768, ScreenMode::CardMenu, "card_menu_1024x768.png"},
        // The settings dialog shows the release, so each release has its own.
        {1024, 768, ScreenMode::Settings,
         kRevision == Revision::R143 ? "settings_1024x768_v1.4.3.png" : "settings_1024x768_v1.4.4.png"},
    };
    for (const auto& [w, h, mode, name] : cases) {
        Framebuffer fb = Framebuffer::in_memory(w, h);
        TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
        SharedState shared;
        shared.region->set("VI");
        FixedStatus status;
        draw_screen(text, sample_state(mode), shared, status, Clock::now());
        if (mode == ScreenMode::Settings) {
            // The footer's build name differs between the builds that run
            // this test (desktop, arm64, armv7): covered.
            for (unsigned y = 671; y < 696; ++y) {
                for (unsigned x = 600; x < 812; ++x) fb.pixels[y * w + x] = 0xFF000000u;
            }
        }
        test::check_against_reference(fb, name);
    }
}

// The Phone remote row lit while it listens: the address's QR code, the
// address and the pairing code over the regions.
TEST(ReferenceScreens, PhoneRemotePanel) {
    AppState state = sample_state(ScreenMode::Settings);
    state.toast.clear();
    state.settings.phone_remote = true;
    state.settings_cursor = 13;
    state.remote_address = "http://192.168.1.23:8990/";
    state.remote_code = "482916";
    state.phone_connected = true;
    Framebuffer fb = Framebuffer::in_memory(1280, 720);
    TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
    SharedState shared;
    FixedStatus status;
    draw_screen(text, state, shared, status, Clock::now());
    // The footer's build name, as above.
    for (unsigned y = 646; y < 672; ++y) {
        for (unsigned x = 728; x < 1000; ++x) fb.pixels[y * 1280 + x] = 0xFF000000u;
    }
    test::check_against_reference(fb, kRevision == Revision::R143 ? "settings_phone_remote_1280x720_v1.4.3.png"
                                                                  : "settings_phone_remote_1280x720_v1.4.4.png");
}

// The Subscriptions tab (feed entries have no duration) keeps its pill in
// view on both screens.
TEST(ReferenceScreens, SubscriptionsTab) {
    for (const auto& [w, h, name] : {std::tuple{1280u, 720u, "subscriptions_1280x720.png"},
                                     std::tuple{1024u, 768u, "subscriptions_1024x768.png"}}) {
        AppState state = sample_state(ScreenMode::Grid);
        state.category = kSubscriptionsCategory;
        for (auto& v : state.videos) v.duration.clear();
        state.toast.set("1 of 12 channels could not be refreshed", 30);
        draw(w, h, state, name);
    }
}

// Empty tabs say what they hold and how to fill them; a search that found
// no videos says so in the grid's place, under its query; on the
// Brick's narrower title bar the pills out of view are marked by arrows.
TEST(ReferenceScreens, EmptyTabsAndASearchWithNoVideos) {
    AppState empty = sample_state(ScreenMode::Grid);
    empty.videos.clear();
    empty.selected = 0;
    empty.toast.clear();
    empty.category = kDownloadsCategory;
    empty.empty_text = "Nothing downloaded yet. Press START on a video and choose Download.";
    draw(1024, 768, empty, "empty_downloads_1024x768.png");
    empty.category = kFavoritesCategory;
    empty.empty_text = "No favourites yet. Press Y on a video to keep it here.";
    draw(1280, 720, empty, "empty_favorites_1280x720.png");

    // A search that found nothing: the grid's place says so, the query
    // stays named in the status bar.
    AppState none = sample_state(ScreenMode::Grid);
    none.videos.clear();
    none.selected = 0;
    none.toast.clear();
    none.search_query = "zzqx vbnm";
    none.empty_text = no_videos_text(Language::English, "zzqx vbnm");
    draw(1024, 768, none, "no_results_1024x768.png");
    draw(1280, 720, none, "no_results_1280x720.png");
}

// A sentence in the toast: two lines above the status bar, on both screens.
TEST(ReferenceScreens, TwoLineToast) {
    for (const auto& [w, h, name] : {std::tuple{1280u, 720u, "toast_two_lines_1280x720.png"},
                                     std::tuple{1024u, 768u, "toast_two_lines_1024x768.png"}}) {
        AppState state = sample_state(ScreenMode::Grid);
        state.toast.set(
            "The playlist could not be saved because the memory card is full. Free some room on the card by "
            "deleting a download, then try to save it again",
            30);
        draw(w, h, state, name);
    }
}

// An offline start: the built-in picks, their thumbnails failed (the
// placeholder without "Loading"), and the toast that says so.
TEST(ReferenceScreens, OfflineGrid) {
    for (const auto& [w, h, name] :
         {std::tuple{1280u, 720u, "offline_grid_1280x720.png"}, std::tuple{1024u, 768u, "offline_grid_1024x768.png"}}) {
        AppState state = sample_state(ScreenMode::Grid);
        state.videos = fallback_videos("");
        state.category = kLatestCategory;
        state.selected = 0;
        state.toast.set("Offline: showing saved picks", 30);
        Framebuffer fb = Framebuffer::in_memory(w, h);
        TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
        SharedState shared;
        shared.region->set("VI");
        shared.thumbnail_backoff->with([&](RetryBackoff& b) {
            for (const auto& v : state.videos) b.failed(v.thumbnail_url, Clock::now());
        });
        FixedStatus status;
        draw_screen(text, state, shared, status, Clock::now());
        test::check_against_reference(fb, name);
    }
}

// A search's results with playlists among the videos: each playlist's card
// has the stack behind its thumbnail and its count after a list mark; a
// playlist opened from its card says so in the status bar.
TEST(ReferenceScreens, PlaylistCardsInASearch) {
    AppState state = sample_state(ScreenMode::Grid);
    state.toast.clear();
    state.search_query = "test";
    state.selected = 1;
    for (const std::size_t i : {1u, 3u}) {
        VideoItem& v = state.videos[i];
        v.id = "PLAD454F0807B6CB80";
        v.title = i == 1 ? "Tests du grenier" : "Blind Test & Tournois, a playlist with a long name";
        v.author = "Joueur Du Grenier";
        v.views = "Playlist";
        v.duration = i == 1 ? "102 videos" : "30 videos";
        v.kind = VideoItem::Kind::Playlist;
    }
    draw(1280, 720, state, "playlist_cards_1280x720.png");
    OpenedList opened{OpenedList::Kind::Playlist, "", "Tests du grenier", "T2", {}, 0};
    opened.playlist_id = "PLAD454F0807B6CB80";
    state.opened.push_back(opened);
    draw(1024, 768, state, "playlist_cards_1024x768.png");
}

// The Playlists tab: the Queue row, Watch later, a playlist of the user's
// and a saved YouTube playlist, each with its count, on both screens; on the
// Brick, the menu of the user's playlist, and the name dialog of a new
// playlist.
TEST(ReferenceScreens, PlaylistsTabAndNewPlaylist) {
    AppState state = sample_state(ScreenMode::Grid);
    state.toast.clear();
    const std::vector<VideoItem> some = state.videos;
    std::vector<UserPlaylist> playlists = with_watch_later({});
    playlists[0].videos = {some[0], some[1]};
    playlists.push_back({"Road trip", std::vector<VideoItem>(some.begin(), some.begin() + 12), "", ""});
    playlists.push_back({"Tests du grenier", {}, "PLAD454F0807B6CB80", "Joueur Du Grenier"});
    state.videos = playlists_tab_cards({some[2], some[3], some[4]}, playlists, "");
    for (auto& v : state.videos) v.thumbnail_url = "";  // placeholders, no fetches
    state.category = kPlaylistsCategory;
    state.selected = 2;
    draw(1280, 720, state, "playlists_tab_1280x720.png");
    draw(1024, 768, state, "playlists_tab_1024x768.png");
    state.screen = ScreenMode::CardMenu;
    draw(1024, 768, state, "playlists_tab_menu_1024x768.png");
    state.screen = ScreenMode::Naming;
    state.naming.purpose = NamingState::Purpose::NewPlaylist;
    state.naming.video = some[0];
    state.naming.text = "road trip 2";
    state.naming.row = 2;
    state.naming.col = 3;
    draw(1024, 768, state, "new_playlist_1024x768.png");
}

// The Downloads tab: each card says its download's state where the views
// go, a running one how far in MB and at what rate, with the progress bar.
TEST(ReferenceScreens, DownloadProgressCards) {
    AppState state = sample_state(ScreenMode::Grid);
    state.toast.clear();
    state.videos.resize(3);
    state.selected = 0;
    state.category = kDownloadsCategory;
    using S = DownloadEntry::State;
    state.download_marks[state.videos[0].id] =
        DownloadMark{436, false, S::Downloading, "downloading 43 % • 1.4 of 3.3 MB • 240 KB/s", 3'300'000, 0};
    state.download_marks[state.videos[1].id] = DownloadMark{120, false, S::Paused, "paused: card full", 0, 0};
    state.download_marks[state.videos[2].id] = DownloadMark{1000, true, S::Done, "done", 0, 0};
    draw(1280, 720, state, "downloads_progress_1280x720.png");
}

// Manage subscriptions on the Brick's screen: more channels than rows, the
// rows in view follow the cursor; each says its newest upload's age.
TEST(ReferenceScreens, ManageSubscriptionsList) {
    AppState state = sample_state(ScreenMode::Subscriptions);
    state.toast.set("Unsubscribed from Retro Dodo", 30);
    state.category = kSubscriptionsCategory;
    const char* names[] = {"Retro Handhelds",  "RetroGameCorps",
                           "Russ Crandall",    "Slopes Game Room",
                           "TechDweeb",        "Kurzgesagt – In a Nutshell",
                           "Cirque du Soleil", "Veritasium",
                           "Tom Scott",        "Mark Rober",
                           "Đen Vâu Official", "Lofi Girl",
                           "Digital Foundry",  "Nintendo",
                           "Kênh Du Lịch",     "Modern Vintage Gamer",
                           "Linus Tech Tips",  "NASA",
                           "HikakinTV",        "Ted-Ed"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        state.manage_rows.push_back(
            {Channel{"UC" + std::to_string(i), names[i]},
             i % 4 == 3 ? "no uploads seen yet" : "newest upload " + std::to_string(i + 2) + " days ago"});
    }
    state.manage_cursor = 15;
    draw(1024, 768, state, "manage_subscriptions_1024x768.png");
}

// The search dialog's row under the keyboard (suggestions with one lit; the
// recent searches of an empty field) and the History tab, whose cards show
// how much of each video was watched: a quarter, half, all, a moment.
TEST(ReferenceScreens, SuggestionsRecentSearchesAndWatchedBars) {
    AppState suggesting = sample_state(ScreenMode::Search);
    suggesting.search_text = "hello";
    suggesting.suggestions_for = "hello";
    suggesting.suggestions = {"hello",       "hello kitty",  "hello neighbor fredbear and the very long title",
                              "hello adele", "hello google", "hello song for kıds"};
    suggesting.keyboard_focus = KeyboardFocus::Entries;
    suggesting.entry_cursor = 1;
    AppState recent = sample_state(ScreenMode::Search);
    recent.search_text.clear();
    recent.recent_searches = {"cats", "Nhạc trẻ hot", "trimui brick"};
    recent.keyboard_focus = KeyboardFocus::Keyboard;
    recent.keyboard_row = 4;
    recent.keyboard_col = 2;
    AppState history = sample_state(ScreenMode::Grid);
    history.category = kHistoryCategory;
    history.toast.clear();
    history.selected = 0;
    const std::uint32_t parts[][2] = {{60, 240}, {150, 300}, {614, 614}, {5, 3600}};
    for (std::size_t i = 0; i < 4; ++i) history.watched[history.videos[i].id] = {parts[i][0], parts[i][1]};
    for (const auto& [w, h] : {std::pair{1280u, 720u}, std::pair{1024u, 768u}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h) + ".png";
        draw(w, h, suggesting, ("search_suggestions_" + size).c_str());
        draw(w, h, history, ("history_" + size).c_str());
    }
    draw(1280, 720, recent, "search_recent_1280x720.png");
}

// The search dialog's filter row (the cursor on it, three parts set) and the
// results of a filtered search named with their filters.
TEST(ReferenceScreens, SearchFilterRowAndFilteredResults) {
    AppState filtering = sample_state(ScreenMode::Search);
    filtering.keyboard_focus = KeyboardFocus::Filters;
    filtering.filter_cursor = 2;
    filtering.search_filter = {SearchKind::Videos, UploadDate::ThisWeek, SearchLength::Under4, SearchSort::Relevance};
    AppState results = sample_state(ScreenMode::Grid);
    results.search_query = "trimui brick";
    results.results_filter = filtering.search_filter;
    for (const auto& [w, h] : {std::pair{1280u, 720u}, std::pair{1024u, 768u}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h) + ".png";
        draw(w, h, filtering, ("search_filters_" + size).c_str());
        draw(w, h, results, ("search_filtered_results_" + size).c_str());
    }
}

// The Details screen: a long description (wrapped, a time picked, links)
// and the comments with a pinned one, on both screens.
AppState details_state() {
    AppState state = sample_state(ScreenMode::Details);
    state.toast.clear();
    DetailsState& d = state.details;
    d.video = state.videos[4];
    d.info.title =
        "What Dinosaurs ACTUALLY Looked Like? A very long title that wraps onto a second line of the "
        "screen, in Tiếng Việt too";
    d.info.channel = "Kurzgesagt – In a Nutshell";
    d.info.channel_id = "UCsXVk37bltHxD1rDPwtNM8Q";
    d.info.views = "14,640,401 views";
    d.info.date = "12 Oct 2021";
    d.info.likes = "561k";
    std::string text =
        "The 12,022 Calendar is sold out check out more scienc-y products created with love here: "
        "https://kgs.link/shop-151\n\nChapters:\n0:00 Intro\n1:02 What we know\n12:45 Feathers everywhere\n"
        "1:02:03 The end\n\n";
    for (int i = 0; i < 24; ++i) {
        text +=
            "The past is a vast and mysterious land that begins at the big bang and ends in the present, "
            "expanding with each passing moment. Đây là một đoạn văn dài. ";
    }
    d.info.description = text + "\nSources: https://sites.google.com/view/sources";
    d.pick = 2;
    return state;
}

TEST(ReferenceScreens, DetailsAndComments) {
    AppState about = details_state();
    AppState comments = details_state();
    DetailsState& d = comments.details;
    d.comments_tab = true;
    d.comments_asked = true;
    Comment pinned{"c1",
                   "@kurzgesagt",
                   "UCsXVk37bltHxD1rDPwtNM8Q",
                   "The 12,022 Calendar is sold out check out more scienc-y products created with love here: "
                   "https://kgs.link/shop-151",
                   "4 years ago (edited)",
                   "9.8k",
                   "322",
                   "T",
                   true,
                   true};
    Comment plain{"c2",
                  "@MoreConsole",
                  "",
                  "\"Time marches on without any concern for our feelings\"\n\nexistential "
                  "crisis averted, the next line is long enough to wrap at least once on the smaller screen of the "
                  "two handhelds and then some more words follow",
                  "4 years ago",
                  "22k",
                  "132",
                  "T2",
                  false,
                  false};
    Comment short_one{"c3", "@hellobro7979", "", "1:37 vsauce theme begins", "1 year ago", "61", "", "", false, false};
    d.comments.comments = {pinned, plain, short_one, plain, short_one};
    d.comments.count = "21,056 Comments";
    d.comments.sorts = {{"Top", "a", true}, {"Newest", "b", false}};
    d.comment_cursor = 1;
    for (const auto& [w, h] : {std::pair{1280u, 720u}, std::pair{1024u, 768u}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h) + ".png";
        draw(w, h, about, ("details_" + size).c_str());
        draw(w, h, comments, ("details_comments_" + size).c_str());
    }
    // The drawing keeps the description's lines for the buttons.
    EXPECT_GT(about.details.layout.line_starts.size(), about.details.layout.in_view);
}

}  // namespace
}  // namespace mirabel
