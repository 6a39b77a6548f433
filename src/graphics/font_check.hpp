// Checks a TrueType file before the rasteriser sees it. stb_truetype
// trusts every offset and count in the file; a damaged font file on the
// card (the search order reads one before the compiled-in font) must be
// refused instead of read past its end. The character map is looked up
// here, with every read bounds-checked, so the rasteriser only ever gets
// glyph indices the font holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace mirabel {

struct FontLayout {
    std::uint32_t index_map = 0;  // the character map subtable used (as the rasteriser picks it)
    std::uint16_t num_glyphs = 0;
};

// The file's layout when every table the rasteriser touches is whole and
// consistent: the table directory; head, maxp, hhea, hmtx, loca and glyf
// (TrueType outlines only); every glyph's outline (points inside its box,
// composites without cycles, at most 8 levels deep, offsets within a few
// em); the character map's header. Nothing for anything else.
std::optional<FontLayout> check_font(std::span<const std::uint8_t> bytes);

// The glyph of a character through the character map, the way the
// rasteriser maps it for a sound font (formats 0, 4, 6, 12 and 13), with
// every read checked; 0 when absent, unreadable or not below num_glyphs.
std::uint16_t lookup_glyph(std::span<const std::uint8_t> bytes, const FontLayout& layout, char32_t c);

}  // namespace mirabel
