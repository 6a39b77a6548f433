// The font loader: a damaged font file on the card must be refused or drawn
// without reading outside its bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "framebuffer/framebuffer.hpp"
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
    // Drawn as the program draws it: cached, behind the compiled-in font,
    // near the canvas's edges.
    static auto builtin = *mirabel::Font::load(mirabel::embedded_font_bytes(), nullptr);
    auto fb = mirabel::Framebuffer::in_memory(64, 32);
    mirabel::TextRenderer text(*font, fb, mirabel::GlyphCache::Enabled, builtin);
    text.draw_text("Ag\xE1\xBA\xBF\xE2\x82\xAC\xF0\x9F\x98\x80", 2, 20, 0xFFFFFFFF, 13);
    text.draw_text("Ag", -3, 40, 0xFFFFFFFF, 18);
    return 0;
}
