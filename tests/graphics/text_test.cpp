#include "graphics/text.hpp"

#include <gtest/gtest.h>

#include "framebuffer/framebuffer.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

std::shared_ptr<const Font> embedded() {
    auto f = Font::load(embedded_font_bytes(), nullptr);
    EXPECT_TRUE(f);
    return *f;
}

TEST(Text, EmptyStringMeasuresZeroAndDrawsNothing) {
    Framebuffer fb = Framebuffer::in_memory(64, 32);
    TextRenderer text(embedded(), fb);
    EXPECT_EQ(text.measure_text("", 13), 0);
    const auto before = fb.pixels;
    text.draw_text("", 5, 20, 0xFFFFFFFF, 13);
    EXPECT_EQ(fb.pixels, before);
}

TEST(Text, MeasureIsThePenTravelOfTruncatedAdvances) {
    Framebuffer fb = Framebuffer::in_memory(8, 8);
    TextRenderer text(embedded(), fb);
    const auto font = embedded();
    std::int32_t sum = 0;
    for (char32_t c : {U'Đ', U'a', U'n', U'g'})
        sum += static_cast<std::int32_t>(font->rasterize(font->glyph_index(c), 13).advance);
    EXPECT_EQ(text.measure_text("Đang", 13), sum);
    EXPECT_GT(text.measure_text("MIRABEL", 32), text.measure_text("MIRABEL", 20));
}

TEST(Text, VietnameseLettersAndTheBulletHaveGlyphs) {
    const auto font = embedded();
    for (char32_t c : {U'Đ', U'ế', U'ố', U'ị', U'ầ', U'ạ', U'•', U'–'}) {
        EXPECT_NE(font->glyph_index(c), 0) << static_cast<unsigned>(c);
    }
    EXPECT_EQ(font->glyph_index(U'\U0001F4FA'), 0);  // missing: glyph 0 is drawn
}

TEST(Text, CachedAndUncachedDrawingGiveIdenticalPixels) {
    Framebuffer a = Framebuffer::in_memory(640, 60);
    Framebuffer b = Framebuffer::in_memory(640, 60);
    TextRenderer cached(embedded(), a, GlyphCache::Enabled);
    TextRenderer fresh(embedded(), b, GlyphCache::Disabled);
    for (auto* t : {&cached, &fresh}) {
        for (int pass = 0; pass < 2; ++pass) {  // the second pass hits the cache
            t->draw_text("Đang kết nối YouTube... • 12:36", 3, 20, 0xFFAAAAAA, 13);
            t->draw_text("Nhạc trẻ mới nhất 2025 🎵 \xff", 3, 48, 0xFFFFFFFF, 18);
        }
    }
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(cached.measure_text("kết nối", 18), fresh.measure_text("kết nối", 18));
}

TEST(Text, GreyEdgesBlendAndFullCoverageStoresTheColour) {
    Framebuffer fb = Framebuffer::in_memory(40, 30);
    std::fill(fb.pixels.begin(), fb.pixels.end(), 0xFF000000);
    TextRenderer text(embedded(), fb);
    text.draw_text("W", 2, 24, 0xFFFFFFFF, 24);
    bool full = false, partial = false;
    for (auto p : fb.pixels) {
        EXPECT_EQ(p >> 24, 0xFFu);
        const auto r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        EXPECT_TRUE(r == g && g == b);  // white over black stays grey
        full |= r == 255;
        partial |= r > 0 && r < 255;
    }
    EXPECT_TRUE(full);
    EXPECT_TRUE(partial);
}

TEST(Text, BaselineAboveTheTopDrawsOnlyTheRowsInside) {
    // The same text drawn 10 rows higher on a canvas cut at the top must
    // equal the lower rows of a full drawing.
    Framebuffer full = Framebuffer::in_memory(100, 40);
    Framebuffer cut = Framebuffer::in_memory(100, 30);
    TextRenderer a(embedded(), full), b(embedded(), cut);
    a.draw_text("Ágy", 4, 25, 0xFFFFFFFF, 24);
    b.draw_text("Ágy", 4, 15, 0xFFFFFFFF, 24);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(cut.pixels[y * 100 + x], full.pixels[(y + 10) * 100 + x]) << x << "," << y;
    }
    b.draw_text("Ágy", -10, -100, 0xFFFFFFFF, 24);  // wholly outside: no crash, nothing drawn
}

TEST(FontSearch, FirstReadablePathWinsAndABadFontFallsToTheEmbeddedOne) {
    test::TempDir dir;
    const std::string real = MIRABEL_SOURCE_DIR "/assets/regular.ttf";
    dir.write("garbage.ttf", "this is not a font");
    dir.write("truncated.ttf", std::string("\x00\x01\x00\x00\x00\x10", 6) + std::string(200, '\xff'));

    struct Case {
        std::vector<std::string> paths;
        std::string source;
    };
    const std::vector<Case> cases = {
        {{dir.file("missing.ttf"), real}, real},
        {{dir.file("garbage.ttf"), real}, "embedded"},  // no second try after a bad file
        {{dir.file("truncated.ttf")}, "embedded"},
        {{dir.file("missing.ttf"), dir.file("also-missing.ttf")}, "embedded"},
        {{}, "embedded"},
    };
    for (const auto& c : cases) {
        auto found = find_font(c.paths);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->source, c.source);
        EXPECT_NE(found->font->glyph_index(U'ế'), 0);
    }
}

}  // namespace
}  // namespace mirabel
