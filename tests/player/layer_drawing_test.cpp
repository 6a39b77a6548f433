#include "player/layer_drawing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "framebuffer/framebuffer.hpp"
#include "graphics/theme.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

std::array<std::int32_t, 4> parts(const LayerGeometry& g) {
    return {g.area.width, g.area.height, g.area.y, g.band_height};
}

TEST(LayerDrawing, GeometriesOfBothScreens) {
    EXPECT_EQ(parts(band_layer(1280, 720)), (std::array{1280, 102, 618, 102}));
    EXPECT_EQ(parts(menu_layer(1280, 720)), (std::array{1280, 360, 360, 102}));
    EXPECT_EQ(parts(band_layer(1024, 768)), (std::array{1024, 108, 660, 108}));
    EXPECT_EQ(parts(menu_layer(1024, 768)), (std::array{1024, 384, 384, 108}));
}

// The position bar takes the band's place (the captions wait) and is
// filled as far as the video has played; the menu's box sits above the
// band with the playing choice marked; elsewhere the layer is clear.
TEST(LayerDrawing, TheDisplayAndTheMenu) {
    Framebuffer fb = Framebuffer::in_memory(1280, 720);
    TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
    const LayerGeometry g = menu_layer(1280, 720);
    std::vector<std::uint32_t> pixels(g.area.pixels(), 0xDEADBEEFu);
    const Canvas canvas{pixels.data(), g.area.width, g.area.height, {}};
    const auto count = [&](std::int32_t from_row, std::int32_t to_row, std::int32_t from_x, std::int32_t to_x,
                           std::uint32_t colour) {
        std::size_t n = 0;
        for (std::int32_t y = from_row; y < to_row; ++y) {
            for (std::int32_t x = from_x; x < to_x; ++x) n += pixels[static_cast<std::size_t>(y * 1280 + x)] == colour;
        }
        return n;
    };
    const std::int32_t band_top = g.area.height - g.band_height;

    LayerFrame frame;
    frame.captions = {"A caption"};
    frame.display = true;
    frame.label = "Chapter two";
    frame.times = "01:00 / 04:00";
    frame.permille = 250;
    draw_layer_frame(text, canvas, g.band_height, frame);
    EXPECT_EQ(count(0, band_top, 0, 1280, 0u), static_cast<std::size_t>(band_top) * 1280);  // no menu: clear
    const std::size_t lit_left = count(band_top, g.area.height, 0, 640, kTheme.accent);
    EXPECT_GT(lit_left, 500u);
    EXPECT_EQ(count(band_top, g.area.height, 640, 1280, kTheme.accent), 0u);  // a quarter played
    EXPECT_GT(count(band_top, g.area.height, 640, 1280, kTheme.chip), 500u);

    frame.display = false;
    frame.menu_title = "Speed";
    frame.menu_rows = {{"0.5x"}, {"1x", true}, {"1.5x"}};
    frame.menu_cursor = 2;
    draw_layer_frame(text, canvas, g.band_height, frame);
    EXPECT_EQ(pixels[0], 0u);                                           // beside the box
    EXPECT_NE(pixels[static_cast<std::size_t>(100 * 1280 + 640)], 0u);  // in it
    EXPECT_EQ(count(0, band_top, 0, 1280, kTheme.key_green), 64u);      // one mark of 8x8
    EXPECT_GT(count(0, band_top, 0, 1280, kTheme.accent), 100u);        // the cursor's outline
    EXPECT_EQ(count(band_top, g.area.height, 0, 1280, kTheme.accent), 0u);
    EXPECT_GT(count(band_top, g.area.height, 0, 1280, 0x99000000u), 1000u);  // the caption's box is back
}

}  // namespace
}  // namespace mirabel
