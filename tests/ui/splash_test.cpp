#include "ui/splash.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "framebuffer/framebuffer.hpp"

namespace mirabel {
namespace {

constexpr Color kAccent = 0xFFFF0033;
constexpr Color kTrack = 0xFF262626;

TEST(Splash, ProgressBarWidthAndLogoOnBothScreens) {
    struct Case {
        unsigned w, h;
        float progress;
        int bar;
    };
    const Case cases[] = {
        {1280, 720, 0.25f, 80}, {1024, 768, 0.85f, 272}, {1280, 720, 0.0f, 6},
        {1280, 720, -3.0f, 6},  {1280, 720, 7.0f, 320},  {1280, 720, NAN, 320},
    };
    for (const auto& c : cases) {
        Framebuffer fb = Framebuffer::in_memory(c.w, c.h);
        auto text = load_font(fb, {});
        ASSERT_TRUE(text);
        draw_splash(*text, "Đang nạp video...", c.progress);
        const int cx = static_cast<int>(c.w) / 2, cy = static_cast<int>(c.h) / 2;
        const auto at = [&](int x, int y) { return fb.pixels[static_cast<std::size_t>(y) * c.w + x]; };
        // The middle row of the bar; the rounded ends leave the outermost
        // column empty, so the bar's last painted pixel is one in.
        const int row = cy + 70;
        EXPECT_EQ(at(cx - 160 + c.bar - 2, row), kAccent) << c.progress;
        if (c.bar < 316) {
            EXPECT_EQ(at(cx - 160 + c.bar + 1, row), kTrack) << c.progress;
        }
        EXPECT_EQ(at(cx - 40, cy - 60), kAccent);     // logo box
        EXPECT_EQ(at(cx - 6, cy - 60), 0xFFFFFFFFu);  // play triangle
        EXPECT_EQ(at(5, 5), 0xFF0F0F0Fu);
    }
}

}  // namespace
}  // namespace mirabel
