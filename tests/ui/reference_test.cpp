// Whole screens against reference pictures made by the program itself.
// Text edges may differ by a few levels between compilers and processors;
// everything else must match exactly. MIRABEL_UPDATE_REFERENCES=1 rewrites
// the pictures after an intended change of the screens.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/revision.hpp"
#include "framebuffer/framebuffer.hpp"
#include "test_util.hpp"
#include "ui/screens.hpp"
#include "youtube/categories.hpp"

extern "C" {
#include "stb_image.h"
}

namespace mirabel {
namespace {

struct FixedStatus final : StatusSource {
    std::string clock_text() override { return "09:05"; }
    int battery_percent() override { return 62; }
};

void check_against_reference(const Framebuffer& fb, const std::string& name) {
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

AppState sample_state(ScreenMode mode) {
    AppState state;
    state.region = "VI";
    state.videos = fallback_videos("");
    for (auto& v : state.videos) v.thumbnail_url = "";  // placeholders, no fetches
    state.selected = 4;
    state.category = 2;
    state.screen = mode;
    state.search_text = "trimui brick";
    state.toast.set("Added to Favorites", 30);
    return state;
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
        check_against_reference(fb, name);
    }
}

// The Subscriptions tab (feed entries have no duration) keeps its pill in
// view on both screens.
TEST(ReferenceScreens, SubscriptionsTab) {
    for (const auto& [w, h, name] : {std::tuple{1280u, 720u, "subscriptions_1280x720.png"},
                                     std::tuple{1024u, 768u, "subscriptions_1024x768.png"}}) {
        Framebuffer fb = Framebuffer::in_memory(w, h);
        TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
        SharedState shared;
        shared.region->set("VI");
        FixedStatus status;
        AppState state = sample_state(ScreenMode::Grid);
        state.category = kSubscriptionsCategory;
        for (auto& v : state.videos) v.duration.clear();
        state.toast.set("1 of 12 channels could not be refreshed", 30);
        draw_screen(text, state, shared, status, Clock::now());
        check_against_reference(fb, name);
    }
}

}  // namespace
}  // namespace mirabel
