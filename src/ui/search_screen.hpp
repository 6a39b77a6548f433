// The search dialog: eight trending topics and an on-screen keyboard.
#pragma once

#include <string>

#include "graphics/painter.hpp"
#include "input/button.hpp"
#include "ui/app_state.hpp"
#include "ui/screens.hpp"

namespace mirabel {

// The key under the keyboard cursor: its label and what it types; the last
// row's keys type " ", "BACKSPACE" and "SEARCH".
struct KeyboardKey {
    std::string label;
    std::string typed;
};
KeyboardKey keyboard_key(std::size_t row, std::size_t col);
std::size_t keyboard_row_length(std::size_t row);

// Enters the dialog from the grid: focus on the first topic.
void open_search(AppState& state);
void handle_search_button(ScreenContext& ctx, Button b);
void draw_search_dialog(Painter& p, const AppState& state, const SharedState& shared);

// Key rectangles of the keyboard on a screen, for drawing and tests.
struct KeyRect {
    std::int32_t x, y, w, h;
};
KeyRect keyboard_key_rect(std::int32_t screen_w, std::int32_t screen_h, std::size_t row, std::size_t col);

}  // namespace mirabel
