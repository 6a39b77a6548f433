#include "graphics/canvas.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirabel {
namespace {

constexpr Color kBg = 0xFF0F0F0F;
constexpr Color kInk = 0xFFFF0033;

// A tiny canvas with a picture of it as text: '#' for kInk, '.' for kBg.
struct Tiny {
    Tiny(int w, int h) : pixels(static_cast<std::size_t>(w) * h, kBg), c{pixels.data(), w, h} {}
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * c.width + x]; }
    std::string picture() const {
        std::string out;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) out += at(x, y) == kInk ? '#' : at(x, y) == kBg ? '.' : '?';
            out += '\n';
        }
        return out;
    }
    int count(Color colour) const { return static_cast<int>(std::count(pixels.begin(), pixels.end(), colour)); }
    std::vector<std::uint32_t> pixels;
    Canvas c;
};

TEST(FillRect, ClipsAtEveryEdgeWithoutShifting) {
    Tiny t(5, 4);
    fill_rect(t.c, -2, -1, 4, 3, kInk);           // partly left of and above the canvas
    fill_rect(t.c, 4, 3, 10, 10, kInk);           // partly right of and below
    fill_rect(t.c, 1, 1, -3, 2, kInk);            // negative width: nothing
    fill_rect(t.c, 1, 1, 2, 0, kInk);             // zero height: nothing
    fill_rect(t.c, 2147483600, 0, 100, 1, kInk);  // no overflow
    EXPECT_EQ(t.picture(),
              "##...\n"
              "##...\n"
              ".....\n"
              "....#\n");
}

TEST(FillRect, StoresTheColourUnchangedIncludingAlpha) {
    Tiny t(2, 1);
    fill_rect(t.c, 0, 0, 1, 1, 0xD0000000);
    EXPECT_EQ(t.at(0, 0), 0xD0000000u);
}

TEST(DrawRect, FourStripsThatMayOverlapOrOvershoot) {
    Tiny t(6, 5);
    draw_rect(t.c, 1, 1, 4, 3, 1, kInk);
    EXPECT_EQ(t.picture(),
              "......\n"
              ".####.\n"
              ".#..#.\n"
              ".####.\n"
              "......\n");
    Tiny thick(6, 5);
    draw_rect(thick.c, 1, 1, 4, 3, 2, kInk);  // at least half of both sides: filled
    EXPECT_EQ(thick.count(kInk), 12);
    Tiny over(6, 5);
    draw_rect(over.c, 2, 2, 2, 2, 3, kInk);  // thicker than the box: paints past it
    EXPECT_EQ(over.picture(),
              "......\n"
              "..##..\n"
              ".####.\n"
              ".####.\n"
              "..##..\n");
}

TEST(FillRoundedRect, RadiusIsClampedToHalfTheSmallerSide) {
    Tiny a(6, 8), b(6, 8);
    fill_rounded_rect(a.c, 0, 0, 6, 8, 4, kInk);
    fill_rounded_rect(b.c, 0, 0, 6, 8, 3, kInk);
    EXPECT_EQ(a.picture(), b.picture());
    // With w == 2r the centre band is empty; the corner test never reaches the
    // outermost row and column of a corner square.
    EXPECT_EQ(a.picture(),
              "......\n"
              ".####.\n"
              ".####.\n"
              "######\n"
              "######\n"
              ".####.\n"
              ".####.\n"
              "......\n");
    Tiny wide(8, 4);
    fill_rounded_rect(wide.c, 0, 0, 8, 4, 2, kInk);
    EXPECT_EQ(wide.picture(),
              "..####..\n"
              ".######.\n"
              ".######.\n"
              "..####..\n");
    Tiny square(4, 4), plain(4, 4);
    fill_rounded_rect(square.c, 0, 0, 4, 4, 0, kInk);
    fill_rect(plain.c, 0, 0, 4, 4, kInk);
    EXPECT_EQ(square.picture(), plain.picture());
}

TEST(FillRoundedRect, ClipsCornersOutsideTheCanvas) {
    Tiny t(4, 4);
    fill_rounded_rect(t.c, -3, -3, 6, 6, 3, kInk);
    EXPECT_EQ(t.picture(),
              "##..\n"
              "##..\n"
              "....\n"
              "....\n");
}

TEST(Blend, IntegerArithmeticPerChannel) {
    Tiny t(3, 1);
    t.pixels = {0xFF000000, 0xFF102030, 0x00FFFFFF};
    blend_pixel(t.c, 0, 0, 0xFFFFFFFF, 128);  // (255*128 + 0*127)/255 = 128
    EXPECT_EQ(t.at(0, 0), 0xFF808080u);
    blend_pixel(t.c, 1, 0, 0x00FF0000, 0);  // alpha 0: nothing
    EXPECT_EQ(t.at(1, 0), 0xFF102030u);
    blend_pixel(t.c, 1, 0, 0x12345678, 255);  // alpha 255: opaque colour
    EXPECT_EQ(t.at(1, 0), 0xFF345678u);
    blend_pixel(t.c, 2, 0, 0xFF000000, 190);  // black at 190 over white: v * 65 / 255
    EXPECT_EQ(t.at(2, 0), 0xFF414141u);
    blend_pixel(t.c, 5, 0, 0xFFFFFFFF, 128);  // outside: ignored
    EXPECT_EQ(blend_colour(0xFF000000, 0xFFFFFFFF, 220), 0xFFDCDCDCu);
}

struct Img {
    Img(int w, int h) : w(w), h(h), rgba(static_cast<std::size_t>(w) * h * 4, 255) {}
    void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        auto* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
    ImageView view() const { return {rgba.data(), w, h}; }
    int w, h;
    std::vector<std::uint8_t> rgba;
};

TEST(DrawImageRounded, SmallImageIsScaledUpToCoverTheBox) {
    Img img(2, 2);
    img.set(0, 0, 255, 0, 0, 255);
    img.set(1, 0, 0, 255, 0, 255);
    img.set(0, 1, 0, 0, 255, 255);
    img.set(1, 1, 255, 255, 255, 255);
    Tiny t(4, 4);
    draw_image_rounded(t.c, img.view(), 0, 0, 4, 4, 0);
    EXPECT_EQ(t.at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(t.at(1, 1), 0xFFFF0000u);
    EXPECT_EQ(t.at(2, 0), 0xFF00FF00u);
    EXPECT_EQ(t.at(0, 3), 0xFF0000FFu);
    EXPECT_EQ(t.at(3, 3), 0xFFFFFFFFu);
}

TEST(DrawImageRounded, WideImageIsCroppedEquallyOnBothSides) {
    Img img(6, 2);  // columns 0 and 5 must not show in a 2x2 box
    for (int x = 0; x < 6; ++x) {
        for (int y = 0; y < 2; ++y) img.set(x, y, static_cast<std::uint8_t>(x * 10), 0, 0, 255);
    }
    Tiny t(2, 2);
    draw_image_rounded(t.c, img.view(), 0, 0, 2, 2, 0);
    // s = min(6/2, 2/2) = 1; ox = (6 - 2) * 0.5 = 2: source columns 2 and 3.
    EXPECT_EQ(t.at(0, 0), 0xFF140000u);
    EXPECT_EQ(t.at(1, 1), 0xFF1E0000u);
}

TEST(DrawImageRounded, AlphaMaskAndClipping) {
    Img img(4, 4);
    img.set(1, 1, 0, 0, 0, 0);          // transparent: canvas unchanged
    img.set(2, 1, 255, 255, 255, 128);  // half: blended
    Tiny t(4, 4);
    draw_image_rounded(t.c, img.view(), 0, 0, 4, 4, 0);
    EXPECT_EQ(t.at(1, 1), kBg);
    EXPECT_EQ(t.at(2, 1), blend_colour(kBg, 0xFFFFFFFF, 128));
    EXPECT_EQ(t.at(0, 0), 0xFFFFFFFFu);

    Tiny corners(8, 8);
    Img white(8, 8);
    draw_image_rounded(corners.c, white.view(), 0, 0, 8, 8, 3);
    EXPECT_EQ(corners.at(0, 0), kBg);  // masked corners
    EXPECT_EQ(corners.at(7, 7), kBg);
    EXPECT_EQ(corners.at(1, 0), kBg);          // dx 2, dy 3: outside the circle
    EXPECT_EQ(corners.at(1, 1), 0xFFFFFFFFu);  // dx 2, dy 2: inside
    EXPECT_EQ(corners.at(3, 0), 0xFFFFFFFFu);  // between the corner squares
    EXPECT_EQ(corners.at(0, 3), 0xFFFFFFFFu);

    Tiny off(3, 3);
    draw_image_rounded(off.c, white.view(), -4, -4, 6, 6, 0);  // only the bottom-right part shows
    EXPECT_EQ(off.at(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(off.at(2, 2), kBg);
    draw_image_rounded(off.c, white.view(), 0, 0, 0, 5, 0);  // empty box: nothing
    draw_image_rounded(off.c, ImageView{}, 0, 0, 3, 3, 0);   // empty image: nothing
    EXPECT_EQ(off.at(2, 2), kBg);
}

TEST(DrawImageRounded, CanvasFormatImagesDrawTheSamePixels) {
    Img img(7, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            img.set(x, y, static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 50), 77,
                    static_cast<std::uint8_t>(x == 3 ? 128 : 255));
        }
    }
    std::vector<std::uint32_t> argb;
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
        argb.push_back((std::uint32_t{img.rgba[i + 3]} << 24) | (std::uint32_t{img.rgba[i]} << 16) |
                       (std::uint32_t{img.rgba[i + 1]} << 8) | img.rgba[i + 2]);
    }
    for (auto [w, h, r] : {std::tuple{9, 9, 3}, std::tuple{4, 3, 0}, std::tuple{20, 11, 5}}) {
        Tiny a(24, 16), b(24, 16);
        draw_image_rounded(a.c, img.view(), 2, 1, w, h, r);
        draw_image_rounded(b.c, ArgbImageView{argb.data(), 7, 5, false}, 2, 1, w, h, r);
        EXPECT_EQ(a.pixels, b.pixels);
    }
}

// An opaque image scaled to its box once draws the same pixels as the
// image itself, for boxes larger, smaller and of another shape, rounded
// and cut by the canvas's edge.
TEST(DrawImageRounded, AnImageScaledToItsBoxDrawsTheSamePixels) {
    std::vector<std::uint32_t> argb;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 16; ++x)
            argb.push_back(0xFF000000u | static_cast<std::uint32_t>(x * 15 << 16 | y * 28 << 8 | 99));
    }
    const ArgbImageView image{argb.data(), 16, 9, true};
    const std::tuple<int, int, int, int, int> cases[] = {
        // box x, y, w, h, radius
        {2, 1, 37, 21, 8}, {3, 2, 16, 9, 4},    {0, 0, 7, 5, 0},
        {5, 3, 11, 23, 3}, {-4, -2, 30, 17, 6}, {20, 10, 40, 22, 9},
    };
    for (const auto& [x, y, w, h, r] : cases) {
        Tiny a(48, 28), b(48, 28);
        draw_image_rounded(a.c, image, x, y, w, h, r);
        const Image scaled = scale_to_cover(image, w, h);
        ASSERT_EQ(scaled.width * scaled.height, static_cast<std::uint32_t>(w * h));
        draw_image_rounded(b.c, ArgbImageView::of(scaled), x, y, w, h, r);
        EXPECT_EQ(a.pixels, b.pixels) << w << "x" << h;
    }
}

}  // namespace
}  // namespace mirabel
