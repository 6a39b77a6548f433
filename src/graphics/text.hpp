// Text: the loaded TrueType font and the renderer that measures strings and
// draws them into the back buffer. Text is UTF-8, walked one character at a
// time with no kerning, shaping or line breaking. A character missing from
// the font is drawn from the fallback font (the compiled-in one, behind a
// font from a file); missing from both, it draws the font's missing-glyph
// shape.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "graphics/canvas.hpp"

namespace mirabel {

class Framebuffer;

// One rasterised glyph: xmin is the offset from the pen to the bitmap's left
// column, ymin the offset from the baseline up to its bottom row; coverage is
// width x height bytes, top row first, 0 empty to 255 full.
struct Glyph {
    std::int32_t xmin = 0;
    std::int32_t ymin = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float advance = 0;
    std::vector<std::uint8_t> coverage;
};

// How far from the pen, in em, a glyph's bitmap may reach either way.
inline constexpr int kMaxGlyphReach = 16;

// A glyph as the renderer's cache keeps it: the bitmap, and its covered
// pixels split into the fully covered ones (stored as the colour) and the
// edges (blended), as offsets from the bitmap's top-left pixel in a canvas
// of one row length, so that drawing a glyph wholly inside the canvas runs
// two loops without a branch per pixel.
struct CachedGlyph {
    Glyph glyph;
    std::int32_t stride = -1;  // the row length the offsets are for; -1 none yet
    std::vector<std::uint32_t> solid;
    std::vector<std::uint32_t> edge;
    std::vector<std::uint8_t> edge_alpha;

    explicit CachedGlyph(Glyph g) : glyph(std::move(g)) {}
    // Computes the offsets for a canvas of this row length.
    void place(std::int32_t row_length);
    std::size_t bytes() const;
};

class Font {
public:
    // Loads a TrueType file (the first face of a collection). `bytes` must
    // stay alive as long as the font; the font keeps `owner` (which may be
    // null for static data) for that. A refusal says why in a few words.
    // `read_some` is called now and then while every glyph is checked (a
    // mapped file lets go of the pages read so far).
    static Result<std::shared_ptr<const Font>> load(std::span<const std::uint8_t> bytes,
                                                    std::shared_ptr<const void> owner,
                                                    const std::function<void()>& read_some = {});
    ~Font();

    std::uint16_t glyph_index(char32_t c) const;
    // Rasterises at `size` pixels per em. The bitmap is sized from the
    // outline's own points (not the box the file declares), at most
    // kMaxGlyphReach em from the pen either way; points beyond that are
    // pulled in to it, so the rasteriser never writes outside the bitmap.
    Glyph rasterize(std::uint16_t glyph, float size) const;

    // The face's full name ("" when it has none) and how many faces the
    // file holds (more than one for a collection).
    const std::string& name() const;
    std::uint32_t faces() const;

private:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The font compiled into the program (Liberation Sans Bold 2.1.5).
std::span<const std::uint8_t> embedded_font_bytes();

enum class GlyphCache { Enabled, Disabled };

// Which font draws a character.
enum class GlyphSource { Font, Fallback, Missing };

// The font plus the framebuffer it draws into. Made once at start-up and used
// by the main thread only; it never owns the framebuffer.
class TextRenderer {
public:
    TextRenderer(std::shared_ptr<const Font> font, Framebuffer& target, GlyphCache cache = GlyphCache::Enabled,
                 std::shared_ptr<const Font> fallback = nullptr);

    GlyphSource glyph_source(char32_t c);

    // Sum of the advance widths, each truncated toward zero: the pen travel
    // of draw_text.
    std::int32_t measure_text(std::string_view text, float size);
    // Draws one line; the pen starts at x and y is the baseline.
    void draw_text(std::string_view text, std::int32_t x, std::int32_t y, Color colour, float size);
    // The same into a canvas of the target's pixels (its clip applies).
    void draw_text(Canvas c, std::string_view text, std::int32_t x, std::int32_t y, Color colour, float size);

    Canvas canvas() const;
    Framebuffer& target() const { return *target_; }
    // A renderer of the same fonts drawing into `target`, with a cache of
    // its own: for another thread (the fonts are only read).
    TextRenderer twin(Framebuffer& target) const { return TextRenderer(font_, target, cache_mode_, fallback_); }

private:
    // A character's glyph: the font that draws it (0 the font, 1 the
    // fallback) in bit 16, the glyph index below.
    std::uint32_t pick(char32_t c);
    std::uint32_t look_up(char32_t c) const;
    CachedGlyph& cached_glyph(char32_t c, float size);
    void tint(Color colour);
    const Glyph& glyph_for(char32_t c, float size);

    std::shared_ptr<const Font> font_;
    std::shared_ptr<const Font> fallback_;
    Framebuffer* target_;
    GlyphCache cache_mode_;
    // Keyed by the pick and the size's bit pattern; rasterising is
    // deterministic, so cached and fresh glyphs are identical. Bounded in
    // glyphs and in coverage bytes.
    std::unordered_map<std::uint64_t, CachedGlyph> cache_;
    std::size_t cached_bytes_ = 0;
    // Picks of the characters below U+2000 (Latin, Vietnamese,
    // punctuation), filled as they are first met; -1 = not looked up yet.
    std::vector<std::int32_t> pick_cache_;
    // Picks of the others (CJK, Hangul, Arabic, ...), bounded.
    std::unordered_map<char32_t, std::uint32_t> wide_pick_cache_;
    // The cached glyphs of the characters below U+2000 at the last few
    // sizes drawn, straight by character (entries point into cache_, whose
    // nodes never move; emptied with it).
    struct SizeTable {
        std::uint32_t size_bits = 0;
        std::vector<CachedGlyph*> glyphs;
    };
    std::array<SizeTable, 4> size_tables_;
    std::size_t next_size_table_ = 0;
    // The last text colour's red and blue (two 16-bit lanes) and green,
    // each times every coverage value: an edge pixel's blend then needs
    // only the destination's products.
    Color tinted_colour_ = 0;
    std::vector<std::uint32_t> tint_rb_;
    std::vector<std::uint32_t> tint_g_;
    Glyph scratch_;
};

// Where the font is looked for, in order, before the compiled-in one.
inline constexpr std::array<const char*, 2> kFontSearchPaths = {
    "/usr/trimui/apps/player/regular.ttf",
    "/mnt/SDCARD/Apps/mirabel/assets/regular.ttf",
};
inline std::vector<std::string> font_search_paths() { return {kFontSearchPaths.begin(), kFontSearchPaths.end()}; }

struct LoadedFont {
    std::shared_ptr<const Font> font;
    std::shared_ptr<const Font> fallback;  // the compiled-in font behind a file's; null when it is the font
    std::string source;                    // the path, or "embedded"
    std::string report;                    // the log line saying which font is used, or why a file is not
};

// A font file larger than this is not used (a CJK collection is some 17 MB).
inline constexpr std::uint64_t kMaxFontFileBytes = 64ull * 1024 * 1024;

// The first path that exists is used, mapped read-only; if it does not
// load as a font the compiled-in font is used at once. Fails only when even
// that cannot load.
Result<LoadedFont> find_font(const std::vector<std::string>& paths = font_search_paths());

// find_font, wrapped in a renderer for the framebuffer; logs the report.
Result<TextRenderer> load_font(Framebuffer& target, const std::vector<std::string>& paths = font_search_paths());

}  // namespace mirabel
