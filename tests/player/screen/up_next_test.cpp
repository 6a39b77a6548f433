/*
 * Checks the countdown to the next video at three levels: the key and time rules alone, the whole
 * screen run against a fake machine, and the drawing compared with reference pictures. The first
 * level passes time points straight in, so nothing waits for real time. The second builds a new
 * rig for each case, schedules at most one key press, runs the screen until it returns a choice,
 * then checks that choice, the virtual time it took, the log line and the frame underneath. The
 * third calls the drawing directly, without a machine or input.
 */
#include "player/screen/up_next.hpp"

#include <gtest/gtest.h>

#include "framebuffer/framebuffer.hpp"
#include "support/fake_machine.hpp"
#include "test_util.hpp"
#include "ui/reference_pictures.hpp"

namespace mirabel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(UpNextCountdown, KeysAndTheCountdown) {
    const std::pair<Button, std::optional<UpNextChoice>> keys[] = {
        {Button::A, UpNextChoice::PlayNow}, {Button::B, UpNextChoice::Back}, {Button::Menu, UpNextChoice::Back},
        {Button::X, std::nullopt},          {Button::Up, std::nullopt},      {Button::Start, std::nullopt},
    };
    for (const auto& [b, choice] : keys) EXPECT_EQ(UpNextCountdown::key(b), choice) << static_cast<int>(b);
    const Machine::Clock::time_point t0{};
    const UpNextCountdown c(t0);
    // Seconds left are rounded up: at 999 ms there are 4001 ms to go, which reads 5, and at 4001
    // ms the remaining 999 ms still read 1. Zero appears only at 5000 ms, the same moment tick
    // first gives CountedDown.
    const std::pair<milliseconds, std::uint32_t> left[] = {{milliseconds(0), 5},
                                                           {milliseconds(999), 5},
                                                           {milliseconds(1000), 4},
                                                           {milliseconds(4001), 1},
                                                           {milliseconds(5000), 0}};
    for (const auto& [at, want] : left) EXPECT_EQ(c.seconds_left(t0 + at), want) << at.count();
    EXPECT_EQ(c.tick(t0 + milliseconds(4999)), std::nullopt);
    EXPECT_EQ(c.tick(t0 + seconds(5)), UpNextChoice::CountedDown);
}

// The screen against the buttons and the (virtual) clock: A at once, B,
// Menu, or nothing until the countdown's end; the last frame is left in the
// back buffer as it was.
struct UpNextRig {
    // Members are built in the order they are declared, not the order written here, so fb must
    // stay above text, input above sender, sys above volume, and ctx last, as it is put together
    // from the others.
    UpNextRig()
        : fb(Framebuffer::in_memory(1280, 720)),
          text(*Font::load(embedded_font_bytes(), nullptr), fb),
          sender(input.sender()),
          volume(sys),
          ctx{text, input, sys, volume, proxy, nullptr, nullptr} {
        // Ties the fake machine to the same input queue that ctx carries, so a scheduled press can
        // reach the screen under test.
        sys.sender = &sender;
        std::fill(fb.pixels.begin(), fb.pixels.end(), 0xFF336699u);
    }
    Framebuffer fb;
    TextRenderer text;
    InputQueue input;
    ButtonSender sender;
    test::FakeMachine sys;
    VolumeControl volume;
    ActiveProxy proxy;
    PlayerContext ctx;
};

TEST(UpNextScreen, ButtonsAndTheCountdownsEnd) {
    const VideoItem next{"vid00000002", "The next one", "A channel", "", "1:00", ""};
    struct Case {
        std::optional<std::pair<milliseconds, Button>> press;
        UpNextChoice choice;
        milliseconds by;  // the choice comes no later than this
    };
    const Case cases[] = {
        {std::pair{milliseconds(300), Button::A}, UpNextChoice::PlayNow, milliseconds(400)},
        {std::pair{milliseconds(2000), Button::B}, UpNextChoice::Back, milliseconds(2100)},
        {std::pair{milliseconds(100), Button::Menu}, UpNextChoice::Back, milliseconds(200)},
        {std::pair{milliseconds(100), Button::X}, UpNextChoice::CountedDown, milliseconds(5100)},
        {std::nullopt, UpNextChoice::CountedDown, milliseconds(5100)},
    };
    for (const auto& c : cases) {
        UpNextRig rig;
        // Scheduled before the call below, which does not return until a choice is made.
        if (c.press) rig.sys.press_at(c.press->first, c.press->second);
        testing::internal::CaptureStdout();
        const UpNextChoice got = show_up_next(rig.ctx, next, nullptr);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.choice);
        EXPECT_LE(rig.sys.elapsed(), c.by);
        // The lower bound depends on the key: B at 2000 ms must return between 2000 and 2100 ms,
        // while X at 100 ms chooses nothing, so that run must last from 5000 to 5100 ms like the
        // one without a press.
        EXPECT_GE(rig.sys.elapsed(), c.press && c.choice != UpNextChoice::CountedDown ? c.press->first : seconds(5));
        EXPECT_TRUE(test::contains(log, "[Player] Up next: 'The next one' (vid00000002) in 5s\n")) << log;
        EXPECT_EQ(rig.fb.pixels[640 * 360], 0xFF336699u);  // the frame as it was
    }
}

// The screen over a frame, on both handhelds: with the grid's thumbnail,
// and without one.
TEST(ReferenceUpNext, OverTheLastFrame) {
    Image thumbnail{320, 180, std::vector<std::uint32_t>(320 * 180), true};
    for (std::uint32_t y = 0; y < 180; ++y) {
        for (std::uint32_t x = 0; x < 320; ++x) thumbnail.pixels[y * 320 + x] = x < 160 ? 0xFF2E7D32u : 0xFFF9A825u;
    }
    const std::tuple<unsigned, unsigned, const Image*, const char*> cases[] = {
        {1280, 720, &thumbnail, "up_next_1280x720.png"},
        {1024, 768, nullptr, "up_next_1024x768.png"},
    };
    const VideoItem next{"vid00000002", "A long title for the video that plays next, long enough for two lines",
                         "A channel",   "",
                         "12:34",       ""};
    for (const auto& [w, h, thumb, name] : cases) {
        Framebuffer fb = Framebuffer::in_memory(w, h);
        for (unsigned y = 0; y < h; ++y) {
            // Red grows to the right and blue downwards, so the backdrop differs from place to
            // place: the middle of 1280x720 gets 127 of each, 0xFF7F007F.
            for (unsigned x = 0; x < w; ++x) fb.pixels[y * w + x] = 0xFF000000u | (x * 255 / w) << 16 | (y * 255 / h);
        }
        TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
        draw_up_next(text, next, thumb, 4);
        test::check_against_reference(fb, name);
    }
}

}  // namespace
}  // namespace mirabel
