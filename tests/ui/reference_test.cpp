// Whole screens against reference pictures made by the program itself
// (ui/reference_pictures.hpp).
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/revision.hpp"
#include "framebuffer/framebuffer.hpp"
#include "test_util.hpp"
#include "ui/reference_pictures.hpp"
#include "ui/screens.hpp"
#include "youtube/categories.hpp"

namespace mirabel {
namespace {

using test::FixedStatus;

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
        test::check_against_reference(fb, name);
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
        test::check_against_reference(fb, name);
    }
}

}  // namespace
}  // namespace mirabel
