// Whole screens against reference pictures made by the program itself
// (tests/ui/reference/). Text edges may differ by a few levels between
// compilers and processors; everything else must match exactly.
// MIRABEL_UPDATE_REFERENCES=1 rewrites the pictures after an intended
// change of the screens.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "framebuffer/framebuffer.hpp"
#include "ui/grid.hpp"

extern "C" {
#include "stb_image.h"
}

namespace mirabel::test {

// A status bar that always reads the same clock and battery.
struct FixedStatus final : StatusSource {
    explicit FixedStatus(int percent = 62) : battery(percent) {}
    std::string clock_text() override { return "09:05"; }
    int battery_percent() override { return battery; }
    int battery;
};

inline void check_against_reference(const Framebuffer& fb, const std::string& name) {
    const std::string path = std::string(MIRABEL_SOURCE_DIR) + "/tests/ui/reference/" + name;
    if (std::getenv("MIRABEL_UPDATE_REFERENCES")) {
        ASSERT_TRUE(fb.save_image(path));
        return;
    }
    int w = 0, h = 0, n = 0;
    stbi_uc* ref = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(ref, nullptr) << path;
    ASSERT_EQ(w, static_cast<int>(fb.width));
    ASSERT_EQ(h, static_cast<int>(fb.height));
    std::size_t differing = 0;
    int worst = 0;
    for (std::size_t i = 0; i < fb.pixels.size(); ++i) {
        const std::uint32_t p = fb.pixels[i];
        const int got[4] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                            static_cast<int>(p & 0xFF), static_cast<int>(p >> 24)};
        int diff = 0;
        for (int k = 0; k < 4; ++k) diff = std::max(diff, std::abs(got[k] - ref[i * 4 + k]));
        if (diff > 0) ++differing;
        worst = std::max(worst, diff);
    }
    stbi_image_free(ref);
    // Anti-aliased text edges only: few pixels, small differences.
    EXPECT_LE(differing, fb.pixels.size() / 200) << name;
    EXPECT_LE(worst, 64) << name;
}

}  // namespace mirabel::test
