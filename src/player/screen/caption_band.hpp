// The layer the program draws over the playing picture: a band across the
// bottom of the screen, fed to ffmpeg as raw frames and laid over the
// picture by its overlay filter. Where nothing is drawn the band is wholly
// transparent; captions sit centred on translucent boxes, up to two lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/canvas.hpp"
#include "graphics/text.hpp"

namespace mirabel {

struct BandGeometry {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t y = 0;  // its top on the screen
    std::int32_t x = 0;  // its left edge on the screen

    std::size_t pixels() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
    bool operator==(const BandGeometry&) const = default;
};

// The band of a screen: its whole width, a seventh of its height (an even
// number of rows), at its bottom.
BandGeometry caption_band(std::int32_t screen_w, std::int32_t screen_h);

// Paints `lines` (at most two are drawn, the last ones) into `band`, which
// is cleared to transparent first: each line centred on its own
// translucent box, in the theme's text colour, shortened to fit.
void draw_caption_band(TextRenderer& text, Canvas band, const std::vector<std::string>& lines);

}  // namespace mirabel
