// Fonts an owner really drops into assets/regular.ttf (Debian's font
// packages, which scripts/setup.sh installs): each loads, the home screen
// keeps its layout in it, and a CJK collection draws every letter of both
// its own script and the program's Vietnamese texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "base/file_io.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "framebuffer/framebuffer.hpp"
#include "graphics/theme.hpp"
#include "test_util.hpp"
#include "ui/reference_pictures.hpp"
#include "ui/screens.hpp"
#include "ui/splash.hpp"
#include "youtube/categories.hpp"
#include "youtube/search.hpp"

namespace mirabel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFontDirs[] = {
    "/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/freefont", "/usr/share/fonts/truetype/nanum",
    "/usr/share/fonts/truetype/wqy",         "/usr/share/fonts/truetype/arphic",   "/usr/share/fonts/truetype/kacst",
    "/usr/share/fonts/truetype/kacst-one",   "/usr/share/fonts/truetype/noto",
};
constexpr const char* kMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr const char* kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

using test::FixedStatus;

// The font as the program finds it at its assets path.
LoadedFont load_as_assets_font(const test::TempDir& dir, const std::string& path) {
    dir.write("assets/regular.ttf", *read_file(path, SIZE_MAX));
    auto found = find_font({dir.file("assets/regular.ttf")});
    EXPECT_TRUE(found);
    return std::move(*found);
}

TEST(RealFonts, EveryTrueTypeFileOfTheFontPackagesLoads) {
    std::vector<std::string> files;
    for (const char* dir : kFontDirs) {
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const auto ext = entry.path().extension();
            if (ext == ".ttf" || ext == ".ttc") files.push_back(entry.path());
        }
    }
    if (files.empty()) MIRABEL_CANNOT_RUN("no font packages installed (scripts/setup.sh installs them)");
    for (const auto& file : files) {
        auto bytes = std::make_shared<const std::string>(*read_file(file, SIZE_MAX));
        auto font = Font::load({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, bytes);
        EXPECT_TRUE(font) << file << ": " << font.error().message;
    }
}

// The font with every outline removed (all glyphs empty, advances kept):
// what a screen looks like in that font without its glyphs' pixels.
std::string without_outlines(std::string font) {
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<std::uint8_t>(font[at + k]);
        return v;
    };
    const std::size_t face = font.compare(0, 4, "ttcf") == 0 ? u32(12) : 0;
    const std::size_t tables = u32(face + 4) >> 16;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t rec = face + 12 + 16 * i;
        if (font.compare(rec, 4, "loca") == 0) std::fill_n(font.begin() + u32(rec + 8), u32(rec + 12), '\0');
    }
    return font;
}

struct Picture {
    Framebuffer fb = Framebuffer::in_memory(1280, 720);
    Picture(std::shared_ptr<const Font> font, std::shared_ptr<const Font> fallback) {
        TextRenderer text(std::move(font), fb, GlyphCache::Enabled, std::move(fallback));
        AppState state;
        state.settings.region = "VI";
        state.videos = fallback_videos("");
        for (auto& v : state.videos) v.thumbnail_url = "";
        state.toast.set("Added to Favorites", 30);
        SharedState shared;
        shared.region->set("VI");
        FixedStatus status;
        draw_screen(text, state, shared, status, Clock::now());
    }
};

// What follows its text's width: the category pills, the duration badges,
// the toast, and the battery icon (placed left of the clock).
bool box_sized_by_text(Color c) {
    const auto& g = kTheme.grid;
    return c == g.tab_idle || c == g.tab_border || c == kTheme.accent || c == g.duration_badge || c == g.toast ||
           c == kTheme.text_secondary || c == g.battery_good;
}

// The home screen in a font differs from the one in the compiled-in font
// in its text only: every pixel that is no glyph's in either picture, and
// no pixel of a box sized by its text, is the same in both.
TEST(RealFonts, TheHomeScreenKeepsItsLayoutInEachFont) {
    const char* const fonts[] = {
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
        "/usr/share/fonts/truetype/nanum/NanumGothic.ttf",
        kMicroHei,
        "/usr/share/fonts/truetype/kacst/KacstBook.ttf",
        "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    };
    test::TempDir dir;
    const std::string builtin_bytes(reinterpret_cast<const char*>(embedded_font_bytes().data()),
                                    embedded_font_bytes().size());
    dir.write("blank.ttf", without_outlines(builtin_bytes));
    const auto builtin = find_font({})->font, builtin_blank = load_as_assets_font(dir, dir.file("blank.ttf")).font;
    const Picture base(builtin, nullptr), base_blank(builtin_blank, nullptr);
    int tried = 0;
    for (const char* path : fonts) {
        if (!fs::exists(path)) continue;
        ++tried;
        const LoadedFont font = load_as_assets_font(dir, path);
        ASSERT_EQ(font.source, dir.file("assets/regular.ttf")) << font.report;
        const Picture shown(font.font, font.fallback);
        dir.write("blank.ttf", without_outlines(*read_file(path, SIZE_MAX)));
        const Picture blank(load_as_assets_font(dir, dir.file("blank.ttf")).font, builtin_blank);
        std::size_t text_differs = 0, layout_differs = 0;
        for (std::size_t i = 0; i < shown.fb.pixels.size(); ++i) {
            if (shown.fb.pixels[i] == base.fb.pixels[i]) continue;
            const bool glyph = base.fb.pixels[i] != base_blank.fb.pixels[i] || shown.fb.pixels[i] != blank.fb.pixels[i];
            const bool box = box_sized_by_text(base_blank.fb.pixels[i]) || box_sized_by_text(blank.fb.pixels[i]);
            text_differs += glyph;
            layout_differs += !glyph && !box;
        }
        EXPECT_GT(text_differs, 1000u) << path;
        EXPECT_EQ(layout_differs, 0u) << path;
    }
    if (tried == 0) MIRABEL_CANNOT_RUN("no font packages installed (scripts/setup.sh installs them)");
}

void expect_every_letter_drawn(TextRenderer& text, std::string_view line, GlyphSource from) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        const char32_t c = utf8_next(line, pos);
        if (c == U' ') continue;
        const GlyphSource source = text.glyph_source(c);
        EXPECT_NE(source, GlyphSource::Missing) << line << " U+" << std::hex << static_cast<std::uint32_t>(c);
        if (from == GlyphSource::Font) {
            EXPECT_EQ(source, GlyphSource::Font) << line;
        }
    }
}

// A CJK collection as the assets font: a Korean and Chinese title from a
// search answer draws in it, and the splash's Vietnamese letters it lacks
// come from the compiled-in font.
TEST(RealFonts, ACjkCollectionDrawsTitlesAndTheProgramsOwnTexts) {
    const std::string fixtures = test::fixtures_dir();
    if (!fs::exists(kZenHei)) MIRABEL_CANNOT_RUN("fonts-wqy-zenhei not installed");
    if (fixtures.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    test::TempDir dir;
    const LoadedFont font = load_as_assets_font(dir, kZenHei);
    EXPECT_EQ(font.report, "[Font] Using " + dir.file("assets/regular.ttf") +
                               " (WenQuanYi Zen Hei, the first of the 3 faces of a collection), with the built-in "
                               "font (Liberation Sans Bold) for the characters it lacks");

    // A recorded search answer whose first title is Korean and Chinese.
    const std::string title = "태양의 서커스 알레그리아 – 太陽劇團 精彩演出";
    std::string answer = *read_file(fixtures + "/innertube/search_web_cirque_du_soleil.json", SIZE_MAX);
    std::vector<VideoItem> recorded;
    collect_videos(*parse_json_text(answer), recorded);
    ASSERT_FALSE(recorded.empty());
    const std::string run = "\"title\":{\"runs\":[{\"text\":\"";
    const std::size_t at = answer.find(run, answer.find(recorded.front().id));
    ASSERT_NE(at, std::string::npos);
    const std::size_t start = at + run.size();
    answer.replace(start, answer.find('"', start) - start, title);
    AppState state;
    state.settings.region = "VI";
    collect_videos(*parse_json_text(answer), state.videos);
    ASSERT_EQ(state.videos.front().title, title);
    for (auto& v : state.videos) v.thumbnail_url = "";

    Framebuffer grid = Framebuffer::in_memory(1280, 720);
    TextRenderer text(font.font, grid, GlyphCache::Enabled, font.fallback);
    expect_every_letter_drawn(text, title, GlyphSource::Font);
    expect_every_letter_drawn(text, "Đang kết nối YouTube...", GlyphSource::Missing);
    for (char32_t lacking : {U'Đ', U'ế', U'ố', U'•'}) EXPECT_EQ(text.glyph_source(lacking), GlyphSource::Fallback);
    SharedState shared;
    shared.region->set("VI");
    FixedStatus status;
    draw_screen(text, state, shared, status, Clock::now());
    test::check_against_reference(grid, "grid_cjk_collection_1280x720.png");

    Framebuffer splash = Framebuffer::in_memory(1280, 720);
    TextRenderer splash_text(font.font, splash, GlyphCache::Enabled, font.fallback);
    draw_splash(splash_text, "Đang kết nối YouTube...", 0.25f);
    test::check_against_reference(splash, "splash_cjk_collection_1280x720.png");
}

}  // namespace
}  // namespace mirabel
