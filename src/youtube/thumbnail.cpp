/*
 * Turns downloaded image bytes into canvas pixels and maps a thumbnail address to its cache file
 * name. Both functions work on their arguments alone and touch no file or shared state.
 */
#include "youtube/thumbnail.hpp"

#include <cstring>

#include "graphics/canvas.hpp"

extern "C" {
#include "stb_image.h"
}

namespace mirabel {

std::optional<Thumbnail> decode_image(std::string_view bytes) {
    // stb_image takes the length as an int, so a larger size must be refused before the cast.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    int w = 0, h = 0, channels = 0;
    // The last argument asks for four bytes per pixel whatever the file holds, which the loop
    // below relies on; `channels` receives the file's own count.
    stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                        &w, &h, &channels, 4);
    if (!px) return std::nullopt;
    Thumbnail t;
    t.width = static_cast<std::uint32_t>(w);
    t.height = static_cast<std::uint32_t>(h);
    const std::size_t n = static_cast<std::size_t>(w) * h;
    t.pixels.resize(n);
    std::uint32_t all = 0xFF000000u;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t v;  // R, G, B, A bytes read little-endian as 0xAABBGGRR
        std::memcpy(&v, px + i * 4, 4);
        t.pixels[i] = argb_from_rgba_word(v);
        // ANDing every pixel keeps the top byte at FF only if each alpha is FF; a single 80 leaves
        // 80, and the image is not opaque.
        all &= v;
    }
    t.opaque = (all & 0xFF000000u) == 0xFF000000u;
    stbi_image_free(px);
    return t;
}

std::string thumbnail_cache_path(const std::string& url, const std::string& cache_dir) {
    std::string id = "unknown";
    if (const auto at = url.find("/vi/"); at != std::string::npos) {
        // Skips the four characters of "/vi/": "/vi/abc/hq.jpg" gives "abc". Ending at the next
        // slash keeps slashes out of the id.
        const auto start = at + 4;
        const auto end = url.find('/', start);
        id = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A NUL would cut the name short of ".jpg"; "", "." and ".." name no file.
        if (id.empty() || id == "." || id == ".." || id.find('\0') != std::string::npos) id = "unknown";
    }
    return cache_dir + "/" + id + ".jpg";
}

}  // namespace mirabel
