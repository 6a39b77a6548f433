// The banner's menu: Start while background audio plays opens it over the
// grid. "Screen off" darkens the panel until a key; "Sleep timer" steps
// through the timer's choices (each applied at once). Up and Down move, A
// chooses, B or Start close.
#pragma once

#include "input/button.hpp"
#include "ui/screens.hpp"

namespace mirabel {

void open_listen_menu(AppState& state);
void handle_listen_menu_button(ScreenContext& ctx, Button b);
// Draws only; the timer's row reads `state.sleep_label`.
void draw_listen_menu(Painter& p, const AppState& state);

}  // namespace mirabel
