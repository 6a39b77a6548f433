// Checks a TrueType file before the rasteriser sees it. stb_truetype
// trusts every offset and count in the file; a damaged font file on the
// card (the search order reads one before the compiled-in font) must be
// refused instead of read past its end. The check holds the file to what
// the rasteriser relies on (tables whole, outlines parseable, composites
// finite and within 16-bit coordinates), not to what well-made fonts
// happen to do: real fonts have points outside their glyph's box and
// ligatures many em wide. The character map is looked up here, with every
// read bounds-checked, so the rasteriser only ever gets glyph indices the
// font holds.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/result.hpp"

namespace mirabel {

struct FontLayout {
    std::uint32_t face_offset = 0;  // where the face's table directory starts (0 unless a collection)
    std::uint32_t faces = 1;        // faces in the file; a collection (.ttc) holds several, the first is used
    std::uint32_t index_map = 0;    // the character map subtable used (as the rasteriser picks it)
    std::uint16_t num_glyphs = 0;
    std::uint16_t units_per_em = 0;
};

// A glyph's outline may hold at most this many points once its components
// are placed (real glyphs hold a few hundred).
inline constexpr std::uint32_t kMaxGlyphPoints = 65536;

// The file's layout (of its first face, for a collection) when every table
// the rasteriser touches is whole and consistent: the table directory;
// head, maxp, hhea, hmtx, loca and glyf (TrueType outlines only); every
// glyph's outline (parseable within its bytes; composites placed by
// offsets, without cycles, at most 8 levels deep, at most kMaxGlyphPoints
// points, every placed point within 16-bit coordinates); the character
// map's header. Otherwise one short reason ("PostScript (CFF) outlines are
// not supported", "glyph 12 is damaged", ...).
// `read_some`, when given, is called after every kGlyphsBetweenReleases
// glyphs (a mapped file lets go of the pages read so far).
inline constexpr std::uint32_t kGlyphsBetweenReleases = 512;
Result<FontLayout> check_font(std::span<const std::uint8_t> bytes, const std::function<void()>& read_some = {});

// The face's full name from its name table ("Liberation Sans Bold"), in
// printable ASCII, at most 64 characters; empty when it has none.
std::string face_name(std::span<const std::uint8_t> bytes, const FontLayout& layout);

// The glyph of a character through the character map, the way the
// rasteriser maps it for a sound font (formats 0, 4, 6, 12 and 13), with
// every read checked; 0 when absent, unreadable or not below num_glyphs.
std::uint16_t lookup_glyph(std::span<const std::uint8_t> bytes, const FontLayout& layout, char32_t c);

}  // namespace mirabel
