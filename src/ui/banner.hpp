// The background-audio banner: the title, the playing time and the keys
// that pause, return to full screen or stop, above the status bar.
#pragma once

#include "graphics/painter.hpp"
#include "ui/app_state.hpp"

namespace mirabel {

// Draws only; the time is the mini-player's position at `now`.
void draw_banner(Painter& p, const AppState& state, Clock::time_point now);

}  // namespace mirabel
