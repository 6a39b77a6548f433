// The interface's toast: a short message in a rounded box, centred above the
// bottom bar. The grid shows its messages in it; the player its notices. A
// message wider than the box's room is wrapped to a second line, and what
// the second line cannot hold ends in an ellipsis.
#pragma once

#include <string>
#include <vector>

#include "graphics/painter.hpp"

namespace mirabel {

// Where the toast's box lies and the lines it shows: the box ends `bottom`
// pixels from the top of the screen.
struct ToastLayout {
    Rect box;
    std::vector<std::string> lines;  // one or two
};
ToastLayout toast_layout(const Painter& p, const std::string& text, std::int32_t bottom);

// The box's bottom edge over the grid (above the status bar).
std::int32_t toast_bottom(std::int32_t screen_h);

void draw_toast(Painter& p, const std::string& text);
void draw_toast(Painter& p, const std::string& text, std::int32_t bottom);

}  // namespace mirabel
