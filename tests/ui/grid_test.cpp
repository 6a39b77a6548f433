#include <gtest/gtest.h>

#include "framebuffer/framebuffer.hpp"
#include "graphics/painter.hpp"
#include "graphics/toast.hpp"
#include "ui/banner.hpp"
#include "ui/reference_pictures.hpp"
#include "ui/screens.hpp"
#include "ui/search_screen.hpp"

namespace mirabel {
namespace {

using test::FixedStatus;

struct Screen {
    Screen(unsigned w, unsigned h)
        : fb(Framebuffer::in_memory(w, h)), text(*Font::load(embedded_font_bytes(), nullptr), fb) {
        for (int i = 0; i < 7; ++i) {
            const std::string id = "vid" + std::to_string(i);
            state.videos.push_back({id, "A title that is long enough to need two lines of text on a card", "Channel",
                                    "1K views", "12:36", "http://127.0.0.1:1/none/" + id});
        }
        state.settings.region = "VI";
        shared.region->set("VI");
    }
    std::uint32_t at(int x, int y) const { return fb.pixels[static_cast<std::size_t>(y) * fb.width + x]; }
    void draw() { draw_screen(text, state, shared, status, Clock::now()); }
    Framebuffer fb;
    TextRenderer text;
    AppState state;
    SharedState shared;
    FixedStatus status{94};
};

TEST(GridLayout, CardsOnBothScreens) {
    const auto hd = grid_layout(1280, 720);
    EXPECT_EQ(hd.card_w, 380);
    EXPECT_EQ(hd.card_h, 288);
    EXPECT_EQ(hd.thumb_w, 368);
    EXPECT_EQ(hd.thumb_h, 213);
    EXPECT_EQ((std::vector<int>{hd.card_x(0), hd.card_x(1), hd.card_x(2), hd.card_y(0), hd.card_y(3)}),
              (std::vector<int>{44, 450, 856, 78, 378}));
    const auto brick = grid_layout(1024, 768);
    EXPECT_EQ(brick.card_w, 313);
    EXPECT_EQ(brick.card_h, 251);
    EXPECT_EQ((std::vector<int>{brick.card_x(0), brick.card_x(1), brick.card_x(2), brick.card_y(0), brick.card_y(5)}),
              (std::vector<int>{24, 355, 686, 96, 369}));
}

// Every card's selection frame (3 pixels round it) lies between the title
// bar and the status bar, and the background banner (in the status bar's
// place) starts below every card, titles and all.
TEST(GridLayout, FramesStayInsideTheGridAndTheBannerBelowTheCards) {
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1024, 768}}) {
        const auto g = grid_layout(w, h);
        for (int k = 0; k < 6; ++k) {
            EXPECT_GE(g.card_y(k) - 3, 72) << w << " card " << k;
            EXPECT_LE(g.card_y(k) + g.card_h + 3, h - 45) << w << " card " << k;
        }
        EXPECT_GE(banner_top(h), g.card_y(5) + g.card_h + 3) << w;
    }
}

TEST(GridScreen, BarsLogoTabsAndTheSelectedCard) {
    for (auto [w, h] : {std::pair{1280u, 720u}, std::pair{1024u, 768u}}) {
        Screen s(w, h);
        s.state.category = 1;
        s.state.selected = 1;
        s.draw();
        const auto g = grid_layout(static_cast<int>(w), static_cast<int>(h));
        EXPECT_EQ(s.at(5, 5), 0xFF181818u);                        // title bar
        EXPECT_EQ(s.at(5, static_cast<int>(h) - 5), 0xFF181818u);  // status bar
        EXPECT_EQ(s.at(30, 30), 0xFFFF0033u);                      // logo
        EXPECT_EQ(s.at(41, 31), 0xFFFFFFFFu);                      // its play triangle
        // The second tab (Music) is the current one: an accent pill.
        const int music_x = g.tab_start + s.text.measure_text("Latest", 13) + 22;
        EXPECT_EQ(s.at(music_x + 3, 32), 0xFFFF0033u);
        EXPECT_EQ(s.at(g.tab_start + 3, 32), 0xFF222222u);
        // Card 0 plain with its border, card 1 selected with its frame.
        EXPECT_EQ(s.at(g.card_x(0), g.card_y(0) + 50), 0xFF2D2D2Du);
        EXPECT_EQ(s.at(g.card_x(0) + 8, g.card_y(0) + 8), 0xFF141414u);  // thumbnail placeholder
        EXPECT_EQ(s.at(g.card_x(1) - 3, g.card_y(1) + 50), 0x66FF0033u);
        EXPECT_EQ(s.at(g.card_x(1) - 1, g.card_y(1) + 50), 0xFFFF0033u);
        EXPECT_EQ(s.at(g.card_x(1) + 3, g.card_y(1) + g.card_h - 20), 0xFF2E2E2Eu);
    }
}

// A stream on air now: its LIVE mark in the accent colour where the length
// goes; a length keeps its dark badge.
TEST(GridScreen, ALiveCardIsMarked) {
    Screen s(1280, 720);
    s.state.videos[0].duration = "LIVE";
    s.state.selected = 2;  // elsewhere on the page: neither card is framed
    s.draw();
    const auto g = grid_layout(1280, 720);
    const auto badge = [&](int k) { return s.at(g.card_x(k) + g.thumb_w - 8, g.card_y(k) + g.thumb_h - 16); };
    EXPECT_EQ(badge(0), 0xFFFF0033u);
    EXPECT_NE(badge(1), 0xFFFF0033u);
}

TEST(GridScreen, BatteryLevels) {
    const std::tuple<int, int, std::uint32_t> cases[] = {
        {100, 20, 0xFF4CAF50}, {41, 8, 0xFF4CAF50}, {40, 8, 0xFFFF9800}, {20, 4, 0xFFFF0033}, {0, 1, 0xFFFF0033}};
    for (const auto& [percent, width, colour] : cases) {
        Screen s(1280, 720);
        s.status.battery = percent;
        s.draw();
        const int L = 1280 - s.text.measure_text("09:05", 15);
        EXPECT_EQ(s.at(L - 94 + width - 1, 32), colour) << percent;
        EXPECT_NE(s.at(L - 94 + width, 32), colour) << percent;
    }
    EXPECT_EQ(parse_battery_capacity("+87\n"), 87);
    EXPECT_EQ(parse_battery_capacity("abc"), std::nullopt);
    EXPECT_EQ(parse_battery_capacity(""), std::nullopt);
}

// Drawing reads state and writes pixels only: a card whose thumbnail is not
// in memory shows the placeholder and asks for nothing (a failing image host
// used to get a request per card per frame).
TEST(GridScreen, DrawingStartsNoDownload) {
    Screen s(1280, 720);
    s.state.videos[0].thumbnail_url = "http://127.0.0.1:1/vi/abc/mqdefault.jpg";
    for (int i = 0; i < 10; ++i) s.draw();
    EXPECT_TRUE(s.shared.thumbnails_in_flight->get().empty());
    EXPECT_EQ(s.shared.thumbnail_backoff->with([](auto& b) { return b.size(); }), 0u);
    EXPECT_FALSE(s.shared.needs_redraw->load());
}

TEST(GridScreen, EmptyStatePageLineAndToast) {
    Screen s(1280, 720);
    s.state.videos.clear();
    s.state.toast.set("Added to Favorites", 10);
    s.draw();
    const int w = s.text.measure_text("Added to Favorites", 14) + 24;
    EXPECT_EQ(s.at((1280 - w) / 2, 720 - 93 + 10), 0xFFFF0033u);     // toast border
    EXPECT_EQ(s.at((1280 - w) / 2 + 4, 720 - 93 + 4), 0xE0222222u);  // toast box
    // "Loading YouTube videos..." in the middle, no card anywhere.
    bool grey_text = false;
    for (int x = 540; x < 800; ++x) grey_text |= s.at(x, 355) == 0xFFAAAAAAu;
    EXPECT_TRUE(grey_text);
    EXPECT_EQ(s.at(44 + 8, 86 + 8), 0xFF0F0F0Fu);
}

// A sentence wider than the toast's room goes on two lines within it, what
// is left past the second ends in "..."; the box ends above the status bar,
// above the background banner while it shows, and below a dialog's box,
// clear of its footer's keys.
TEST(GridScreen, ToastWrapsAndStandsClearOfBannerAndFooter) {
    Screen s(1024, 768);
    const Painter p(s.text);
    const std::string sentence =
        "The playlist could not be saved because the memory card is full. Free some room on the card by "
        "deleting a download, then try to save it again";
    ASSERT_GT(p.measure(sentence, 14), 1024 * 5 / 8);
    const ToastLayout two = toast_layout(p, sentence, 700);
    ASSERT_EQ(two.lines.size(), 2u);
    EXPECT_EQ(two.lines[0] + " " + two.lines[1], sentence);
    EXPECT_LE(two.box.w, 1024 * 5 / 8);
    EXPECT_EQ(two.box.y + two.box.h, 700);
    EXPECT_EQ(toast_layout(p, "Added to Favorites", 700).lines.size(), 1u);
    const ToastLayout cut = toast_layout(p, sentence + " " + sentence + " " + sentence, 700);
    ASSERT_EQ(cut.lines.size(), 2u);
    EXPECT_EQ(cut.lines[1].substr(cut.lines[1].size() - 3), "...");
    EXPECT_LE(p.measure(cut.lines[1], 14), cut.box.w - 24);

    EXPECT_EQ(grid_toast_bottom(s.state, 1024, 768), 768 - 59);
    s.state.mini_player.active = true;
    EXPECT_LE(grid_toast_bottom(s.state, 1024, 768), banner_top(768) - 2);
    for (const ScreenMode m : {ScreenMode::Search, ScreenMode::Settings, ScreenMode::Details, ScreenMode::Naming}) {
        s.state.screen = m;
        for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1024, 768}}) {
            const ToastLayout t = toast_layout(p, sentence, grid_toast_bottom(s.state, w, h));
            // Every dialog's footer line has its baseline 14 to 16 pixels
            // above its box's bottom, which is at least 50 pixels above the
            // screen's (the Details box on the Smart Pro).
            EXPECT_GE(t.box.y, h - 50 - 14 + 4) << static_cast<int>(m) << " " << w;
            EXPECT_LE(t.box.y + t.box.h, h);
        }
    }
}

// A long query in the status bar gives way to the help line: it ends in
// "..." before the keys start, on the Brick's narrower bar too.
TEST(GridScreen, ALongQueryGivesWayToTheHelpLine) {
    for (const auto& [w, h] : {std::pair{1024u, 768u}, std::pair{1280u, 720u}}) {
        Screen s(w, h);
        const Painter p(s.text);
        s.state.search_query = "a very long query about handheld consoles and their emulators compared side by side";
        const std::string help = grid_help(s.state);
        const std::string where = status_where(p, s.state, help);
        EXPECT_TRUE(where.starts_with("Search: a very")) << where;
        EXPECT_NE(where.find("...  •  Page 1/2 (7 videos)"), std::string::npos) << where;
        EXPECT_LE(24 + p.measure(where, 14) + 24, static_cast<int>(w) - 24 - p.measure(help, 14)) << w;
        s.state.search_query = "cats";
        EXPECT_EQ(status_where(p, s.state, help), "Search: cats  •  Page 1/2 (7 videos)");
    }
}

TEST(GridScreen, DialogsDimTheGrid) {
    Screen s(1280, 720);
    s.state.screen = ScreenMode::Search;
    s.draw();
    EXPECT_EQ(s.at(5, 80), ((0xFF0F0F0Fu >> 2) & 0x3F3F3F) | 0xFF000000u);  // dimmed background
    EXPECT_EQ(s.at(221, 300), 0xFFFF0033u);                                 // dialog border at (220, 100)
    EXPECT_EQ(s.at(5, 715), 0xFF181818u);                                   // the status bar is drawn over everything
    const std::pair<std::pair<int, int>, KeyRect> keys[] = {
        {{0, 0}, {254, 290, 70, 38}},  {{3, 9}, {956, 428, 70, 38}},  {{4, 0}, {252, 474, 271, 38}},
        {{4, 2}, {699, 474, 160, 38}}, {{4, 3}, {867, 474, 160, 38}},
    };
    for (const auto& [rc, want] : keys) {
        const KeyRect k = keyboard_key_rect(1280, 720, rc.first, rc.second);
        EXPECT_EQ((std::vector<int>{k.x, k.y, k.w, k.h}), (std::vector<int>{want.x, want.y, want.w, want.h}));
        EXPECT_EQ(s.at(k.x + k.w / 2, k.y + 2), 0xFF2B2B2Bu);
    }
    s.state.screen = ScreenMode::Settings;
    s.draw();
    EXPECT_EQ(s.at(321, 300), 0xFFFF0033u);  // 640 x 510 at (320, 105)
}

TEST(TextFit, EllipsisAndTwoLineWrap) {
    Screen s(600, 200);
    const Painter p(s.text);
    EXPECT_EQ(p.fit("short", 200, 13), "short");
    const std::string fitted = p.fit("a very long channel name • 123,456,789 views", 120, 13);
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "...");
    EXPECT_LE(s.text.measure_text(fitted.substr(0, fitted.size() - 3), 13), 120);
    EXPECT_EQ(p.fit("WWWW", 1, 13), "...");

    // Three lines' worth of words: two lines drawn, nothing on a third.
    std::fill(s.fb.pixels.begin(), s.fb.pixels.end(), 0xFF000000);
    wrap_title(s.text, "one two three four five six seven eight nine ten eleven twelve", 0, 30, 150, 16, 0xFFFFFFFF);
    auto ink_rows = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            for (int x = 0; x < 600; ++x) {
                if (s.at(x, y) != 0xFF000000u) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(ink_rows(14, 34));
    EXPECT_TRUE(ink_rows(34, 54));
    EXPECT_FALSE(ink_rows(56, 200));
    // One word wider than the box is drawn whole.
    std::fill(s.fb.pixels.begin(), s.fb.pixels.end(), 0xFF000000);
    wrap_title(s.text, std::string(40, 'W'), 0, 30, 150, 16, 0xFFFFFFFF);
    bool far = false;
    for (int x = 400; x < 600; ++x) far |= s.at(x, 22) != 0xFF000000u;
    EXPECT_TRUE(far);
}

// The title bar's pills: from the first while the current one fits, else
// shifted just enough; always the current one, then as many as fit.
TEST(TabWindow, KeepsTheCurrentPillInView) {
    const std::vector<std::int32_t> widths = {40, 40, 40, 40, 100};  // each pill takes width + 22, less 6 at the end
    struct Case {
        std::int32_t room;
        std::size_t current;
        TabWindow want;
    };
    const Case cases[] = {
        {1000, 0, {0, 5}},                    // everything fits
        {300, 0, {0, 4}},  {300, 3, {0, 4}},  // four pills of 62 (242 with the last gap dropped) fit
        {300, 4, {2, 5}},                     // the wide last one pushes two out
        {50, 4, {4, 5}},                      // too narrow even alone: still shown
        {0, 9, {4, 5}},                       // a current past the end counts as the last
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tab_window(widths, c.room, c.current), c.want) << c.room << " " << c.current;
    }
    EXPECT_EQ(tab_window({}, 100, 0), (TabWindow{0, 0}));
}

TEST(WatchedBar, FillIsTheWatchedFractionOfTheKnownLength) {
    const std::tuple<std::uint32_t, std::uint32_t, std::int32_t, std::int32_t> cases[] = {
        {60, 240, 380, 95},                      // 1:00 of 4:00: a quarter
        {240, 240, 380, 380},                    // played to its end
        {900, 240, 380, 380},                    // past the known end
        {1, 36000, 380, 1},                      // a moment of ten hours still shows
        {0, 240, 380, 0},                        // no position: no bar
        {60, 0, 380, 0},                         // length unknown: no bar
        {UINT32_MAX - 1, UINT32_MAX, 380, 379},  // no overflow
        {60, 240, 0, 0},
    };
    for (const auto& [position, total, track, want] : cases) {
        EXPECT_EQ(watched_bar_fill(WatchedPart{position, total}, track), want) << position << "/" << total;
    }
}

}  // namespace
}  // namespace mirabel
