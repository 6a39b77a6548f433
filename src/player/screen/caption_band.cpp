/*
 * Works out where the caption band lies on a screen and paints caption lines into it. The painter
 * takes its row height and text size from the canvas it is given, and clears that canvas before
 * anything else, so an empty list wipes the captions drawn before.
 */
#include "player/screen/caption_band.hpp"

#include <algorithm>

#include "graphics/painter.hpp"
#include "graphics/theme.hpp"

namespace mirabel {

namespace {

// The boxes behind the lines: black at three fifths.
constexpr Color kBandBox = 0x99000000u;

}  // namespace

BandGeometry caption_band(std::int32_t screen_w, std::int32_t screen_h) {
    // Halving and doubling drops an odd row: 720 rows give 102, so the band starts at row 618.
    const std::int32_t height = std::max<std::int32_t>(2, screen_h / 7 / 2 * 2);
    return {screen_w, height, screen_h - height};
}

void draw_caption_band(TextRenderer& text, Canvas band, const std::vector<std::string>& lines) {
    std::fill(band.pixels, band.pixels + static_cast<std::ptrdiff_t>(band.width) * band.height, 0u);
    const std::size_t shown = std::min<std::size_t>(lines.size(), 2);
    if (shown == 0) return;
    const std::int32_t pitch = band.height / 2;
    const float size = static_cast<float>(pitch) * 0.62f;
    const std::int32_t margin = band.width / 16;
    const Painter measure(text);
    // The lines sit at the band's bottom: one line in its lower half.
    std::int32_t top = band.height - static_cast<std::int32_t>(shown) * pitch;
    // The newest entries win: of three lines, indexes 1 and 2 are drawn, starting at row 0.
    for (std::size_t i = lines.size() - shown; i < lines.size(); ++i, top += pitch) {
        const std::string line = measure.fit(lines[i], band.width - 2 * margin, size);
        const std::int32_t w = text.measure_text(line, size);
        const std::int32_t pad = pitch / 4;
        const std::int32_t x = (band.width - w) / 2;
        fill_rect(band, x - pad, top + 2, w + 2 * pad, pitch - 4, kBandBox);
        text.draw_text(band, line, x, top + pitch * 7 / 10, kTheme.text, size);
    }
}

}  // namespace mirabel
