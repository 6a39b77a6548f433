// The interface's toast: a short line in a rounded box, centred above the
// bottom bar. The grid shows its messages in it; the player its notices.
#pragma once

#include <string>

#include "graphics/painter.hpp"

namespace mirabel {

void draw_toast(Painter& p, const std::string& text);

}  // namespace mirabel
