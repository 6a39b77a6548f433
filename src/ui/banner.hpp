// The background-audio banner: the title, the playing time and the keys
// that pause, return to full screen or stop, in the status bar's place
// (below every card's title; its keys say what the bar's help line would).
#pragma once

#include "graphics/painter.hpp"
#include "ui/app_state.hpp"

namespace mirabel {

// The banner's top edge; it reaches the screen's bottom.
std::int32_t banner_top(std::int32_t screen_h);

// Draws only; the time is the mini-player's position at `now`.
void draw_banner(Painter& p, const AppState& state, Clock::time_point now);

}  // namespace mirabel
