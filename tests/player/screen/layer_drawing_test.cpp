#include "player/screen/layer_drawing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>

#include "framebuffer/framebuffer.hpp"
#include "graphics/theme.hpp"
#include "player/screen/player_menu.hpp"
#include "player/screen/player_texts.hpp"
#include "test_util.hpp"
#include "ui/reference_pictures.hpp"

namespace mirabel {
namespace {

std::array<std::int32_t, 5> parts(const LayerGeometry& g) {
    return {g.area.x, g.area.y, g.area.width, g.area.height, g.band_height};
}

TEST(LayerDrawing, GeometriesOfBothScreens) {
    EXPECT_EQ(parts(band_layer(1280, 720)), (std::array{0, 618, 1280, 102, 102}));
    EXPECT_EQ(parts(band_layer(1024, 768)), (std::array{0, 660, 1024, 108, 108}));
    // The menu's box: centred, from the middle down to the band.
    EXPECT_EQ(parts(menu_layer(1280, 720)), (std::array{380, 360, 520, 258, 0}));
    EXPECT_EQ(parts(menu_layer(1024, 768)), (std::array{282, 384, 460, 276, 0}));
    // The band and the info display's room above it.
    EXPECT_EQ(parts(info_layer(1280, 720)), (std::array{0, 516, 1280, 204, 102}));
    EXPECT_EQ(parts(info_layer(1024, 768)), (std::array{0, 552, 1024, 216, 108}));
}

// The info display takes the whole layer: its bar played as far as the
// video, a mark at each chapter's start, a marked span in gold; the
// captions wait meanwhile.
TEST(LayerDrawing, TheInfoDisplay) {
    Framebuffer fb = Framebuffer::in_memory(1280, 720);
    TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
    const LayerGeometry g = info_layer(1280, 720);
    std::vector<std::uint32_t> pixels(g.area.pixels(), 0xDEADBEEFu);
    LayerFrame frame;
    frame.captions = {"A caption"};
    frame.info = InfoPanel{"A video", "A channel • 720p", "Chapter two",     "1:00 / 4:00", 250,
                           {500},     {{750, 800}},       player_hints(true)};
    draw_layer_frame(text, Canvas{pixels.data(), g.area.width, g.area.height, {}}, g.band_height, frame);
    const auto row_of = [&](std::uint32_t colour) {
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i] == colour) return static_cast<std::int32_t>(i / 1280);
        }
        return -1;
    };
    const std::int32_t bar = row_of(kTheme.accent);
    ASSERT_GT(bar, 0);
    const auto at = [&](std::int32_t x, std::int32_t y) { return pixels[static_cast<std::size_t>(y * 1280 + x)]; };
    const std::int32_t left = 40 + 16;  // the box's margin and padding
    const std::int32_t inner = 1280 - 2 * left;
    EXPECT_EQ(at(left + inner / 4 - 4, bar), kTheme.accent);  // a quarter played
    EXPECT_EQ(at(left + inner / 4 + 4, bar), kTheme.chip);
    EXPECT_EQ(at(left + inner / 2, bar), kTheme.text);  // the chapter's mark
    EXPECT_EQ(at(left + inner * 775 / 1000, bar), kTheme.key_gold);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x99000000u), 0);  // no caption box
    EXPECT_EQ(pixels[0], 0u);                                             // clear beside the box
}

// The position bar takes the band's place (the captions wait) and is
// filled as far as the video has played; the menu fills its box with the
// playing choice marked and the cursor's row outlined.
TEST(LayerDrawing, TheDisplayAndTheMenu) {
    Framebuffer fb = Framebuffer::in_memory(1280, 720);
    TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
    std::vector<std::uint32_t> pixels;
    const auto draw = [&](const LayerGeometry& g, const LayerFrame& frame) {
        pixels.assign(g.area.pixels(), 0xDEADBEEFu);
        draw_layer_frame(text, Canvas{pixels.data(), g.area.width, g.area.height, {}}, g.band_height, frame);
    };
    const auto count = [&](std::int32_t width, std::int32_t from_x, std::int32_t to_x, std::uint32_t colour) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const auto x = static_cast<std::int32_t>(i % static_cast<std::size_t>(width));
            n += x >= from_x && x < to_x && pixels[i] == colour;
        }
        return n;
    };

    LayerFrame frame;
    frame.captions = {"A caption"};
    frame.display = true;
    frame.label = "Chapter two";
    frame.times = "01:00 / 04:00";
    frame.permille = 250;
    draw(band_layer(1280, 720), frame);
    EXPECT_GT(count(1280, 0, 640, kTheme.accent), 500u);
    EXPECT_EQ(count(1280, 640, 1280, kTheme.accent), 0u);  // a quarter played
    EXPECT_GT(count(1280, 640, 1280, kTheme.chip), 500u);
    EXPECT_EQ(count(1280, 0, 1280, 0x99000000u), 0u);  // no caption box meanwhile
    frame.display = false;
    draw(band_layer(1280, 720), frame);
    EXPECT_GT(count(1280, 0, 1280, 0x99000000u), 1000u);  // the caption's box is back

    frame.menu_title = "Speed";
    frame.menu_rows = {{"0.5x"}, {"1x", true}, {"1.5x"}};
    frame.menu_cursor = 2;
    const LayerGeometry menu = menu_layer(1280, 720);
    draw(menu, frame);
    EXPECT_EQ(pixels[0], 0u);                                                      // the box's rounded corner
    EXPECT_NE(pixels[static_cast<std::size_t>(100 * menu.area.width + 260)], 0u);  // in the box
    EXPECT_EQ(count(menu.area.width, 0, menu.area.width, kTheme.key_green), 64u);  // one mark of 8x8
    EXPECT_GT(count(menu.area.width, 0, menu.area.width, kTheme.accent), 100u);    // the cursor's outline
    EXPECT_EQ(count(menu.area.width, 0, menu.area.width, 0x99000000u), 0u);        // no captions in the box
}

// The info display over a playing frame (a pattern of colours), laid as
// ffmpeg lays the layer: each pixel blended over the picture by its alpha.
TEST(LayerDrawing, ReferenceInfoDisplayOverAFrame) {
    for (const auto& [w, h, name] :
         {std::tuple{1280, 720, "player_info_1280x720.png"}, std::tuple{1024, 768, "player_info_1024x768.png"}}) {
        Framebuffer fb = Framebuffer::in_memory(static_cast<unsigned>(w), static_cast<unsigned>(h));
        TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                const auto r = static_cast<std::uint32_t>(x * 255 / w), g = static_cast<std::uint32_t>(y * 255 / h);
                fb.pixels[static_cast<std::size_t>(y * w + x)] =
                    0xFF000000u | r << 16 | g << 8 | ((x / 64 + y / 64) % 2 ? 0xC0u : 0x30u);
            }
        }
        const LayerGeometry g = info_layer(w, h);
        std::vector<std::uint32_t> layer(g.area.pixels(), 0);
        LayerFrame frame;
        frame.info = InfoPanel{"How the handheld plays a video: the whole way from the card to the panel",
                               info_details({"", "A channel", "720p", 150, "", "", {}}),
                               "The middle",
                               "02:05 / 10:00",
                               208,
                               {100, 500, 900},
                               {{600, 650}},
                               player_hints(true)};
        draw_layer_frame(text, Canvas{layer.data(), g.area.width, g.area.height, {}}, g.band_height, frame);
        for (std::int32_t y = 0; y < g.area.height; ++y) {
            for (std::int32_t x = 0; x < g.area.width; ++x) {
                const std::uint32_t over = layer[static_cast<std::size_t>(y * g.area.width + x)];
                std::uint32_t& under = fb.pixels[static_cast<std::size_t>((g.area.y + y) * w + g.area.x + x)];
                const std::uint32_t a = over >> 24;
                std::uint32_t out = 0xFF000000u;
                for (const int shift : {16, 8, 0}) {
                    const std::uint32_t c = ((over >> shift & 0xFF) * a + (under >> shift & 0xFF) * (255 - a)) / 255;
                    out |= c << shift;
                }
                under = out;
            }
        }
        test::check_against_reference(fb, name);
    }
}

// The menu's Quality page over a plain picture, on both screens: Auto first
// with the height it plays, marked as the choice, the cursor on it.
TEST(LayerDrawing, QualityPageWithAutoReferencePictures) {
    MenuChoices choices;
    choices.heights = {144, 360, 480, 720};
    choices.height = 480;
    choices.automatic = true;
    PlayerMenu menu(choices);
    (void)menu.press(Button::A);
    for (const auto& [w, h, name] : {std::tuple{1280u, 720u, "player_menu_auto_1280x720.png"},
                                     std::tuple{1024u, 768u, "player_menu_auto_1024x768.png"}}) {
        Framebuffer fb = Framebuffer::in_memory(w, h);
        std::fill(fb.pixels.begin(), fb.pixels.end(), 0xFF3A5A7Au);  // the picture
        TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
        LayerFrame frame;
        frame.menu_title = menu.title();
        frame.menu_rows = menu.rows();
        frame.menu_cursor = menu.cursor();
        const LayerGeometry g = menu_layer(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
        std::vector<std::uint32_t> layer(g.area.pixels(), 0u);
        draw_layer_frame(text, Canvas{layer.data(), g.area.width, g.area.height, {}}, g.band_height, frame);
        // Laid over the picture as the overlay does: what is not clear
        // covers it.
        for (std::int32_t y = 0; y < g.area.height; ++y) {
            for (std::int32_t x = 0; x < g.area.width; ++x) {
                const std::uint32_t px = layer[static_cast<std::size_t>(y * g.area.width + x)];
                if (px >> 24)
                    fb.pixels[static_cast<std::size_t>((g.area.y + y) * static_cast<std::int32_t>(w) + g.area.x + x)] =
                        px | 0xFF000000u;
            }
        }
        test::check_against_reference(fb, name);
    }
}

}  // namespace
}  // namespace mirabel
