/*
 * Joins each screen mode to its button handler and its drawing layer through one table, and paints
 * whole frames from it. The small layer functions only adapt each dialog's own arguments to the
 * table's common signature. draw_screen paints from back to front, so what comes later covers what
 * came before. The context's list methods replace the grid's videos and ask for the thumbnails of
 * the page in view.
 */
#include "ui/screens.hpp"

#include <algorithm>
#include <array>

#include "graphics/theme.hpp"
#include "player/engine/background_audio.hpp"
#include "ui/banner.hpp"
#include "ui/card_menu.hpp"
#include "ui/details_screen.hpp"
#include "ui/grid_buttons.hpp"
#include "ui/listen_menu.hpp"
#include "ui/name_dialog.hpp"
#include "ui/search_screen.hpp"
#include "ui/settings_screen.hpp"
#include "ui/subscriptions_screen.hpp"

namespace mirabel {

namespace {

// What the banner shows: the sound in the background, with the sleep
// timer's time left.
void draw_state_banner(Painter& p, const AppState& state, Clock::time_point now) {
    // Without background sound there is nothing to show, and the status bar stays uncovered.
    if (!state.mini_player.active) return;
    NowPlaying playing = background_now_playing(state.mini_player, now);
    playing.sleep_left = state.sleep_label;
    draw_banner(p, playing);
}

// The grid is the backdrop itself; the background banner is drawn over the
// status bar (draw_screen).
void draw_grid_layer(Painter&, const AppState&, const SharedState&, Clock::time_point) {}

void draw_search_layer(Painter& p, const AppState& state, const SharedState& shared, Clock::time_point) {
    draw_search_dialog(p, state, shared);
}

void draw_settings_layer(Painter& p, const AppState& state, const SharedState&, Clock::time_point) {
    draw_settings_dialog(p, state);
}

void draw_card_menu_layer(Painter& p, const AppState& state, const SharedState&, Clock::time_point) {
    draw_card_menu(p, state);
}

void draw_manage_subscriptions_layer(Painter& p, const AppState& state, const SharedState&, Clock::time_point) {
    draw_manage_subscriptions(p, state);
}

void draw_naming_layer(Painter& p, const AppState& state, const SharedState&, Clock::time_point) {
    draw_naming_dialog(p, state);
}

// The banner it belongs to is drawn over the status bar (draw_screen).
void draw_listen_menu_layer(Painter& p, const AppState& state, const SharedState&, Clock::time_point) {
    draw_listen_menu(p, state);
}

void draw_details_layer(Painter& p, const AppState& state, const SharedState&, Clock::time_point) {
    draw_details(p, state);
}

// Indexed by ScreenMode.
constexpr std::array<ScreenEntry, 8> kScreens = {{
    {ScreenMode::Grid, handle_grid_button, draw_grid_layer},
    {ScreenMode::Search, handle_search_button, draw_search_layer},
    {ScreenMode::Settings, handle_settings_button, draw_settings_layer},
    {ScreenMode::CardMenu, handle_card_menu_button, draw_card_menu_layer},
    {ScreenMode::Subscriptions, handle_manage_subscriptions_button, draw_manage_subscriptions_layer},
    {ScreenMode::Naming, handle_naming_button, draw_naming_layer},
    {ScreenMode::Details, handle_details_button, draw_details_layer},
    {ScreenMode::ListenMenu, handle_listen_menu_button, draw_listen_menu_layer},
}};

}  // namespace

// The mode's value is the index and is not checked, so the rows must stand in the order of
// ScreenMode, with one for each mode.
const ScreenEntry& screen_entry(ScreenMode mode) { return kScreens[static_cast<std::size_t>(mode)]; }

void ScreenContext::announce(const std::string& text, std::uint32_t frames) {
    state.toast.set(text, frames);
    services.display.redraw(state);
}

void ScreenContext::show_list(std::vector<VideoItem> videos) {
    state.opened.clear();
    state.videos = std::move(videos);
    state.selected = 0;
    // Comes last because the page in view is worked out from the list and selection set above.
    request_page_thumbnails();
}

void ScreenContext::request_page_thumbnails() {
    const std::size_t per_page = static_cast<std::size_t>(kTheme.grid.cards_per_page);
    const std::size_t first = state.page() * per_page;
    // The last page may be short: with 6 cards a page and 14 videos, page 2 starts at 12 and asks
    // for 12 and 13 only.
    for (std::size_t i = first; i < std::min(state.videos.size(), first + per_page); ++i) {
        services.videos.request_thumbnail(state.videos[i].thumbnail_url);
    }
}

void draw_screen(Painter p, const AppState& state, const SharedState& shared, StatusSource& status,
                 Clock::time_point now) {
    // The picture is used only when it has exactly as many pixels as the canvas. A larger one
    // would be copied past the canvas's end and a smaller one would leave part of it unpainted, so
    // either falls through to the grid's backdrop.
    const std::vector<std::uint32_t>* picture = state.details.picture;
    const Canvas c = p.canvas();
    if (state.screen == ScreenMode::Details && picture &&
        picture->size() == static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height)) {
        // Over the player's paused picture, as it was on screen.
        std::copy(picture->begin(), picture->end(), c.pixels);
        // Returns without the status bar or banner, which would cover the player's picture.
        screen_entry(state.screen).draw(p, state, shared, now);
        return;
    }
    draw_grid_backdrop(p, state, shared, status);
    screen_entry(state.screen).draw(p, state, shared, now);
    draw_status_bar(p, state);
    // Drawn after the status bar, since it lies over it; the other modes leave the banner out.
    if (state.screen == ScreenMode::Grid || state.screen == ScreenMode::ListenMenu) draw_state_banner(p, state, now);
}

}  // namespace mirabel
