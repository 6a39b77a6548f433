/*
 * Paints the picture back to front, placing the shapes and texts by offsets from the centre of the
 * canvas.
 */
#include "ui/splash.hpp"

#include <algorithm>
#include <cmath>

#include "graphics/theme.hpp"

namespace mirabel {

void draw_splash(Painter p, std::string_view message, float progress) {
    const Theme::Splash& t = kTheme.splash;
    const Canvas c = p.canvas();
    const std::int32_t cx = c.width / 2;
    const std::int32_t cy = c.height / 2;
    clear(c, kTheme.background);

    fill_rounded_rect(c, cx - 42, cy - 90, 84, 60, t.logo_radius, kTheme.accent);
    // Twenty-four rows, each one pixel high, form a triangle pointing right: the width grows to 12
    // pixels at i = 12 and shrinks to 1 at i = 23.
    for (std::int32_t i = 0; i < 24; ++i) {
        const std::int32_t end = cx - 6 + (i < 12 ? i : 24 - i);
        fill_rect(c, std::max(cx - 6, 0), cy - 72 + i, end - std::max(cx - 6, 0), 1, kTheme.text);
    }
    p.text_centred_at("MIRABEL", cx, cy + 8, kTheme.text, t.title_size);
    p.text_centred_at("YouTube Cầm Tay cho TrimUI", cx, cy + 34, kTheme.text_secondary, t.tagline_size);

    fill_rounded_rect(c, cx - 160, cy + 66, t.bar_width, 8, t.bar_radius, t.track);
    // NaN is tested first because std::clamp would pass it through, and converting it to an
    // integer is undefined.
    const float fraction = std::isnan(progress) ? 1.0f : std::clamp(progress, 0.0f, 1.0f);
    // At least 6 pixels are filled, so a start is visible even at zero.
    const std::int32_t bar = std::max(6, static_cast<std::int32_t>(fraction * static_cast<float>(t.bar_width)));
    fill_rounded_rect(c, cx - 160, cy + 66, bar, 8, t.bar_radius, kTheme.accent);

    p.text_centred_at(message, cx, cy + 94, t.message, t.message_size);
}

}  // namespace mirabel
