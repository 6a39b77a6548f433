// Thumbnails: decoded images in memory, the downloaded file per video under
// cache/, and one detached download thread per URL.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Decodes JPEG or PNG bytes (told by their signature) to RGBA.
std::optional<Thumbnail> decode_image(std::string_view bytes);

// "<cache_dir>/<ID>.jpg", ID being the text after the first "/vi/" up to the
// next "/", or "unknown". The name never leaves the cache folder: an ID that
// could not be a file name there ("", ".", "..") also becomes "unknown".
std::string thumbnail_cache_path(const std::string& url, const std::string& cache_dir = "cache");

}  // namespace mirabel
