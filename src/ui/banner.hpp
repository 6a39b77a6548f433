// The background-audio banner: the title, the playing time and the keys
// that pause, return to full screen or stop, over the status bar at the
// screen's bottom, where no card's title lies.
#pragma once

#include <cstdint>

#include "graphics/painter.hpp"
#include "player/engine/now_playing.hpp"

namespace mirabel {

// The banner's top edge; it reaches the screen's bottom.
std::int32_t banner_top(std::int32_t screen_h);

// Draws only what plays in the background (`now.background`).
void draw_banner(Painter& p, const NowPlaying& now);

}  // namespace mirabel
