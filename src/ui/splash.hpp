// The full-screen start-up and loading picture.
#pragma once

#include <string_view>

#include "graphics/painter.hpp"

namespace mirabel {

// Paints the logo, the title, a progress bar at `progress` (clamped to 0..1;
// NaN shows a full bar) and the message. Draws only; the caller presents.
void draw_splash(Painter p, std::string_view message, float progress);

}  // namespace mirabel
