#include "graphics/text.hpp"

#include <bit>
#include <cstring>

#include "base/file_io.hpp"
#include "base/utf8.hpp"
#include "framebuffer/framebuffer.hpp"
#include "graphics/font_check.hpp"

extern "C" {
#include "stb_truetype.h"
}

namespace mirabel {

namespace {

// A renderer's cache stays small in practice (a few sizes of a few hundred
// glyphs); this bound only stops hostile text from growing it without end.
constexpr std::size_t kMaxCachedGlyphs = 8192;
constexpr char32_t kIndexCacheSize = 0x2000;

}  // namespace

struct Font::Impl {
    stbtt_fontinfo info{};
    std::span<const std::uint8_t> bytes;
    FontLayout layout;
    std::shared_ptr<const void> owner;
};

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;

Result<std::shared_ptr<const Font>> Font::load(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> owner) {
    // Only a file whose every table the rasteriser reads is whole reaches it.
    const auto layout = check_font(bytes);
    if (!layout) return Error{"Font: not a TrueType file, or a damaged one"};
    auto impl = std::make_unique<Impl>();
    impl->bytes = bytes;
    impl->layout = *layout;
    impl->owner = std::move(owner);
    if (!stbtt_InitFont(&impl->info, bytes.data(), 0)) return Error{"Font: cannot read the font tables"};
    return std::shared_ptr<const Font>(new Font(std::move(impl)));
}

std::uint16_t Font::glyph_index(char32_t c) const { return lookup_glyph(impl_->bytes, impl_->layout, c); }

Glyph Font::rasterize(std::uint16_t glyph, float size) const {
    if (glyph >= impl_->layout.num_glyphs) glyph = 0;
    Glyph g;
    const float scale = stbtt_ScaleForMappingEmToPixels(&impl_->info, size);
    int advance = 0;
    int lsb = 0;
    stbtt_GetGlyphHMetrics(&impl_->info, glyph, &advance, &lsb);
    g.advance = static_cast<float>(advance) * scale;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&impl_->info, glyph, scale, scale, &x0, &y0, &x1, &y1);
    if (x1 > x0 && y1 > y0) {
        g.xmin = x0;
        g.ymin = -y1;
        g.width = x1 - x0;
        g.height = y1 - y0;
        g.coverage.assign(static_cast<std::size_t>(g.width) * g.height, 0);
        stbtt_MakeGlyphBitmap(&impl_->info, g.coverage.data(), g.width, g.height, g.width, scale, scale, glyph);
    }
    return g;
}

TextRenderer::TextRenderer(std::shared_ptr<const Font> font, Framebuffer& target, GlyphCache cache)
    : font_(std::move(font)), target_(&target), cache_mode_(cache) {}

Canvas TextRenderer::canvas() const { return canvas_of(*target_); }

const Glyph& TextRenderer::glyph_for(char32_t c, float size) {
    if (cache_mode_ == GlyphCache::Disabled) {
        scratch_ = font_->rasterize(font_->glyph_index(c), size);
        return scratch_;
    }
    std::uint16_t index;
    if (c < kIndexCacheSize) {
        if (glyph_index_cache_.empty()) glyph_index_cache_.assign(kIndexCacheSize, -1);
        std::int32_t& slot = glyph_index_cache_[c];
        if (slot < 0) slot = font_->glyph_index(c);
        index = static_cast<std::uint16_t>(slot);
    } else {
        index = font_->glyph_index(c);
    }
    const std::uint64_t key = (std::uint64_t{index} << 32) | std::bit_cast<std::uint32_t>(size);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    if (cache_.size() >= kMaxCachedGlyphs) cache_.clear();
    return cache_.emplace(key, font_->rasterize(index, size)).first->second;
}

std::int32_t TextRenderer::measure_text(std::string_view text, float size) {
    std::int32_t width = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        width += static_cast<std::int32_t>(glyph_for(utf8_next(text, pos), size).advance);
    }
    return width;
}

void TextRenderer::draw_text(std::string_view text, std::int32_t x, std::int32_t y, Color colour, float size) {
    draw_text(canvas(), text, x, y, colour, size);
}

void TextRenderer::draw_text(Canvas c, std::string_view text, std::int32_t x, std::int32_t y, Color colour,
                             float size) {
    const ClipRect b = c.bounds();
    std::int64_t pen = x;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Glyph& g = glyph_for(utf8_next(text, pos), size);
        const std::int64_t left = pen + g.xmin;
        const std::int64_t top = std::int64_t{y} - (g.ymin + g.height);
        // The glyph's rows and columns that fall inside the clip, once.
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
        pen += static_cast<std::int32_t>(g.advance);
    }
}

Result<LoadedFont> find_font(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        auto bytes = read_file(path);
        if (!bytes) continue;
        auto owner = std::make_shared<const std::string>(std::move(*bytes));
        std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(owner->data()), owner->size());
        if (auto font = Font::load(span, owner)) return LoadedFont{std::move(*font), path};
        break;  // a readable file that is no font: straight to the compiled-in one
    }
    auto font = Font::load(embedded_font_bytes(), nullptr);
    if (!font) return Error{"Failed to load embedded font"};
    return LoadedFont{std::move(*font), "embedded"};
}

Result<TextRenderer> load_font(Framebuffer& target, const std::vector<std::string>& paths) {
    auto found = find_font(paths);
    if (!found) return found.error();
    return TextRenderer(std::move(found->font), target);
}

}  // namespace mirabel
