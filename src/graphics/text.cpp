/*
 * Loads fonts, turns glyphs into coverage bitmaps and draws lines of text with them. find_font
 * chooses between a font file and the compiled-in font, Font::load lets check_font judge the bytes
 * before stb_truetype gets them, and load_font builds a TextRenderer on the result. For each
 * character the renderer picks a glyph from the main or the fallback font, fetches or rasterises
 * its bitmap and blends it at the pen. The size tables point into the glyph cache, so emptying the
 * cache has to empty them too.
 */
#include "graphics/text.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/mapped_file.hpp"
#include "base/utf8.hpp"
#include "framebuffer/framebuffer.hpp"
#include "graphics/font_check.hpp"

extern "C" {
#include "stb_truetype.h"
}

namespace mirabel {

namespace {

// A renderer's cache stays small in practice (a few sizes of a few hundred
// glyphs, a few hundred KB); these bounds only stop hostile text or a
// hostile font from growing it without end.
constexpr std::size_t kMaxCachedGlyphs = 8192;
constexpr std::size_t kMaxCachedBytes = 16u << 20;
// Characters below this are found by direct index in the pick cache and the size tables; the
// others go through maps.
constexpr char32_t kIndexCacheSize = 0x2000;
constexpr std::size_t kMaxWidePicks = 4096;
// Glyph indices take 16 bits, so bit 16 is free to name the font: glyph 5 of the fallback is
// 0x10005.
constexpr std::uint32_t kFallbackBit = 1u << 16;

struct ShapeFree {
    const stbtt_fontinfo* info;
    void operator()(stbtt_vertex* v) const { stbtt_FreeShape(info, v); }
};

}  // namespace

// bytes is only a view, and info keeps a pointer into the same data. owner keeps that data alive
// as long as the font; it is null for the compiled-in bytes, which need no owner.
struct Font::Impl {
    stbtt_fontinfo info{};
    std::span<const std::uint8_t> bytes;
    FontLayout layout;
    std::string name;
    std::shared_ptr<const void> owner;
};

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;

Result<std::shared_ptr<const Font>> Font::load(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> owner,
                                               const std::function<void()>& read_some) {
    // Only a file whose every table the rasteriser reads is whole reaches it.
    auto layout = check_font(bytes, read_some);
    // Covers what was read after the last full batch of glyphs, and runs whether or not the check
    // succeeded.
    if (read_some) read_some();
    if (!layout) return layout.error();
    auto impl = std::make_unique<Impl>();
    impl->bytes = bytes;
    impl->layout = *layout;
    impl->name = face_name(bytes, *layout);
    impl->owner = std::move(owner);
    if (!stbtt_InitFont(&impl->info, bytes.data(), static_cast<int>(layout->face_offset)))
        return Error{"cannot read the font tables"};
    return std::shared_ptr<const Font>(new Font(std::move(impl)));
}

std::uint16_t Font::glyph_index(char32_t c) const { return lookup_glyph(impl_->bytes, impl_->layout, c); }
const std::string& Font::name() const { return impl_->name; }
std::uint32_t Font::faces() const { return impl_->layout.faces; }

// Gets the outline in font units, limits it to a box around the pen, converts that box to whole
// pixels and rasterises into a bitmap of exactly that size.
Glyph Font::rasterize(std::uint16_t glyph, float size) const {
    if (glyph >= impl_->layout.num_glyphs) glyph = 0;
    Glyph g;
    const float scale = stbtt_ScaleForMappingEmToPixels(&impl_->info, size);
    int advance = 0;
    int lsb = 0;
    stbtt_GetGlyphHMetrics(&impl_->info, glyph, &advance, &lsb);
    // Set before the early returns, so a glyph without an outline, such as a space, still moves
    // the pen.
    g.advance = static_cast<float>(advance) * scale;
    stbtt_vertex* raw = nullptr;
    const int count = stbtt_GetGlyphShape(&impl_->info, glyph, &raw);
    // Takes ownership before the first return, so the shape is freed on every path.
    const std::unique_ptr<stbtt_vertex, ShapeFree> shape(raw, ShapeFree{&impl_->info});
    if (count <= 0 || !raw) return g;
    const std::span<stbtt_vertex> points(raw, static_cast<std::size_t>(count));
    // The box of every point, control points included (a quadratic curve
    // stays inside its control points), within reach of the pen.
    const int reach = std::min(32767, kMaxGlyphReach * static_cast<int>(impl_->layout.units_per_em));
    int x0 = reach, y0 = reach, x1 = -reach, y1 = -reach;
    for (const auto& p : points) {
        x0 = std::min({x0, int{p.x}, int{p.cx}}), x1 = std::max({x1, int{p.x}, int{p.cx}});
        y0 = std::min({y0, int{p.y}, int{p.cy}}), y1 = std::max({y1, int{p.y}, int{p.cy}});
    }
    x0 = std::max(x0, -reach), y0 = std::max(y0, -reach), x1 = std::min(x1, reach), y1 = std::min(y1, reach);
    if (x1 < x0 || y1 < y0) return g;
    // Points outside the box are moved to its edge, not removed, so the contours stay closed and
    // the outline stays inside the bitmap sized from the same box.
    for (auto& p : points) {
        p.x = static_cast<stbtt_vertex_type>(std::clamp(int{p.x}, x0, x1));
        p.cx = static_cast<stbtt_vertex_type>(std::clamp(int{p.cx}, x0, x1));
        p.y = static_cast<stbtt_vertex_type>(std::clamp(int{p.y}, y0, y1));
        p.cy = static_cast<stbtt_vertex_type>(std::clamp(int{p.cy}, y0, y1));
    }
    // Pixel bounds as the rasteriser computes a glyph's box.
    const int ix0 = static_cast<int>(std::floor(static_cast<float>(x0) * scale));
    // Font y grows upwards and bitmap y downwards, so the top row comes from -y1. With a scale of
    // 1/64 and y from -100 to 600, iy0 is -10 and iy1 is 2, which gives a height of 12 and a ymin
    // of -2.
    const int iy0 = static_cast<int>(std::floor(static_cast<float>(-y1) * scale));
    const int ix1 = static_cast<int>(std::ceil(static_cast<float>(x1) * scale));
    const int iy1 = static_cast<int>(std::ceil(static_cast<float>(-y0) * scale));
    if (ix1 <= ix0 || iy1 <= iy0) return g;
    g.xmin = ix0;
    g.ymin = -iy1;
    g.width = ix1 - ix0;
    g.height = iy1 - iy0;
    g.coverage.assign(static_cast<std::size_t>(g.width) * g.height, 0);
    stbtt__bitmap bitmap{g.width, g.height, g.width, g.coverage.data()};
    // 0.35 is the allowed curve error in pixels. ix0 and iy0 shift the box to the bitmap's first
    // pixel, and the 1 before the last argument flips y.
    stbtt_Rasterize(&bitmap, 0.35f, raw, count, scale, scale, 0, 0, ix0, iy0, 1, nullptr);
    return g;
}

TextRenderer::TextRenderer(std::shared_ptr<const Font> font, Framebuffer& target, GlyphCache cache,
                           std::shared_ptr<const Font> fallback)
    : font_(std::move(font)), fallback_(std::move(fallback)), target_(&target), cache_mode_(cache) {}

Canvas TextRenderer::canvas() const { return canvas_of(*target_); }

// The fallback is asked only when the main font lacks the character. If both lack it the result is
// 0, which draws the main font's missing glyph.
std::uint32_t TextRenderer::look_up(char32_t c) const {
    const std::uint16_t index = font_->glyph_index(c);
    if (index != 0 || !fallback_) return index;
    const std::uint16_t other = fallback_->glyph_index(c);
    return other != 0 ? kFallbackBit | other : 0;
}

std::uint32_t TextRenderer::pick(char32_t c) {
    if (c < kIndexCacheSize) {
        // -1 marks a slot not looked up yet. 0 cannot serve for that, because it is a real answer:
        // neither font has the character.
        if (pick_cache_.empty()) pick_cache_.assign(kIndexCacheSize, -1);
        std::int32_t& slot = pick_cache_[c];
        if (slot < 0) slot = static_cast<std::int32_t>(look_up(c));
        return static_cast<std::uint32_t>(slot);
    }
    if (auto it = wide_pick_cache_.find(c); it != wide_pick_cache_.end()) return it->second;
    // Emptied as a whole when full; a lost entry only costs another lookup.
    if (wide_pick_cache_.size() >= kMaxWidePicks) wide_pick_cache_.clear();
    return wide_pick_cache_.emplace(c, look_up(c)).first->second;
}

GlyphSource TextRenderer::glyph_source(char32_t c) {
    const std::uint32_t p = pick(c);
    if (p == 0) return GlyphSource::Missing;
    return (p & kFallbackBit) ? GlyphSource::Fallback : GlyphSource::Font;
}

// Turns the coverage into pixel offsets from the glyph's top left corner for one canvas width.
// With rows of 800 pixels, row 2 and column 3 become 1603, so another width needs a new call. edge
// and edge_alpha run in parallel.
void CachedGlyph::place(std::int32_t row_length) {
    stride = row_length;
    solid.clear();
    edge.clear();
    edge_alpha.clear();
    for (std::int32_t r = 0; r < glyph.height; ++r) {
        for (std::int32_t c = 0; c < glyph.width; ++c) {
            const std::uint8_t a = glyph.coverage[static_cast<std::size_t>(r) * glyph.width + c];
            const auto offset = static_cast<std::uint32_t>(std::int64_t{r} * row_length + c);
            if (a == 255) solid.push_back(offset);
            if (a != 0 && a != 255) edge.push_back(offset), edge_alpha.push_back(a);
        }
    }
}

std::size_t CachedGlyph::bytes() const {
    // Placed, the offsets take at most five bytes a covered pixel.
    return sizeof(CachedGlyph) + glyph.coverage.size() * 6;
}

// Tries the size table first, one pointer per low character, then the map keyed by glyph and size.
// The returned reference lasts only until a later call empties the cache.
CachedGlyph& TextRenderer::cached_glyph(char32_t c, float size) {
    const std::uint32_t size_bits = std::bit_cast<std::uint32_t>(size);
    SizeTable* table = nullptr;
    if (c < kIndexCacheSize) {
        for (auto& t : size_tables_) {
            if (!t.glyphs.empty() && t.size_bits == size_bits) table = &t;
        }
        if (table && table->glyphs[c]) return *table->glyphs[c];
    }
    const std::uint32_t p = pick(c);
    // The key holds the picked glyph, not the character, so characters that share a glyph share
    // one bitmap. Sizes are told apart by their exact bits.
    const std::uint64_t key = (std::uint64_t{p} << 32) | size_bits;
    auto it = cache_.find(key);
    if (it == cache_.end()) {
        CachedGlyph g(((p & kFallbackBit) ? *fallback_ : *font_).rasterize(static_cast<std::uint16_t>(p), size));
        // Room is made before inserting, by dropping everything at once. A single glyph above the
        // byte limit is still stored, since the caller needs a reference to it.
        if (cache_.size() >= kMaxCachedGlyphs || cached_bytes_ + g.bytes() > kMaxCachedBytes) {
            cache_.clear();
            cached_bytes_ = 0;
            for (auto& t : size_tables_) t.glyphs.clear();
            // The table found above has just been emptied, and indexing it would go out of range;
            // null makes the code below set one up again.
            table = nullptr;
        }
        cached_bytes_ += g.bytes();
        it = cache_.emplace(key, std::move(g)).first;
    }
    if (c < kIndexCacheSize) {
        if (!table) {
            // Tables are reused in turn, so a new size takes over the slot that was assigned
            // longest ago.
            table = &size_tables_[next_size_table_++ % size_tables_.size()];
            table->size_bits = size_bits;
            table->glyphs.assign(kIndexCacheSize, nullptr);
        }
        table->glyphs[c] = &it->second;
    }
    return it->second;
}

// Without the cache, the result lives in scratch_ and is overwritten by the next call.
const Glyph& TextRenderer::glyph_for(char32_t c, float size) {
    if (cache_mode_ == GlyphCache::Enabled) return cached_glyph(c, size).glyph;
    const std::uint32_t p = look_up(c);
    scratch_ = ((p & kFallbackBit) ? *fallback_ : *font_).rasterize(static_cast<std::uint16_t>(p), size);
    return scratch_;
}

std::int32_t TextRenderer::measure_text(std::string_view text, float size) {
    std::int32_t width = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Each advance is cut to whole pixels before it is added, exactly as draw_text moves its
        // pen, so the measured width matches the drawn one. Two advances of 7.9 make 14, not 15.
        width += static_cast<std::int32_t>(glyph_for(utf8_next(text, pos), size).advance);
    }
    return width;
}

void TextRenderer::draw_text(std::string_view text, std::int32_t x, std::int32_t y, Color colour, float size) {
    draw_text(canvas(), text, x, y, colour, size);
}

namespace {

// The bitmap's rows and columns that fall inside the clip, blended one by one.
void draw_clipped(Canvas c, const Glyph& g, std::int64_t left, std::int64_t top, Color colour) {
    const ClipRect b = c.bounds();
    // The clip is expressed in the bitmap's own rows and columns: with top at -3 and the clip
    // starting at 0, drawing begins at row 3.
    const std::int64_t r0 = std::max<std::int64_t>(0, b.y0 - top);
    const std::int64_t r1 = std::min<std::int64_t>(g.height, b.y1 - top);
    const std::int64_t c0 = std::max<std::int64_t>(0, b.x0 - left);
    const std::int64_t c1 = std::min<std::int64_t>(g.width, b.x1 - left);
    for (std::int64_t r = r0; r < r1 && c0 < c1; ++r) {
        const std::uint8_t* row = g.coverage.data() + r * g.width;
        std::uint32_t* dst = c.pixels + (top + r) * c.width + left;
        for (std::int64_t col = c0; col < c1; ++col) {
            const std::uint32_t a = row[col];
            if (a == 0) continue;
            dst[col] = a == 255 ? colour : blend_colour(dst[col], colour, a);
        }
    }
}

}  // namespace

// Prepares colour times alpha for all 256 alphas. Red and blue share one word: 255 * 255 is 65025,
// which fits in 16 bits, so blue cannot carry into red.
void TextRenderer::tint(Color colour) {
    tinted_colour_ = colour;
    tint_rb_.resize(256);
    tint_g_.resize(256);
    for (std::uint32_t a = 0; a < 256; ++a) {
        tint_rb_[a] = (colour & 0xFF00FFu) * a;
        tint_g_[a] = ((colour >> 8) & 0xFFu) * a;
    }
}

void TextRenderer::draw_text(Canvas c, std::string_view text, std::int32_t x, std::int32_t y, Color colour,
                             float size) {
    const ClipRect b = c.bounds();
    std::int64_t pen = x;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t ch = utf8_next(text, pos);
        CachedGlyph* cached = cache_mode_ == GlyphCache::Enabled ? &cached_glyph(ch, size) : nullptr;
        const Glyph& g = cached ? cached->glyph : glyph_for(ch, size);
        const std::int64_t left = pen + g.xmin;
        // ymin is the bottom edge relative to the baseline. With the baseline at 100, ymin -2 and
        // height 12, the top row is 90.
        const std::int64_t top = std::int64_t{y} - (g.ymin + g.height);
        // Only a glyph wholly inside the clip may use the stored offsets, which are written
        // without a test for each pixel; any other goes through draw_clipped.
        const bool inside = left >= b.x0 && top >= b.y0 && left + g.width <= b.x1 && top + g.height <= b.y1;
        if (cached && inside && g.width > 0) {
            if (cached->stride != c.width) cached->place(c.width);
            // The empty test covers the first draw, before any products exist for tinted_colour_
            // to describe.
            if (tint_rb_.empty() || tinted_colour_ != colour) tint(colour);
            std::uint32_t* origin = c.pixels + top * c.width + left;
            for (const std::uint32_t offset : cached->solid) origin[offset] = colour;
            for (std::size_t k = 0; k < cached->edge.size(); ++k) {
                std::uint32_t& px = origin[cached->edge[k]];
                const std::uint32_t a = cached->edge_alpha[k], ia = 255 - a;
                // blend_colour, with the colour's products looked up.
                std::uint32_t rb = tint_rb_[a] + (px & 0xFF00FFu) * ia;
                std::uint32_t g = tint_g_[a] + ((px >> 8) & 0xFFu) * ia;
                // Divides both halves by 255 using shifts: 32640, which is 128 * 255, gives (32640
                // + 1 + 127) >> 8 = 128. The sums stay below 65536, so the halves do not mix.
                rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
                g = (g + 1 + (g >> 8)) >> 8;
                px = 0xFF000000u | rb | (g << 8);
            }
        } else if (g.width > 0) {
            draw_clipped(c, g, left, top, colour);
        }
        // Also runs for glyphs with nothing to draw, so spaces take up room.
        pen += static_cast<std::int32_t>(g.advance);
    }
}

namespace {

std::string describe(const Font& font) {
    std::string text = font.name().empty() ? "unnamed font" : font.name();
    if (font.faces() > 1) text += ", the first of the " + std::to_string(font.faces()) + " faces of a collection";
    return text;
}

}  // namespace

// The first path that exists decides, even if it cannot be used; only paths with no file are
// passed over. The compiled-in font is loaded first because every successful outcome uses it,
// alone or as the fallback.
Result<LoadedFont> find_font(const std::vector<std::string>& paths) {
    auto embedded = Font::load(embedded_font_bytes(), nullptr);
    if (!embedded) return Error{"Failed to load embedded font"};
    const std::string builtin = "the built-in font (" + describe(**embedded) + ")";
    for (const auto& path : paths) {
        // Mapped, not read: only the pages of the glyphs drawn stay in
        // memory, and the page cache may drop them again.
        auto mapped = MappedFile::open(path, kMaxFontFileBytes);
        if (!mapped && !file_exists(path)) continue;
        if (!mapped) {
            return LoadedFont{std::move(*embedded), nullptr, "embedded",
                              "[Font] Not using " + path + ": " + mapped.error().message + ". Using " + builtin};
        }
        const auto& file = *mapped;
        // The mapping is passed as the owner, so it lives as long as the font. The callback lets
        // go of its pages while the check runs through the whole file.
        auto font = Font::load(file->bytes(), file, [&file] { file->let_go(); });
        if (font) {
            std::string report = "[Font] Using " + path + " (" + describe(**font) + "), with " + builtin +
                                 " for the characters it lacks";
            return LoadedFont{std::move(*font), std::move(*embedded), path, std::move(report)};
        }
        // A readable file that is no font: straight to the compiled-in one.
        return LoadedFont{std::move(*embedded), nullptr, "embedded",
                          "[Font] Not using " + path + ": " + font.error().message + ". Using " + builtin};
    }
    return LoadedFont{std::move(*embedded), nullptr, "embedded", "[Font] Using " + builtin};
}

// The renderer keeps a pointer to target, so the framebuffer must outlive it.
Result<TextRenderer> load_font(Framebuffer& target, const std::vector<std::string>& paths) {
    auto found = find_font(paths);
    if (!found) return found.error();
    log_line(found->report);
    return TextRenderer(std::move(found->font), target, GlyphCache::Enabled, std::move(found->fallback));
}

}  // namespace mirabel
