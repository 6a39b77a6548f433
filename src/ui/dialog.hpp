// The frame every dialog is drawn in: a box centred on the dimmed grid.
#pragma once

#include <cstdint>

#include "graphics/canvas.hpp"

namespace mirabel {

// A dialog centred on the screen: at most max_w x max_h, leaving at least
// margin_w and margin_h of the screen around it.
struct DialogBox {
    std::int32_t x, y, w, h;
};
DialogBox centred_dialog(std::int32_t screen_w, std::int32_t screen_h, std::int32_t max_w, std::int32_t max_h,
                         std::int32_t margin_w, std::int32_t margin_h);

// Dims the grid and paints a dialog's box with its accent border.
void draw_dialog_frame(Canvas c, const DialogBox& box);

// Every pixel's channels divided by four, opaque: the dimmed grid behind a
// dialog.
void dim_screen(Canvas c);

}  // namespace mirabel
