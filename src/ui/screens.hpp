// The screens as one table: for each mode, what draws it over the grid.
// A frame is always the grid's backdrop, the current screen's layer, then
// the status bar.
#pragma once

#include "graphics/painter.hpp"
#include "ui/app_state.hpp"
#include "ui/grid.hpp"

namespace mirabel {

struct ScreenEntry {
    ScreenMode mode;
    // Draws the screen's layer over the grid page (nothing for none).
    void (*draw)(Painter& p, const AppState& state, const SharedState& shared, Clock::time_point now);
};

// The table's entry of a mode.
const ScreenEntry& screen_entry(ScreenMode mode);

// Paints a whole frame for the current screen. Draws only; the caller
// presents.
void draw_screen(Painter p, const AppState& state, const SharedState& shared, StatusSource& status = device_status(),
                 Clock::time_point now = Clock::now());

}  // namespace mirabel
