// A 320x180 picture with some detail, encoded as the image host would.
#pragma once

#include <string>
#include <vector>

#include "framebuffer/framebuffer.hpp"

namespace mirabel::bench {

inline std::string thumbnail_jpeg() {
    std::vector<std::uint32_t> px(320 * 180);
    for (std::size_t i = 0; i < px.size(); ++i) {
        const std::uint32_t x = i % 320, y = static_cast<std::uint32_t>(i / 320);
        px[i] = 0xFF000000u | ((x * 255 / 320) << 16) | ((y * 255 / 180) << 8) | ((x ^ y) & 0xFF);
    }
    return *encode_image(px.data(), 320, 180, "thumb.jpg");
}

}  // namespace mirabel::bench
