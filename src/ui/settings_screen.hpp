// The settings dialog: eight regions, the downloads' size limit and the
// over-the-air update row, with the panel of a pending update check.
#pragma once

#include "graphics/painter.hpp"
#include "input/button.hpp"
#include "ui/app_state.hpp"
#include "ui/screens.hpp"

namespace mirabel {

// The row of a region code: its place in the region table, 0 for any
// other code.
std::size_t region_row(const std::string& region);

void open_settings(AppState& state);
void handle_settings_button(ScreenContext& ctx, Button b);
void draw_settings_dialog(Painter& p, const AppState& state);

}  // namespace mirabel
