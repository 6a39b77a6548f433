// Decoded thumbnails.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/canvas.hpp"

namespace mirabel {

// A decoded image in 8-bit RGBA, rows from the top, width x height x 4 bytes.
// Images keep the size they were decoded at; drawing scales them.
struct Thumbnail {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    ImageView view() const {
        return ImageView{rgba.data(), static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    }
};

}  // namespace mirabel
