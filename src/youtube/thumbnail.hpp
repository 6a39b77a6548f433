// Thumbnails: decoded images in memory, the downloaded file per video under
// cache/, and one detached download thread per URL.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/canvas.hpp"

namespace mirabel {

// A decoded image, rows from the top. Its pixels are kept in the canvas's
// own 0xAARRGGBB format (converted once, when decoded), so that the grid
// draws them without converting every frame. Images keep the size they were
// decoded at; drawing scales them.
struct Thumbnail {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
    bool opaque = true;                 // every alpha is 0xFF

    ArgbImageView view() const {
        return ArgbImageView{pixels.data(), static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                             opaque};
    }
    // Red, green, blue, alpha of pixel (x, y).
    std::array<std::uint8_t, 4> rgba_at(std::uint32_t x, std::uint32_t y) const {
        const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
        return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p),
                static_cast<std::uint8_t>(p >> 24)};
    }
};

// Decodes JPEG or PNG bytes (told by their signature) to RGBA.
std::optional<Thumbnail> decode_image(std::string_view bytes);

// "<cache_dir>/<ID>.jpg", ID being the text after the first "/vi/" up to the
// next "/", or "unknown". The name never leaves the cache folder: an ID that
// could not be a file name there ("", ".", "..") also becomes "unknown".
std::string thumbnail_cache_path(const std::string& url, const std::string& cache_dir = "cache");

}  // namespace mirabel
