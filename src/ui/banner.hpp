// The background-audio banner: the title, the playing time and the keys
// that pause, return to full screen or stop, above the status bar.
#pragma once

#include "graphics/painter.hpp"
#include "player/now_playing.hpp"

namespace mirabel {

// Draws only what plays in the background (`now.background`).
void draw_banner(Painter& p, const NowPlaying& now);

}  // namespace mirabel
