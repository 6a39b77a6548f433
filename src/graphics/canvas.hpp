// Drawing primitives on the back buffer.
//
// Conventions, once for all of them:
// - Coordinates are signed pixels from the canvas's top-left corner, x to the
//   right, y down. Rectangles are x, y, w, h; the right and bottom edges are
//   excluded. Arguments come in one order for every shape: geometry, then
//   thickness or radius, then colour.
// - Colours are 0xAARRGGBB. Fills store the caller's value unchanged (alpha
//   included) and never blend; blended pixels are written with alpha 0xFF.
// - Nothing fails: whatever falls outside the canvas, or outside its clip
//   rectangle, is skipped.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "core/image.hpp"

namespace mirabel {

using Color = std::uint32_t;

class Framebuffer;

// A rectangle by its edges: x0, y0 included, x1, y1 excluded.
struct ClipRect {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = INT32_MAX;
    std::int32_t y1 = INT32_MAX;
};

// A view of a back buffer: width x height pixels, rows without padding.
// Drawing is confined to `clip` within the canvas (by default the whole
// canvas).
struct Canvas {
    std::uint32_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    ClipRect clip{};

    // The clip rectangle cut to the canvas: the pixels drawing may touch.
    ClipRect bounds() const {
        return {std::max(clip.x0, 0), std::max(clip.y0, 0), std::min(clip.x1, width), std::min(clip.y1, height)};
    }
};

Canvas canvas_of(Framebuffer& fb);

// An RGBA image, 4 bytes a pixel in the order red, green, blue, alpha, rows
// from the top. The drawing code does not own the bytes.
struct ImageView {
    const std::uint8_t* rgba = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The same image already in the canvas's pixel format (0xAARRGGBB), as
// thumbnails are kept so that drawing them needs no conversion.
struct ArgbImageView {
    const std::uint32_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool opaque = false;  // every alpha is 0xFF

    static ArgbImageView of(const Image& image) {
        return {image.pixels.data(), static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height),
                image.opaque};
    }
};

void clear(Canvas c, Color colour);
void set_pixel(Canvas c, std::int32_t x, std::int32_t y, Color colour);
// Blends the colour's red, green and blue over the pixel with `alpha`
// (0 does nothing, 255 stores the colour opaque).
void blend_pixel(Canvas c, std::int32_t x, std::int32_t y, Color rgb, std::uint8_t alpha);
void fill_rect(Canvas c, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, Color colour);
// Outline of thickness t drawn as four fills: top, bottom, left, right.
void draw_rect(Canvas c, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t thickness,
               Color colour);
// Quarter-circle corners of radius min(radius, w / 2, h / 2), not anti-aliased.
void fill_rounded_rect(Canvas c, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t radius,
                       Color colour);
// Scales the image to cover the box (nearest neighbour), crops the excess
// equally on both sides, masks the corners and blends by the image's alpha.
void draw_image_rounded(Canvas c, const ImageView& image, std::int32_t x, std::int32_t y, std::int32_t w,
                        std::int32_t h, std::int32_t radius);
// The same drawing from an image in the canvas's own format.
void draw_image_rounded(Canvas c, const ArgbImageView& image, std::int32_t x, std::int32_t y, std::int32_t w,
                        std::int32_t h, std::int32_t radius);

// The opaque image scaled and centre-cropped to exactly w x h the way
// draw_image_rounded samples it: drawing the result into a w x h box gives
// the same pixels as drawing the image itself there, with a straight copy
// of each row instead of a lookup per pixel.
Image scale_to_cover(const ArgbImageView& image, std::int32_t w, std::int32_t h);

// An RGBA pixel's four bytes read as one little-endian word (0xAABBGGRR)
// turned into the canvas's 0xAARRGGBB.
inline std::uint32_t argb_from_rgba_word(std::uint32_t v) {
    return (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
}

// (S * a + D * (255 - a)) / 255 for each of blue, green and red; alpha 0xFF.
inline std::uint32_t blend_colour(std::uint32_t dst, std::uint32_t src, std::uint32_t a) {
    // Red and blue side by side in two 16-bit lanes, green alone; a lane
    // holds at most 255 * 255, and (x + 1 + (x >> 8)) >> 8 is x / 255 for
    // every such x, without carrying into the next lane.
    const std::uint32_t ia = 255 - a;
    std::uint32_t rb = (src & 0xFF00FFu) * a + (dst & 0xFF00FFu) * ia;
    std::uint32_t g = ((src >> 8) & 0xFFu) * a + ((dst >> 8) & 0xFFu) * ia;
    rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    g = (g + 1 + (g >> 8)) >> 8;
    return 0xFF000000u | rb | (g << 8);
}

}  // namespace mirabel
