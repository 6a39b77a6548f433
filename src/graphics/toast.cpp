/*
 * Draws a one-line message box near the canvas's bottom, its width following the measured text.
 */
#include "graphics/toast.hpp"

#include "graphics/canvas.hpp"
#include "graphics/theme.hpp"

namespace mirabel {

void draw_toast(Painter& p, const std::string& text) {
    const auto& g = kTheme.grid;
    const Canvas c = p.canvas();
    // Twelve pixels of padding a side: a 100-pixel text gives w = 124.
    const std::int32_t w = p.measure(text, g.status_size) + 24;
    const std::int32_t x = (c.width - w) / 2;
    fill_rounded_rect(c, x, c.height - 93, w, 34, g.toast_radius, g.toast);
    draw_rect(c, x, c.height - 93, w, 34, 1, kTheme.accent);
    p.text(text, x + 12, c.height - 71, kTheme.text, g.status_size);
}

}  // namespace mirabel
