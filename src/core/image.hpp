// A decoded picture kept in the canvas's own pixel format, so that drawing
// it needs no conversion: thumbnails are held this way from the moment they
// are decoded.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace mirabel {

// width x height pixels, rows from the top, each 0xAARRGGBB. Images keep
// the size they were decoded at; drawing scales them.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
    bool opaque = true;                 // every alpha is 0xFF

    // Red, green, blue, alpha of pixel (x, y).
    std::array<std::uint8_t, 4> rgba_at(std::uint32_t x, std::uint32_t y) const {
        const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
        return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p),
                static_cast<std::uint8_t>(p >> 24)};
    }
};

}  // namespace mirabel
