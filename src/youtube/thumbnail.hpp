// Thumbnails: the decoding of a downloaded file and the file's name under
// cache/ (the workers that download them are thumbnail_fetch's).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.hpp"

namespace mirabel {

// A decoded thumbnail: pixels in the canvas's own format, converted once
// when decoded.
using Thumbnail = Image;

// Decodes JPEG or PNG bytes (told by their signature) to the canvas's
// pixel format.
std::optional<Thumbnail> decode_image(std::string_view bytes);

// "<cache_dir>/<ID>.jpg", ID being the text after the first "/vi/" up to the
// next "/", or "unknown". The name never leaves the cache folder: an ID that
// could not be a file name there ("", ".", "..") also becomes "unknown".
std::string thumbnail_cache_path(const std::string& url, const std::string& cache_dir = "cache");

}  // namespace mirabel
