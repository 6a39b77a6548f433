/*
 * Works out a dialog's centred box and paints its frame over the dimmed screen.
 */
#include "ui/dialog.hpp"

#include <algorithm>

#include "graphics/theme.hpp"

namespace mirabel {

DialogBox centred_dialog(std::int32_t W, std::int32_t H, std::int32_t max_w, std::int32_t max_h, std::int32_t margin_w,
                         std::int32_t margin_h) {
    // With W 480, a margin of 40 and max_w 420, w is 420 and x is 30.
    const std::int32_t w = std::min(W - margin_w, max_w);
    const std::int32_t h = std::min(H - margin_h, max_h);
    return {(W - w) / 2, (H - h) / 2, w, h};
}

void draw_dialog_frame(Canvas c, const DialogBox& box) {
    dim_screen(c);
    fill_rounded_rect(c, box.x, box.y, box.w, box.h, kTheme.dialog.radius, kTheme.panel);
    draw_rect(c, box.x, box.y, box.w, box.h, kTheme.dialog.border, kTheme.accent);
}

void dim_screen(Canvas c) {
    const std::size_t n = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
    // The mask drops the bits each channel receives from its neighbour in the shift: 0xFF becomes
    // 0x3F.
    for (std::size_t i = 0; i < n; ++i) c.pixels[i] = ((c.pixels[i] >> 2) & 0x3F3F3F) | 0xFF000000u;
}

}  // namespace mirabel
