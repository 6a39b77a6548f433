// The layer's pixels: where it lies on the screen and how a frame of it is
// drawn. Without the menu the layer is the band across the bottom of the
// screen, where the short display takes the captions' place while it
// shows, and elsewhere the band is wholly transparent; the info display
// takes the rows above it too. With the menu the
// layer is the menu's box alone, centred above the band.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/canvas.hpp"
#include "graphics/text.hpp"
#include "player/screen/caption_band.hpp"
#include "player/screen/player_display.hpp"

namespace mirabel {

struct LayerGeometry {
    BandGeometry area;             // the layer on the screen
    std::int32_t band_height = 0;  // its bottom rows: the captions and the display; 0: the menu's box

    bool operator==(const LayerGeometry&) const = default;
};

// The band alone (the caption band).
LayerGeometry band_layer(std::int32_t screen_w, std::int32_t screen_h);
// The band with as many rows again above it: the info display's room (it
// takes the whole area while it shows).
LayerGeometry info_layer(std::int32_t screen_w, std::int32_t screen_h);
// The menu's box: 45 % of the screen's width (520 px at most), from the
// middle of the screen down to the band; even numbers throughout.
LayerGeometry menu_layer(std::int32_t screen_w, std::int32_t screen_h);

// Paints `frame` into `layer` (the geometry's area, cleared first).
void draw_layer_frame(TextRenderer& text, Canvas layer, std::int32_t band_height, const LayerFrame& frame);

// The layer's pixels as ffmpeg takes them (yuva420p: the planes Y, U, V at
// a quarter, A; BT.601 in the video range, as ffmpeg converts): done once
// for each change, so that ffmpeg converts nothing for each frame it lays.
// `width` and `height` are even; `out` is resized to fit.
void to_yuva420p(const std::uint32_t* argb, std::int32_t width, std::int32_t height, std::vector<std::uint8_t>& out);

}  // namespace mirabel
