#include "ui/screens.hpp"

#include <array>

#include "ui/banner.hpp"
#include "ui/search_screen.hpp"
#include "ui/settings_screen.hpp"

namespace mirabel {

namespace {

void draw_grid_layer(Painter& p, const AppState& state, const SharedState&, Clock::time_point now) {
    if (state.mini_player.active) draw_banner(p, state, now);
}

void draw_search_layer(Painter& p, const AppState& state, const SharedState& shared, Clock::time_point) {
    draw_search_dialog(p, state, shared);
}

void draw_settings_layer(Painter& p, const AppState& state, const SharedState&, Clock::time_point) {
    draw_settings_dialog(p, state);
}

// Indexed by ScreenMode.
constexpr std::array<ScreenEntry, 3> kScreens = {{
    {ScreenMode::Grid, draw_grid_layer},
    {ScreenMode::Search, draw_search_layer},
    {ScreenMode::Settings, draw_settings_layer},
}};

}  // namespace

const ScreenEntry& screen_entry(ScreenMode mode) { return kScreens[static_cast<std::size_t>(mode)]; }

void draw_screen(Painter p, const AppState& state, const SharedState& shared, StatusSource& status,
                 Clock::time_point now) {
    draw_grid_backdrop(p, state, shared, status);
    screen_entry(state.screen).draw(p, state, shared, now);
    draw_status_bar(p, state);
}

}  // namespace mirabel
