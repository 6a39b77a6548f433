// The main loop's state: the screen shown, the grid's list and selection,
// the dialogs' cursors, the toast and background audio. It belongs to the
// main thread alone; what workers share with it is in core/shared_state.hpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/category.hpp"
#include "core/shared_state.hpp"
#include "player/mini_player.hpp"
#include "storage/records.hpp"
#include "updater/update_info.hpp"

namespace mirabel {

using Clock = std::chrono::steady_clock;

enum class ScreenMode : std::uint8_t { Grid = 0, Search = 1, Settings = 2 };

// Which area of the search dialog receives the d-pad and A.
enum class KeyboardFocus : std::uint8_t { Trending, Keyboard };

// A transient message at the bottom of the grid, counted in frames of about
// 16 ms. Shown while frames are left and the text is not empty.
struct Toast {
    std::string text;
    std::uint32_t frames_left = 0;

    bool visible() const { return frames_left > 0 && !text.empty(); }
    void set(std::string message, std::uint32_t frames) {
        text = std::move(message);
        frames_left = frames;
    }
    void clear() { set({}, 0); }
};

struct AppState {
    ScreenMode screen = ScreenMode::Grid;
    std::vector<VideoItem> videos;
    std::size_t selected = 0;
    std::size_t page = 0;  // always selected / 6
    Category category = kLatestCategory;
    std::map<Category, std::vector<VideoItem>> category_cache;
    std::string region = "VI";
    Toast toast;

    // Search dialog.
    std::string search_text;
    std::size_t trending_cursor = 0;
    std::size_t keyboard_row = 0;
    std::size_t keyboard_col = 0;
    KeyboardFocus keyboard_focus = KeyboardFocus::Trending;

    // Settings dialog.
    std::size_t settings_cursor = 0;
    std::optional<UpdateInfo> update_info;  // a pending update check result

    MiniPlayerState mini_player;
    bool running = true;
    std::uint32_t tick = 0;  // 0 to 29, the mini-player clock's frame count
};

}  // namespace mirabel
