#include "ui/splash.hpp"

#include <algorithm>
#include <cmath>

#include "graphics/theme.hpp"

namespace mirabel {

namespace {

constexpr Color kTrack = 0xFF262626;
constexpr Color kMessage = 0xFF888888;
constexpr std::int32_t kBarWidth = 320;

void draw_centred(TextRenderer& text, std::string_view s, std::int32_t cx, std::int32_t baseline, Color colour,
                  float size) {
    text.draw_text(s, cx - text.measure_text(s, size) / 2, baseline, colour, size);
}

}  // namespace

void draw_splash(TextRenderer& text, std::string_view message, float progress) {
    const Canvas c = text.canvas();
    const std::int32_t cx = c.width / 2;
    const std::int32_t cy = c.height / 2;
    clear(c, theme::kBackground);

    fill_rounded_rect(c, cx - 42, cy - 90, 84, 60, 16, theme::kAccent);
    for (std::int32_t i = 0; i < 24; ++i) {
        const std::int32_t end = cx - 6 + (i < 12 ? i : 24 - i);
        fill_rect(c, std::max(cx - 6, 0), cy - 72 + i, end - std::max(cx - 6, 0), 1, theme::kWhite);
    }
    draw_centred(text, "MIRABEL", cx, cy + 8, theme::kWhite, 32);
    draw_centred(text, "YouTube Cầm Tay cho TrimUI", cx, cy + 34, theme::kSecondaryText, 14);

    fill_rounded_rect(c, cx - 160, cy + 66, kBarWidth, 8, 4, kTrack);
    const float fraction = std::isnan(progress) ? 1.0f : std::clamp(progress, 0.0f, 1.0f);
    const std::int32_t bar = std::max(6, static_cast<std::int32_t>(fraction * kBarWidth));
    fill_rounded_rect(c, cx - 160, cy + 66, bar, 8, 4, theme::kAccent);

    draw_centred(text, message, cx, cy + 94, kMessage, 14);
}

}  // namespace mirabel
