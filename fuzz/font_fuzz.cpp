// The font loader: a damaged font file on the card must be refused or drawn
// without reading outside its bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "graphics/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The font keeps reading its bytes: a copy of exactly this size, so that
    // any read past the end is caught.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(data, data + size);
    auto font = mirabel::Font::load(std::span<const std::uint8_t>(bytes->data(), bytes->size()), bytes);
    if (!font) return 0;
    for (char32_t c : {U'A', U'g', U'ế', U'€', U'\x1F600', U'\0'}) {
        const auto glyph = (*font)->glyph_index(c);
        for (float size : {12.0f, 32.0f}) (void)(*font)->rasterize(glyph, size);
    }
    return 0;
}
