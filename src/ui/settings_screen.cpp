#include "ui/settings_screen.hpp"

#include <algorithm>
#include <chrono>

#include "core/revision.hpp"
#include "ui/grid.hpp"
#include "graphics/theme.hpp"
#include "updater/config.hpp"
#include "youtube/categories.hpp"

namespace mirabel {

namespace {

constexpr std::size_t kUpdateRow = 8;
constexpr Color kGreen = 0xFF00E676;

DialogBox dialog_box(std::int32_t W, std::int32_t H) { return centred_dialog(W, H, 640, 510, 60, 80); }

void install(AppState& state, ScreenActions& actions) {
    const UpdateInfo info = *state.update_info;
    state.update_info.reset();
    actions.announce("Downloading v" + info.latest_version + " from " + kUpdateServerHost + "...", 300);
    const Status installed = actions.install_update(info.download_url);
    if (!installed) {
        state.toast.set("Update failed: " + installed.message(), 150);
        return;
    }
    actions.announce("Update installed! Restarting Mirabel...", 180);
    actions.wait(std::chrono::milliseconds(1500));
    state.running = false;
}

void check(AppState& state, ScreenActions& actions) {
    actions.announce(std::string("Checking ") + kUpdateServerUrl + "...", 180);
    auto info = actions.check_for_update();
    if (!info) {
        state.toast.set("Check failed: " + info.error().message, 150);
        return;
    }
    state.toast.set(info->has_update ? "v" + info->latest_version + " available! Press [A] to install."
                                     : "v" + info->latest_version + " is latest. Press [A] to reinstall.",
                    150);
    state.update_info = std::move(*info);
}

void select_region(AppState& state, const SharedState& shared, ScreenActions& actions) {
    const RegionChoice& choice = kRegions[state.settings_cursor];
    actions.save_region(choice.code);
    state.region = choice.code;
    shared.region->set(choice.code);
    state.screen = ScreenMode::Grid;
    state.category_cache.clear();
    actions.announce(std::string("Region set to ") + choice.code + ". Reloading...", 120);
    auto videos = actions.fetch_videos(category_query(state.category, state.region));
    state.category_cache[state.category] = videos;
    actions.show_list(std::move(videos));
    state.toast.set(std::string("Region updated to ") + choice.label, 90);
}

}  // namespace

std::size_t region_row(const std::string& region) {
    for (std::size_t i = 0; i < kRegions.size(); ++i) {
        if (region == kRegions[i].code) return i;
    }
    return 0;
}

void open_settings(AppState& state) {
    state.screen = ScreenMode::Settings;
    state.settings_cursor = region_row(state.region);
}

void handle_settings_button(AppState& state, const SharedState& shared, ScreenActions& actions, Button b) {
    switch (b) {
        case Button::Up:
            if (state.settings_cursor > 0) state.settings_cursor -= 1;
            break;
        case Button::Down:
            if (state.settings_cursor + 1 <= kUpdateRow) state.settings_cursor += 1;
            break;
        case Button::B:
        case Button::Select:
        case Button::Menu:
            if (state.update_info) {
                state.update_info.reset();
            } else {
                state.screen = ScreenMode::Grid;
            }
            break;
        case Button::A:
            if (state.update_info) {
                install(state, actions);
            } else if (state.settings_cursor == kUpdateRow) {
                check(state, actions);
            } else {
                select_region(state, shared, actions);
            }
            break;
        default: break;
    }
}

void draw_settings_dialog(TextRenderer& text, const AppState& state) {
    const Canvas c = text.canvas();
    const DialogBox d = dialog_box(c.width, c.height);
    draw_dialog_frame(c, d);
    text.draw_text("SETTINGS & OTA UPDATER", d.x + 32, d.y + 38, theme::kWhite, 20);
    text.draw_text(std::string("Select Region or Update Mirabel from ") + kUpdateServerUrl, d.x + 32, d.y + 60,
                   theme::kSecondaryText, 13);

    for (std::size_t i = 0; i < kRegions.size(); ++i) {
        const std::int32_t t = d.y + 99 + 39 * static_cast<std::int32_t>(i);
        const bool active = state.region == kRegions[i].code;
        const bool lit = state.settings_cursor == i;
        const Color fill = lit ? 0xFF363636 : active ? 0xFF262626 : 0xFF202020;
        fill_rounded_rect(c, d.x + 32, t - 23, d.w - 64, 34, 8, fill);
        if (lit) {
            draw_rect(c, d.x + 32, t - 23, d.w - 64, 34, 2, theme::kAccent);
        } else if (active) {
            draw_rect(c, d.x + 32, t - 23, d.w - 64, 34, 1, 0xFF4A4A4A);
        }
        if (active) {
            text.draw_text("[ACTIVE]", d.x + 44, t, theme::kAccent, 13);
        } else {
            text.draw_text("        ", d.x + 44, t, theme::kFaintText, 13);
        }
        text.draw_text(kRegions[i].label, d.x + 130, t, lit || active ? theme::kWhite : theme::kSecondaryText, 14);
    }

    const bool update_lit = state.settings_cursor == kUpdateRow;
    fill_rounded_rect(c, d.x + 32, d.y + 394, d.w - 64, 38, 8, update_lit ? 0xFF1B3A33 : 0xFF1A2624);
    draw_rect(c, d.x + 32, d.y + 394, d.w - 64, 38, update_lit ? 2 : 1, update_lit ? kGreen : 0xFF00B0FF);
    text.draw_text("[OTA]", d.x + 44, d.y + 419, kGreen, 13);
    text.draw_text(std::string("Check for Updates (OTA) • ") + kUpdateServerUrl + "  (v" + kProgramVersion + ")",
                   d.x + 110, d.y + 419, update_lit ? theme::kWhite : kGreen, 14);

    if (state.update_info) {
        const UpdateInfo& u = *state.update_info;
        const std::int32_t py = d.y + (d.h - 130) / 2;
        fill_rounded_rect(c, d.x + 40, py, d.w - 80, 130, 14, 0xF0101010);
        draw_rect(c, d.x + 40, py, d.w - 80, 130, 2, kGreen);
        text.draw_text(u.has_update ? "NEW VERSION AVAILABLE: v" + u.latest_version
                                    : "MIRABEL v" + u.latest_version + " (LATEST)",
                       d.x + 64, py + 36, kGreen, 18);
        text.draw_text("Current: v" + u.current_version + " • Server: " + kUpdateServerHost, d.x + 64, py + 64,
                       theme::kWhite, 14);
        text.draw_text(u.has_update ? "[A] Download & Install Update    [B] Cancel"
                                    : "[A] Reinstall / Refresh Package   [B] Cancel",
                       d.x + 64, py + 102, theme::kAccent, 15);
    }

    text.draw_text("[A] Select / Update    [B] Close    [UP/DOWN] Navigate", d.x + 32, d.y + d.h - 16,
                   theme::kSecondaryText, 13);
    const std::string version = std::string("Mirabel v") + kProgramVersion + " (arm64-musl)";
    text.draw_text(version, d.x + d.w - 32 - text.measure_text(version, 13), d.y + d.h - 16, theme::kFaintText, 13);
}

}  // namespace mirabel
