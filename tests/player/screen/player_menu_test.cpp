#include "player/screen/player_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/features/chapter_jumps.hpp"
#include "player/screen/player_display.hpp"
#include "player/screen/player_texts.hpp"

namespace mirabel {
namespace {

MenuChoices full_choices() {
    MenuChoices c;
    c.heights = {144, 360, 720, 1080};
    c.height = 360;
    c.auto_height = 720;
    c.speed_percent = 100;
    c.tracks = {"English", "English (auto-generated)"};
    c.track = 1;
    c.captions = "English (auto-generated)";
    // The Chapters row, as the chapter jumps add it 70 s in.
    ChapterJumps jumps;
    jumps.on_chapters({{0, "Intro"}, {65, "Middle"}, {130, "End"}});
    NowPlaying now;
    now.position = 70;
    c.rows = jumps.menu_rows(now);
    return c;
}

std::vector<std::string> texts(const std::vector<MenuRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.text + (r.marked ? " *" : ""));
    return out;
}

TEST(PlayerMenu, TheRowsOfEachPageWithThePlayingChoiceMarked) {
    PlayerMenu menu(full_choices());
    EXPECT_EQ(menu.title(), "Player");
    EXPECT_EQ(texts(menu.rows()), (std::vector<std::string>{"Quality: 360p", "Speed: 1x",
                                                            "Captions: English (auto-generated)", "Chapters"}));
    menu.press(Button::A);
    EXPECT_EQ(menu.title(), "Quality");
    EXPECT_EQ(texts(menu.rows()), (std::vector<std::string>{"Auto (720p)", "144p", "360p *", "720p", "1080p"}));
    EXPECT_EQ(menu.cursor(), 2u);  // on the one playing
    menu.press(Button::B);
    EXPECT_EQ(menu.page(), PlayerMenu::Page::Top);
    EXPECT_EQ(menu.cursor(), 0u);
    menu.press(Button::Down);
    menu.press(Button::Down);
    menu.press(Button::A);
    EXPECT_EQ(texts(menu.rows()), (std::vector<std::string>{"Off", "English", "English (auto-generated) *"}));
    menu.press(Button::B);
    menu.press(Button::Down);
    menu.press(Button::A);
    EXPECT_EQ(texts(menu.rows()), (std::vector<std::string>{"00:00  Intro", "01:05  Middle *", "02:10  End"}));

    // Chosen by itself: Auto is marked, with the height that plays.
    MenuChoices automatic = full_choices();
    automatic.automatic = true;
    PlayerMenu by_itself(automatic);
    EXPECT_EQ(by_itself.rows().front().text, "Quality: Auto (360p)");
    by_itself.press(Button::A);
    EXPECT_EQ(texts(by_itself.rows()), (std::vector<std::string>{"Auto (360p) *", "144p", "360p", "720p", "1080p"}));
    EXPECT_EQ(by_itself.cursor(), 0u);
    EXPECT_EQ(quality_row_label(0, true), "Auto");  // its height not known yet

    // What a video without an answer offers: the speed alone.
    PlayerMenu bare(MenuChoices{});
    EXPECT_EQ(texts(bare.rows()), std::vector<std::string>{"Speed: 1x"});
}

// An answer that plays from its combined format alone (adaptive formats
// with no address, as SABR-only answers come): the Quality row says so,
// its page offers nothing else, and A there only closes the menu.
TEST(PlayerMenu, OneQualityOnlyIsSaidAndOffersNothingElse) {
    MenuChoices c;
    c.only_quality = "360p only";
    PlayerMenu menu(c);
    EXPECT_EQ(texts(menu.rows()), (std::vector<std::string>{"Quality: 360p only", "Speed: 1x"}));
    menu.press(Button::A);
    EXPECT_EQ(menu.title(), "Quality");
    EXPECT_EQ(texts(menu.rows()), std::vector<std::string>{"360p only *"});
    EXPECT_EQ(menu.press(Button::A), (MenuAction{MenuAction::Kind::Close}));
}

// Keys from the top page, and what the last one asks for.
TEST(PlayerMenu, KeysAndTheActionsTheyAskFor) {
    using K = MenuAction::Kind;
    struct Case {
        std::vector<Button> keys;
        MenuAction last;
    };
    const Case cases[] = {
        {{Button::Start}, {K::Close}},
        {{Button::B}, {K::Close}},
        {{Button::A, Button::Start}, {K::Close}},                   // Start closes from a page
        {{Button::A, Button::Down, Button::A}, {K::Quality, 720}},  // from the one playing
        {{Button::A, Button::Up, Button::A}, {K::Quality, 144}},
        {{Button::A, Button::Up, Button::Up, Button::Up, Button::A}, {K::Quality, 0}},  // stops at Auto, the top
        {{Button::Down, Button::A, Button::Down, Button::Down, Button::A}, {K::Speed, 150}},
        {{Button::Down, Button::A, Button::Up, Button::A}, {K::Speed, 75}},
        {{Button::Down, Button::Down, Button::A, Button::Up, Button::Up, Button::A}, {K::Captions, -1}},
        {{Button::Down, Button::Down, Button::A, Button::Up, Button::A}, {K::Captions, 0}},
        {{Button::Down, Button::Down, Button::Down, Button::A, Button::Down, Button::A}, {K::Feature, 2}},
        {{Button::Down, Button::Down, Button::Down, Button::Down, Button::Down, Button::A, Button::Down, Button::Down,
          Button::Down, Button::A},
         {K::Feature, 2}},                                      // neither runs past the last row
        {{Button::Left, Button::Right, Button::X}, {K::None}},  // other keys do nothing here
    };
    for (const Case& c : cases) {
        PlayerMenu menu(full_choices());
        MenuAction got;
        for (const Button b : c.keys) got = menu.press(b);
        EXPECT_EQ(got, c.last) << c.keys.size() << " keys, last action " << static_cast<int>(got.kind) << " "
                               << got.value;
    }
}

// Rows of features after the player's own: "label: value", a page of
// choices titled by the label (B goes back onto its row), or without
// choices one action at once; the action names the row and the choice.
TEST(PlayerMenu, TheFeaturesRowsOpenTheirPagesOrActAtOnce) {
    using K = MenuAction::Kind;
    MenuChoices c;
    c.rows = {{"Sleep timer", "Off", {{"Off", true}, {"15 min"}, {"30 min"}}, {}}, {"Details", "", {}, {}}};
    PlayerMenu menu(c);
    EXPECT_EQ(texts(menu.rows()), (std::vector<std::string>{"Speed: 1x", "Sleep timer: Off", "Details"}));
    menu.press(Button::Down);
    menu.press(Button::A);
    EXPECT_EQ(menu.title(), "Sleep timer");
    EXPECT_EQ(texts(menu.rows()), (std::vector<std::string>{"Off *", "15 min", "30 min"}));
    menu.press(Button::B);
    EXPECT_EQ(menu.cursor(), 1u);
    menu.press(Button::A);
    menu.press(Button::Down);
    menu.press(Button::Down);
    EXPECT_EQ(menu.press(Button::A), (MenuAction{K::Feature, 2, 0}));
    PlayerMenu again(c);
    again.press(Button::Down);
    again.press(Button::Down);
    EXPECT_EQ(again.press(Button::A), (MenuAction{K::Feature, 0, 1}));
    EXPECT_EQ(again.title(), "Player");  // no page of its own
}

// The display shows from its event for two seconds of the viewer's time:
// longer in the video's own time at a higher speed. The bar's label is the
// chapter at the frame's time, its times and fill follow the frame.
// The info display: for 3 s of the viewer's time from its key, in the
// place of the captions; what plays with the speed only when not 1x, the
// chapter and its marks on the bar, what other parts add (a status, spans
// on the bar), the hints in both languages; a live stream's edge.
TEST(PlayerDisplay, TheInfoDisplayForThreeSeconds) {
    PlayerDisplay display(200, {{0, "Intro"}, {50, "Middle"}, {100, "End"}});
    display.set_info(InfoText{"A video", "A channel", "720p", 100, player_hints(true), "", {{150, 160}}});
    display.show_info(58000, 200);
    EXPECT_FALSE(display.frame_at(57999, {}).info);
    const LayerFrame at = display.frame_at(60000, {"a caption"});
    ASSERT_TRUE(at.info);
    EXPECT_FALSE(at.display);
    EXPECT_EQ(at.info->title, "A video");
    EXPECT_EQ(at.info->details, "A channel • 720p");
    EXPECT_EQ(at.info->chapter, "Middle");
    EXPECT_EQ(at.info->times, "01:00 / 03:20");
    EXPECT_EQ(at.info->permille, 300u);
    EXPECT_EQ(display.frame_at(60999, {"a caption"}), at);  // the same second: the same frame, not drawn again
    EXPECT_EQ(at.info->marks, (std::vector<std::uint32_t>{250, 500}));
    EXPECT_EQ(at.info->spans, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{750, 800}}));
    EXPECT_EQ(at.info->hints, "START Menu  ·  L2/R2 Chương  ·  Y Bài trước  ·  X Bài kế");
    EXPECT_TRUE(display.frame_at(63999, {}).info);  // 3 s at 2x: 6 s of the video
    EXPECT_FALSE(display.frame_at(64000, {}).info);

    EXPECT_EQ(info_details({"", "A channel", "480p", 150, "", "Sleep 12:00", {}}),
              "A channel • 480p • 1.5x • Sleep 12:00");
    EXPECT_EQ(player_hints(false, Language::English), "START Menu  ·  L2/R2 ±60 s  ·  Y Previous  ·  X Next");
    EXPECT_STREQ(player_text(PlayerText::LastChapter), "Last chapter");
    EXPECT_STREQ(player_text(PlayerText::LastChapter, Language::Vietnamese), "Chương cuối");

    display.set_live(30, 120);
    display.show_info(0, 100);
    const LayerFrame live = display.frame_at(1000, {});
    ASSERT_TRUE(live.info);
    EXPECT_EQ(live.info->times, "-00:30");
    EXPECT_EQ(live.info->permille, 750u);
    EXPECT_TRUE(live.info->marks.empty());
    // The volume's line has its level.
    display.show_level("Volume: 40%", 400, 5000, 100);
    EXPECT_EQ(display.frame_at(5000, {}).level, 400u);
}

TEST(PlayerDisplay, WhatEachTimeOfTheVideoShows) {
    PlayerDisplay display(200, {{0, "Intro"}, {65, "Middle"}, {130, "End"}});
    EXPECT_FALSE(display.frame_at(60000, {}).display);
    display.show_position(60000, 150);
    EXPECT_FALSE(display.frame_at(59999, {}).display);
    const LayerFrame at = display.frame_at(60000, {"a caption"});
    EXPECT_TRUE(at.display);
    EXPECT_EQ(at.label, "Intro");
    EXPECT_EQ(at.times, "01:00 / 03:20");
    EXPECT_EQ(at.permille, 300u);
    EXPECT_EQ(at.captions, std::vector<std::string>{"a caption"});
    EXPECT_TRUE(display.frame_at(62999, {}).display);  // 2 s at 1.5x: 3 s of the video
    EXPECT_FALSE(display.frame_at(63000, {}).display);
    display.show_position(64000, 100);
    const LayerFrame later = display.frame_at(65500, {});
    EXPECT_EQ(later.label, "Middle");
    EXPECT_EQ(later.times, "01:05 / 03:20");

    display.show_line("Volume: 40%", 10000, 100);
    const LayerFrame line = display.frame_at(11000, {});
    EXPECT_TRUE(line.display);
    EXPECT_EQ(line.label, "Volume: 40%");
    EXPECT_TRUE(line.times.empty());
    EXPECT_FALSE(display.frame_at(12000, {}).display);

    PlayerMenu menu(full_choices());
    menu.press(Button::Down);
    display.show_menu(&menu);
    const LayerFrame with_menu = display.frame_at(0, {});
    EXPECT_EQ(with_menu.menu_title, "Player");
    EXPECT_EQ(with_menu.menu_rows.size(), 4u);
    EXPECT_EQ(with_menu.menu_cursor, 1u);
    display.show_menu(nullptr);
    EXPECT_TRUE(display.frame_at(0, {}).menu_rows.empty());

    PlayerDisplay unknown_length(0, {});
    unknown_length.show_position(5000, 100);
    EXPECT_EQ(unknown_length.frame_at(5000, {}).times, "00:05");
    EXPECT_EQ(unknown_length.frame_at(5000, {}).permille, 0u);

    // A live stream: "LIVE" at the edge, how far behind it otherwise.
    unknown_length.set_live(0, 0);
    EXPECT_EQ(unknown_length.frame_at(5000, {}).times, "LIVE");
    EXPECT_EQ(unknown_length.frame_at(5000, {}).permille, 1000u);
    unknown_length.set_live(75, 300);
    EXPECT_EQ(unknown_length.frame_at(5000, {}).times, "-01:15");
    EXPECT_EQ(unknown_length.frame_at(5000, {}).permille, 750u);
}

}  // namespace
}  // namespace mirabel
