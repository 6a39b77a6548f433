#include "player/screen/osd.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "framebuffer/framebuffer.hpp"
#include "graphics/theme.hpp"
#include "ui/reference_pictures.hpp"

namespace mirabel {
namespace {

TEST(ParseDuration, Forms) {
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"12:36", 756}, {"1:02:03", 3723}, {" 05:14\n", 314},      {"LIVE", 0},   {"", 0}, {"+1:+05", 65},
        {"x:30", 30},   {"1:2:3:4", 0},    {"99999999999:10", 10}, {"-1:30", 30},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_duration(text), want) << text;
}

// The screen names the height that plays and the video's length comes from
// the player answer, the card's text only when the answer gives none.
TEST(OsdVideoWords, HeightAndLengthFromTheAnswer) {
    PlayerAnswer timed;
    timed.details.length_seconds = 301;
    PlayerAnswer untimed;
    PlayerAnswer live;
    live.details.is_live = true;
    live.hls_url = "https://manifest.test/live.m3u8";
    const VideoItem with_text{"vid00000001", "A video", "A channel", "", "3:00", ""};
    const VideoItem without_text{"vid00000001", "A video", "A channel", "", "", ""};
    const std::tuple<const VideoItem*, const PlayerAnswer*, std::uint32_t, std::uint32_t, std::string> cases[] = {
        {&without_text, &timed, 720, 301, "A channel • 720p"}, {&with_text, &timed, 1080, 301, "A channel • 1080p"},
        {&with_text, &untimed, 360, 180, "A channel • 360p"},  {&with_text, nullptr, 0, 180, "A channel"},
        {&without_text, nullptr, 0, 0, "A channel"},           {&with_text, &live, 720, 180, "A channel • Live"},
    };
    for (const auto& [card, answer, height, total, subtitle] : cases) {
        const OsdVideo v = osd_video(*card, answer, height);
        EXPECT_EQ(v.total, total) << subtitle;
        EXPECT_EQ(osd_subtitle(v), subtitle);
        EXPECT_EQ(v.title, "A video");
    }
    EXPECT_EQ(osd_subtitle(OsdVideo{"T", "", 0, "720p"}), "YouTube Video • 720p");
    EXPECT_EQ(quality_label(480, false), "480p");
    EXPECT_EQ(quality_label(0, false), "");
}

struct Screen {
    Screen() : fb(Framebuffer::in_memory(1280, 720)), text(*Font::load(embedded_font_bytes(), nullptr), fb) {}
    std::uint32_t at(int x, int y) const { return fb.pixels[static_cast<std::size_t>(y) * 1280 + x]; }
    Framebuffer fb;
    TextRenderer text;
};

TEST(PlayerOsd, PausedKeepsThePictureAndPausedMessageHasNoBox) {
    Screen s;
    std::fill(s.fb.pixels.begin(), s.fb.pixels.end(), 0xFF123456);
    draw_player_osd(s.text, OsdVideo{"T", "", parse_duration("12:36"), ""}, true, "PAUSED", 185);
    EXPECT_EQ(s.at(30, 30), 0xFF123456u);        // top bar not drawn
    EXPECT_EQ(s.at(640, 360), 0xFF123456u);      // no centre box for PAUSED
    EXPECT_EQ(s.at(30, 720 - 50), 0xDC141414u);  // control bar
    // The times over its right end: "03:05 / 12:36", white on the bar's colour.
    int white = 0;
    for (int y = 720 - 124; y < 720 - 90; ++y) {
        for (int x = 1000; x < 1256; ++x) white += s.at(x, y) == kTheme.text;
    }
    EXPECT_GT(white, 50);
    EXPECT_EQ(s.at(1100, 720 - 130), 0xFF123456u);
    draw_player_osd(s.text, OsdVideo{"T", "", parse_duration("12:36"), ""}, true, "Volume: 50%", 185);
    EXPECT_EQ(s.at(640 - 80, 360 - 10), 0xF0141414u);  // a message box
}

TEST(PlayerOsd, ProgressFollowsThePositionOrShowsAStub) {
    // B = 1232; the fill is f * 1200 pixels from x = 40 on row H - 71.
    const std::tuple<std::string, std::uint32_t, int> cases[] = {
        {"12:36", 378, 600},
        {"LIVE", 500, 60},
        {"1:00", 600, 1200},
        {"10:00", 0, 4},
    };
    for (const auto& [duration, pos, fill] : cases) {
        Screen s;
        draw_player_osd(s.text, OsdVideo{"T", "A", parse_duration(duration), ""}, false, "", pos);
        // The knob sits on the end of the fill (never past x = B + 5).
        EXPECT_EQ(s.at(std::min(1237, 40 + fill), 720 - 70), 0xFFFFFFFFu) << duration << " " << pos;
        if (fill > 8) {
            EXPECT_EQ(s.at(40 + fill / 2, 720 - 71), 0xFFFF0033u) << duration << " " << pos;
        }
        if (fill < 1190) {
            EXPECT_NE(s.at(40 + fill + 6, 720 - 71), 0xFFFF0033u) << duration << " " << pos;
        }
    }
}

// Marked spans (shown sponsor segments) lie over the bar by the length,
// played or not; without a length there are none.
TEST(PlayerOsd, MarksLieOverTheBar) {
    // 100 s over 1200 pixels from x = 40: 12 pixels a second.
    OsdVideo video{"T", "A", 100, ""};
    video.marks = {{10, 20}, {90, 90}, {95, 400}};
    Screen s;
    draw_player_osd(s.text, video, false, "", 50);
    const Color gold = kTheme.key_gold;
    EXPECT_EQ(s.at(40 + 15 * 12, 720 - 71), gold);      // in the played part
    EXPECT_NE(s.at(40 + 25 * 12, 720 - 71), gold);      // between marks
    EXPECT_EQ(s.at(40 + 90 * 12 + 1, 720 - 71), gold);  // an empty span still shows
    EXPECT_EQ(s.at(40 + 1199, 720 - 71), gold);         // cut at the end
    video.total = 0;
    Screen live;
    draw_player_osd(live.text, video, false, "", 50);
    EXPECT_NE(live.at(40 + 15 * 12, 720 - 71), gold);
}

TEST(PlayerOsd, OlderReleaseLabelsBForBackgroundAudio) {
    Screen a, b;
    draw_player_osd(a.text, OsdVideo{"T", "A", parse_duration("1:00"), ""}, false, "", 1, Revision::R144);
    draw_player_osd(b.text, OsdVideo{"T", "A", parse_duration("1:00"), ""}, false, "", 1, Revision::R143);
    EXPECT_NE(a.fb.pixels, b.fb.pixels);
    // Everything left of the B chip's label is the same.
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 420; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
    }
}

TEST(PlayerOsd, TheSubtitleSaysTheHeightThatPlays) {
    Screen a, b, c;
    draw_player_osd(a.text, OsdVideo{"T", "A", 60, "720p"}, false, "", 1);
    draw_player_osd(b.text, OsdVideo{"T", "A", 60, "1080p"}, false, "", 1);
    draw_player_osd(c.text, OsdVideo{"T", "A", 60, "720p"}, false, "", 1);
    EXPECT_NE(a.fb.pixels, b.fb.pixels);
    EXPECT_EQ(a.fb.pixels, c.fb.pixels);
}

TEST(PlayerOsd, LongTitleIsShortenedWithAnEllipsis) {
    Screen s;
    const std::string title(300, 'W');
    draw_player_osd(s.text, OsdVideo{title, "", parse_duration("1:00"), ""}, false, "", 1);
    // The title may use B - 288 = 944 pixels from x = 144, plus the ellipsis.
    bool ink_far_right = false;
    for (int y = 30; y < 56; ++y) {
        for (int x = 144 + 944 + 40; x < 1180; ++x) ink_far_right |= s.at(x, y) == 0xFFFFFFFFu;
    }
    EXPECT_FALSE(ink_far_right);
}

// Why a video does not play: the service's words and second line, each
// wrapped on at most two lines, and how to go back.
TEST(PlayerOsd, ReasonScreen) {
    const std::tuple<unsigned, unsigned, const char*, const char*, const char*> cases[] = {
        {1280, 720, "Sign in to confirm your age", "This video may be inappropriate for some users.",
         "player_reason_1280x720.png"},
        {1024, 768,
         "This video is available to this channel's members on level: Magnificent Members (or any higher priced "
         "level).",
         "", "player_reason_1024x768.png"},
    };
    for (const auto& [w, h, reason, detail, name] : cases) {
        Framebuffer fb = Framebuffer::in_memory(w, h);
        TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
        draw_player_failure(text,
                            OsdVideo{"A video that cannot be played here", "A channel", parse_duration("12:34"), ""},
                            reason, detail, Revision::R144);
        test::check_against_reference(fb, name);
    }
}

}  // namespace
}  // namespace mirabel
