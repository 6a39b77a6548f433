// Text: the loaded TrueType font and the renderer that measures strings and
// draws them into the back buffer. Text is UTF-8, walked one character at a
// time with no kerning, shaping or line breaking; a character missing from
// the font draws the font's missing-glyph shape.
#pragma once

#include <array>
#include <cstdint>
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

class Font {
public:
    // Loads a TrueType file. `bytes` must stay alive as long as the font; the
    // font keeps `owner` (which may be null for static data) for that.
    static Result<std::shared_ptr<const Font>> load(std::span<const std::uint8_t> bytes,
                                                    std::shared_ptr<const void> owner);
    ~Font();

    std::uint16_t glyph_index(char32_t c) const;
    // Rasterises at `size` pixels per em.
    Glyph rasterize(std::uint16_t glyph, float size) const;

private:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The font compiled into the program (Liberation Sans Bold 2.1.5).
std::span<const std::uint8_t> embedded_font_bytes();

enum class GlyphCache { Enabled, Disabled };

// The font plus the framebuffer it draws into. Made once at start-up and used
// by the main thread only; it never owns the framebuffer.
class TextRenderer {
public:
    TextRenderer(std::shared_ptr<const Font> font, Framebuffer& target, GlyphCache cache = GlyphCache::Enabled);

    // Sum of the advance widths, each truncated toward zero: the pen travel
    // of draw_text.
    std::int32_t measure_text(std::string_view text, float size);
    // Draws one line; the pen starts at x and y is the baseline.
    void draw_text(std::string_view text, std::int32_t x, std::int32_t y, Color colour, float size);
    // The same into a canvas of the target's pixels (its clip applies).
    void draw_text(Canvas c, std::string_view text, std::int32_t x, std::int32_t y, Color colour, float size);

    Canvas canvas() const;
    Framebuffer& target() const { return *target_; }

private:
    const Glyph& glyph_for(char32_t c, float size);

    std::shared_ptr<const Font> font_;
    Framebuffer* target_;
    GlyphCache cache_mode_;
    // Keyed by glyph index and the size's bit pattern; rasterising is
    // deterministic, so cached and fresh glyphs are identical.
    std::unordered_map<std::uint64_t, Glyph> cache_;
    // Glyph indices of the characters below U+2000 (Latin, Vietnamese,
    // punctuation), filled as they are first met; -1 = not looked up yet.
    std::vector<std::int32_t> glyph_index_cache_;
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
    std::string source;  // the path, or "embedded"
};

// The first path that can be read is used; if it does not load as a font the
// compiled-in font is used at once. Fails only when even that cannot load.
Result<LoadedFont> find_font(const std::vector<std::string>& paths = font_search_paths());

// find_font, wrapped in a renderer for the framebuffer.
Result<TextRenderer> load_font(Framebuffer& target, const std::vector<std::string>& paths = font_search_paths());

}  // namespace mirabel
