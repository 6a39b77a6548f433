/*
 * Checks text measuring and drawing, the search for a font file with its fallback to the
 * compiled-in font, and the handling of damaged fonts. Drawing tests attach a TextRenderer to an
 * in-memory framebuffer and inspect its pixels, in places comparing two renderers that must agree.
 * Font tests write files into a temporary directory, pass their paths to find_font and look at the
 * source, report and font it returns. Damaged files are made by patching big-endian fields of the
 * bundled font at offsets found through its table directory.
 */
#include "graphics/text.hpp"

#include <gtest/gtest.h>

#include <random>

#include "base/file_io.hpp"
#include "framebuffer/framebuffer.hpp"
#include "graphics/font_check.hpp"
#include "test_util.hpp"

extern "C" {
#include "stb_truetype.h"
}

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
    // Each advance is cut to a whole pixel before it is added. Two advances of 7.6 would make 14,
    // while cutting their sum once would make 15.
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
        // The second pass also blends over the first one's edges, so the pixels differ from a
        // single drawing. The comparison still holds because both renderers draw the same
        // sequence.
        for (int pass = 0; pass < 2; ++pass) {  // the second pass hits the cache
            t->draw_text("Đang kết nối YouTube... • 12:36", 3, 20, 0xFFAAAAAA, 13);
            // The emoji lies above U+FFFF and the lone 0xFF byte is not valid UTF-8, so the
            // comparison also covers wide code points and malformed input.
            t->draw_text("Nhạc trẻ mới nhất 2025 🎵 \xff", 3, 48, 0xFFFFFFFF, 18);
        }
    }
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(cached.measure_text("kết nối", 18), fresh.measure_text("kết nối", 18));
}

TEST(Text, GreyEdgesBlendAndFullCoverageStoresTheColour) {
    Framebuffer fb = Framebuffer::in_memory(40, 30);
    // On opaque black, white text gives each channel a value that follows the glyph's coverage, so
    // 255 means full and anything between means an edge.
    std::fill(fb.pixels.begin(), fb.pixels.end(), 0xFF000000);
    TextRenderer text(embedded(), fb);
    text.draw_text("W", 2, 24, 0xFFFFFFFF, 24);
    // Both flags are needed: a canvas left black would pass the checks inside the loop.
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
    // Ten rows shorter, with the baseline at 15 instead of 25, so row y here matches row y + 10 of
    // the full canvas.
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

// Reads a big-endian number. The casts to an unsigned byte matter where char is signed: 0xFF would
// otherwise widen to 0xFFFFFFFF and overwrite the higher bytes.
std::uint32_t be32(const std::string& s, std::size_t at) {
    return (std::uint32_t{static_cast<std::uint8_t>(s[at])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(s[at + 1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(s[at + 2])} << 8) | static_cast<std::uint8_t>(s[at + 3]);
}
// Overwrites two bytes in place, high byte first, so the string keeps its length and other offsets
// stay valid. Both at and at + 1 must lie inside it.
void put16(std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v >> 8);
    s[at + 1] = static_cast<char>(v);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    // The shifts run 24, 16, 8, 0, so 0x00FFFFFF is stored as 00 FF FF FF.
    for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (24 - 8 * k));
}
// Where a table of the font starts.
std::size_t table_of(const std::string& font, const char* tag) {
    const std::size_t count = (static_cast<std::uint8_t>(font[4]) << 8) | static_cast<std::uint8_t>(font[5]);
    for (std::size_t i = 0; i < count; ++i) {
        // Directory entries are 16 bytes each and follow a 12-byte header. The tag comes first and
        // the table's offset sits 8 bytes in.
        if (font.compare(12 + i * 16, 4, tag) == 0) return be32(font, 12 + i * 16 + 8);
    }
    // Zero can stand for "not found" because the font's header occupies that offset.
    return 0;
}

TEST(FontSearch, FirstReadablePathWinsAndABadFontFallsToTheEmbeddedOne) {
    test::TempDir dir;
    const std::string real = MIRABEL_SOURCE_DIR "/assets/regular.ttf";
    dir.write("garbage.ttf", "this is not a font");
    // The header announces 16 tables, whose directory would end at 12 + 16 * 16 = 268, but the
    // file has only 206 bytes. The explicit length 6 keeps the zero bytes, which would otherwise
    // end the literal at once.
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

// A collection (whatever its name) is read through its first face; the
// report names the face and says so.
TEST(FontSearch, ACollectionUsesItsFirstFace) {
    test::TempDir dir;
    const std::string font = *read_file(MIRABEL_SOURCE_DIR "/assets/regular.ttf", SIZE_MAX);
    // Two faces, both the bundled font's directory, which moves 20 bytes in.
    std::string collection = std::string("ttcf\x00\x01\x00\x00\x00\x00\x00\x02", 12) +
                             std::string("\x00\x00\x00\x14\x00\x00\x00\x14", 8) + font;
    const std::size_t tables = (static_cast<std::uint8_t>(font[4]) << 8) | static_cast<std::uint8_t>(font[5]);
    for (std::size_t i = 0; i < tables; ++i) {
        // Skips the 20 added bytes, the font's own header and i entries to reach an offset field.
        // Table offsets count from the start of the file, so a table that was at 1000 is now at
        // 1020 and its entry must say so.
        const std::size_t at = 20 + 12 + i * 16 + 8;
        put32(collection, at, be32(collection, at) + 20);
    }
    dir.write("regular.ttf", collection);
    const auto found = find_font({dir.file("regular.ttf")});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->source, dir.file("regular.ttf"));
    EXPECT_EQ(found->report, "[Font] Using " + dir.file("regular.ttf") +
                                 " (Liberation Sans Bold, the first of the 2 faces of a collection), with the "
                                 "built-in font (Liberation Sans Bold) for the characters it lacks");
    EXPECT_EQ(found->font->glyph_index(U'ế'), embedded()->glyph_index(U'ế'));
    EXPECT_EQ(find_font({})->report, "[Font] Using the built-in font (Liberation Sans Bold)");
}

// The character map is read by the program's own checked lookup; for the
// compiled-in font it maps exactly as the rasteriser's own.
TEST(FontCheck, CharacterMapMatchesTheRasterisersForTheEmbeddedFont) {
    const auto bytes = embedded_font_bytes();
    const auto layout = check_font(bytes);
    ASSERT_TRUE(layout);
    stbtt_fontinfo info{};
    ASSERT_TRUE(stbtt_InitFont(&info, bytes.data(), 0));
    // Covers every code up to 0x2FFFF, whether or not the font has a glyph for it. ASSERT stops at
    // the first mismatch, where EXPECT could print close to 200,000 failures.
    for (char32_t c = 0; c < 0x30000; ++c) {
        ASSERT_EQ(lookup_glyph(bytes, *layout, c), stbtt_FindGlyphIndex(&info, static_cast<int>(c)))
            << static_cast<std::uint32_t>(c);
    }
}

// A damaged copy of the bundled font at a searched path is refused (the
// compiled-in font is used) or, when it still holds together, drawn without
// reading or writing outside its bytes (the sanitizer build checks that).
TEST(FontCheck, DamagedFontsAreRefusedOrDrawnSafely) {
    test::TempDir dir;
    const std::string font = *read_file(MIRABEL_SOURCE_DIR "/assets/regular.ttf", SIZE_MAX);
    const std::size_t cmap = table_of(font, "cmap"), loca = table_of(font, "loca"), head = table_of(font, "head");
    const std::size_t glyf = table_of(font, "glyf"), hhea = table_of(font, "hhea");
    // table_of gives 0 for a missing table, and patching relative to that would damage the header
    // instead of the intended field.
    ASSERT_TRUE(cmap && loca && head && glyf && hhea);
    std::vector<std::pair<std::string, std::string>> damaged;
    // Starts from an intact copy each time, so a variant carries only its own damage.
    auto variant = [&](const char* name, auto change) {
        std::string copy = font;
        change(copy);
        damaged.emplace_back(name, copy);
    };
    // A 4-byte table header comes first, then 8-byte records with the subtable offset in their
    // second half, so this is the first record's offset.
    variant("cmap subtable offset out of range", [&](std::string& f) { put32(f, cmap + 4 + 4, 0x7FFFFFF0); });
    variant("cmap subtable count too large", [&](std::string& f) { put16(f, cmap + 2, 0xFFFF); });
    variant("cmap subtable at the table's end", [&](std::string& f) {
        const std::size_t tables =
            (static_cast<std::uint8_t>(f[cmap + 2]) << 8) | static_cast<std::uint8_t>(f[cmap + 3]);
        // Every record is redirected, since one left intact could still supply a usable map.
        for (std::size_t i = 0; i < tables; ++i) put32(f, cmap + 4 + 8 * i + 4, 0x00FFFFFF);
    });
    // Entries are four bytes, so loca + 20 is entry 5 and loca + 40, below, is entry 10. Only the
    // upper half is replaced, which makes entry 5 at least 0xFFFF0000 and entry 10 at least
    // 0x00010000.
    variant("loca offsets past glyf", [&](std::string& f) { put16(f, loca + 20, 0xFFFF); });
    variant("loca going backwards", [&](std::string& f) { put16(f, loca + 40, 1); });
    // Glyph 5's header (the font's loca holds 32-bit offsets).
    const std::size_t glyph5 = glyf + be32(font, loca + 5 * 4);
    variant("glyf contour count too large", [&](std::string& f) { put16(f, glyph5, 0x7FFF); });
    // A glyph header is ten bytes, the contour count and four box edges, so the first component's
    // flags are at + 10 and its glyph number at + 12. 0xFFFF reads as -1, which marks a composite.
    // Following the component without a limit would recurse for ever.
    variant("glyf composite naming itself", [&](std::string& f) {
        put16(f, glyph5, 0xFFFF);       // a composite ...
        put16(f, glyph5 + 10, 0x0002);  // ... placed by offsets, no more components ...
        put16(f, glyph5 + 12, 5);       // ... of glyph 5 itself
    });
    variant("glyf component placed past 16-bit coordinates", [&](std::string& f) {
        put16(f, glyph5, 0xFFFF);
        put16(f, glyph5 + 10, 0x0003);  // word offsets
        put16(f, glyph5 + 12, 36);      // a glyph with an outline
        // The largest signed 16-bit value: a point of the component with x of 1 or more would land
        // beyond what 16 bits can hold.
        put16(f, glyph5 + 14, 32767);
        put16(f, glyph5 + 16, 0);
    });
    variant("hmtx metrics count zero", [&](std::string& f) { put16(f, hhea + 34, 0); });
    variant("hmtx metrics count above the glyphs", [&](std::string& f) { put16(f, hhea + 34, 0xFFFF); });
    // The scale from font units to pixels divides by this value.
    variant("head units per em zero", [&](std::string& f) { put16(f, head + 18, 0); });
    variant("head loca format unknown", [&](std::string& f) { put16(f, head + 50, 7); });
    // The offset field of the directory's first entry.
    variant("table directory past the end", [&](std::string& f) { put32(f, 12 + 8, 0xFFFFFF00); });
    variant("CFF outlines", [&](std::string& f) { f.replace(0, 4, "OTTO"); });
    variant("collection whose face lies past the end",
            [&](std::string& f) { f = std::string("ttcf\x00\x01\x00\x00\x00\x00\x00\x01\x7f\x00\x00\x00", 16) + f; });
    damaged.emplace_back("truncated to half", font.substr(0, font.size() / 2));
    damaged.emplace_back("truncated to the directory", font.substr(0, 200));
    // Position in the list decides the expectation: what was added above must be refused, what
    // follows may load. A new variant that has to be refused belongs before this line.
    const std::size_t must_refuse = damaged.size();
    // Outlines real fonts have: points outside the declared box, and a
    // glyph reaching far beyond the em (here 117 em, with 256 units per em).
    variant("glyf points outside the declared box", [&](std::string& f) {
        // Empties the four box edges at + 2 to + 8 and leaves the outline alone, so its points now
        // lie outside the box.
        for (int k = 0; k < 4; ++k) put16(f, glyph5 + 2 + 2 * k, 0);
    });
    variant("glyf component placed 117 em away", [&](std::string& f) {
        put16(f, head + 18, 256);
        put16(f, glyph5, 0xFFFF);
        // 0x0023 is 0x0001 + 0x0002 + 0x0020. Flags, glyph number and two word offsets fill eight
        // bytes, so the second component starts at 10 + 8 = 18.
        put16(f, glyph5 + 10, 0x0023);  // word offsets, more components follow
        put16(f, glyph5 + 12, 36);      // at the pen ...
        put32(f, glyph5 + 14, 0);
        put16(f, glyph5 + 18, 0x0003);
        put16(f, glyph5 + 20, 36);  // ... and far to the right and below
        // 30000 / 256 is about 117 em.
        put16(f, glyph5 + 22, 30000);
        put16(f, glyph5 + 24, static_cast<std::uint16_t>(-30000));
    });
    // A fixed seed gives the same damage on each run, so a failure named "random flips n" can be
    // reproduced.
    std::mt19937 random(20261213);
    for (int n = 0; n < 40; ++n) {
        std::string copy = font;
        for (int k = 0; k < 20; ++k) copy[random() % copy.size()] = static_cast<char>(random());
        damaged.emplace_back("random flips " + std::to_string(n), copy);
    }
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        const auto& [name, bytes] = damaged[i];
        // The same file is overwritten for each variant, so source can only be this path or
        // "embedded".
        dir.write("regular.ttf", bytes);
        auto found = find_font({dir.file("regular.ttf")});
        ASSERT_TRUE(found) << name;
        if (i < must_refuse) {
            EXPECT_EQ(found->source, "embedded") << name;
            EXPECT_NE(found->report.find("[Font] Not using "), std::string::npos) << found->report;
        } else if (name.rfind("random", 0) != 0) {
            EXPECT_EQ(found->source, dir.file("regular.ttf")) << name << ": " << found->report;
        }
        Framebuffer fb = Framebuffer::in_memory(200, 40);
        TextRenderer text(found->font, fb, GlyphCache::Enabled, found->fallback);
        text.draw_text("Đang kết nối YouTube... • AWgé€", 2, 30, 0xFFFFFFFF, 18);
        text.draw_text("Hello", 2, 30, 0xFFFFFFFF, 32);
        for (float size : {13.0f, 18.0f, 64.0f}) {
            // Glyph 5 is rasterised directly because the glyf variants patch it, and the drawn
            // text need not contain it.
            const Glyph g = found->font->rasterize(5, size);
            // The reach is counted in em to both sides of the pen, hence the factor 2; the added 2
            // leaves room for rounding to whole pixels.
            EXPECT_LE(g.width, 2 * kMaxGlyphReach * size + 2) << name;
            EXPECT_LE(g.height, 2 * kMaxGlyphReach * size + 2) << name;
            if (name == "glyf component placed 117 em away") {
                EXPECT_GE(g.width, kMaxGlyphReach * size - 2);  // reaching the bound, not beyond
                // Cutting off the far component must not lose the one at the pen, which still has
                // fully covered pixels.
                EXPECT_NE(std::count(g.coverage.begin(), g.coverage.end(), 255), 0);
            }
        }
    }
}

}  // namespace
}  // namespace mirabel
