/*
 * Draws filled shapes, single pixels and scaled images into a 32-bit pixel array, confined to a
 * clip area. Areas are cut to the canvas bounds before anything is written through the raw
 * pointer, which relies on the array holding width times height pixels. Outlines and rounded boxes
 * are composed of rectangle fills and single pixels, which do the clipping for them. Both image
 * formats hand their rows through a callable to one shared routine for scaling, cropping and
 * corner masking. Scratch vectors are kept per thread, so repeated image draws reuse their memory.
 */
#include "graphics/canvas.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framebuffer/framebuffer.hpp"

namespace mirabel {

// The view borrows the framebuffer's pixels and must not be used once that vector is reallocated
// or freed.
Canvas canvas_of(Framebuffer& fb) {
    return Canvas{fb.pixels.data(), static_cast<std::int32_t>(fb.width), static_cast<std::int32_t>(fb.height)};
}

void clear(Canvas c, Color colour) {
    const ClipRect b = c.bounds();
    // When the clip removes nothing, the rows are contiguous and one fill covers them all.
    if (b.x0 == 0 && b.y0 == 0 && b.x1 == c.width && b.y1 == c.height) {
        std::fill_n(c.pixels, static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height), colour);
        return;
    }
    // A clip wholly outside the canvas gives a width or height of 0 or less, which fill_rect
    // rejects.
    fill_rect(c, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0, colour);
}

namespace {

bool inside(const ClipRect& b, std::int32_t x, std::int32_t y) {
    return x >= b.x0 && y >= b.y0 && x < b.x1 && y < b.y1;
}

}  // namespace

void set_pixel(Canvas c, std::int32_t x, std::int32_t y, Color colour) {
    if (!inside(c.bounds(), x, y)) return;
    c.pixels[static_cast<std::size_t>(y) * c.width + x] = colour;
}

void blend_pixel(Canvas c, std::int32_t x, std::int32_t y, Color rgb, std::uint8_t alpha) {
    if (alpha == 0 || !inside(c.bounds(), x, y)) return;
    std::uint32_t& p = c.pixels[static_cast<std::size_t>(y) * c.width + x];
    // The top byte of rgb has no effect in either branch. White at alpha 128 over black gives
    // 0xFF808080.
    p = alpha == 255 ? (0xFF000000u | (rgb & 0x00FFFFFFu)) : blend_colour(p, rgb, alpha);
}

void fill_rect(Canvas c, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, Color colour) {
    // 64-bit sums: x + w must not wrap for extreme arguments.
    const ClipRect b = c.bounds();
    // On an unclipped canvas at least 15 wide, x = -5 with w = 20 leaves columns 0 to 14. A
    // negative w or h puts the end before the start and draws nothing.
    const std::int64_t x0 = std::max<std::int64_t>(x, b.x0);
    const std::int64_t y0 = std::max<std::int64_t>(y, b.y0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + w, b.x1);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + h, b.y1);
    if (x0 >= x1 || y0 >= y1) return;
    for (std::int64_t row = y0; row < y1; ++row) {
        std::fill(c.pixels + row * c.width + x0, c.pixels + row * c.width + x1, colour);
    }
}

void draw_rect(Canvas c, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t t, Color colour) {
    fill_rect(c, x, y, w, t, colour);
    fill_rect(c, x, y + h - t, w, t, colour);
    // The sides run the full height and write the corners a second time, which leaves the same
    // value because fills do not blend.
    fill_rect(c, x, y, t, h, colour);
    fill_rect(c, x + w - t, y, t, h, colour);
}

void fill_rounded_rect(Canvas c, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t radius,
                       Color colour) {
    // Halving keeps opposite corners from overlapping: a 10 x 6 box with radius 8 gets r = 3.
    const std::int32_t r = std::min({radius, w / 2, h / 2});
    if (r <= 0) {
        fill_rect(c, x, y, w, h, colour);
        return;
    }
    // A full-height middle and two side strips cover all but the four r x r corner squares,
    // without overlap.
    fill_rect(c, x + r, y, w - 2 * r, h, colour);
    fill_rect(c, x, y + r, r, h - 2 * r, colour);
    fill_rect(c, x + w - r, y + r, r, h - 2 * r, colour);
    const std::int64_t r2 = std::int64_t{r} * r;
    for (std::int32_t j = 0; j < r; ++j) {
        for (std::int32_t i = 0; i < r; ++i) {
            // i and j count inward from the outer corner. With r = 4, (1, 1) gives 9 + 9 = 18,
            // above 16, and is skipped; (2, 2) gives 8 and is drawn, then mirrored to the other
            // corners.
            const std::int64_t di = r - i;
            const std::int64_t dj = r - j;
            if (di * di + dj * dj > r2) continue;
            set_pixel(c, x + i, y + j, colour);
            set_pixel(c, x + w - 1 - i, y + j, colour);
            set_pixel(c, x + i, y + h - 1 - j, colour);
            set_pixel(c, x + w - 1 - i, y + h - 1 - j, colour);
        }
    }
}

namespace {

// The scaling, cropping and corner mask shared by both image formats.
// `source_row(sy)` returns row sy as 0xAARRGGBB pixels and whether it is
// wholly opaque.
template <class SourceRow>
void draw_scaled_rounded(Canvas c, std::int32_t img_w, std::int32_t img_h, SourceRow source_row, std::int32_t x,
                         std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t radius) {
    // Also keeps the divisions below from meeting a zero box size.
    if (img_w <= 0 || img_h <= 0 || w <= 0 || h <= 0) return;
    const std::int32_t r = std::min({radius, w / 2, h / 2});
    const float fw = static_cast<float>(img_w);
    const float fh = static_cast<float>(img_h);
    // s is source pixels per box pixel; the smaller ratio covers the box and crops the other axis.
    // A 200 x 100 image in a 50 x 50 box gives s = 2, ox = 50 and oy = 0, so columns 50, 52 and so
    // on to 148 are sampled.
    const float s = std::min(fw / static_cast<float>(w), fh / static_cast<float>(h));
    const float ox = (fw - s * static_cast<float>(w)) * 0.5f;
    const float oy = (fh - s * static_cast<float>(h)) * 0.5f;

    // The visible column range and each column's source column, once per call.
    const ClipRect b = c.bounds();
    // j0 and j1 are box columns, not canvas columns: a box at x = -10 on an unclipped canvas
    // starts at j0 = 10.
    const std::int32_t j0 = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::int64_t{b.x0} - x));
    const std::int32_t j1 = static_cast<std::int32_t>(std::min<std::int64_t>(w, std::int64_t{b.x1} - x));
    if (j0 >= j1) return;
    thread_local std::vector<std::int32_t> source_x;
    // Only entries j0 to j1 - 1 are filled below; the rest may be left from an earlier call and
    // must not be read.
    source_x.resize(static_cast<std::size_t>(w));
    for (std::int32_t j = j0; j < j1; ++j) {
        // The clamps here and in the next line keep float rounding from producing an index outside
        // the image.
        const float fx = std::max(ox + s * static_cast<float>(j), 0.0f);
        source_x[j] = std::min(img_w - 1, static_cast<std::int32_t>(fx));
    }
    const std::int64_t r2 = std::int64_t{r} * r;
    // At its own size an image is sampled pixel for pixel.
    const bool same_size = img_w == w && img_h == h;
    for (std::int32_t i = 0; i < h; ++i) {
        const std::int64_t cy = std::int64_t{y} + i;
        // Hidden rows are passed over before source_row is called, so no conversion is spent on
        // them.
        if (cy < b.y0) continue;
        if (cy >= b.y1) break;
        const float fy = std::max(oy + s * static_cast<float>(i), 0.0f);
        const std::int32_t sy = std::min(img_h - 1, static_cast<std::int32_t>(fy));
        const auto [row, row_opaque] = source_row(sy);
        std::uint32_t* dst_row = c.pixels + cy * c.width + x;

        // Rows inside a corner square lose a prefix and a suffix of columns:
        // those with dx^2 + dy^2 > r^2, dx growing toward the box's edge.
        std::int32_t from = j0;
        std::int32_t to = j1;
        std::int64_t dy = 0;
        // dy runs from r on the outermost row to 1 beside the straight part, at top and bottom
        // alike; 0 marks a row without a mask.
        if (r > 0 && i < r)
            dy = r - i;
        else if (r > 0 && i >= h - r)
            dy = i - (h - r) + 1;
        if (dy != 0) {
            // The test matches fill_rounded_rect, so both give the same corners. With r = 4, dy =
            // 4 masks 4 columns on each side and dy = 2 masks 1.
            std::int32_t inset = 0;  // masked columns on each side
            while (inset < r && std::int64_t{r - inset} * (r - inset) + dy * dy > r2) ++inset;
            from = std::max(from, inset);
            to = std::min(to, w - inset);
        }
        // Clip and inset together can leave an empty or reversed range, which std::copy must not
        // get; the loops below simply do not run.
        if (row_opaque && same_size && from < to) {
            std::copy(row + from, row + to, dst_row + from);
            continue;
        }
        if (row_opaque) {
            for (std::int32_t j = from; j < to; ++j) dst_row[j] = row[source_x[j]];
            continue;
        }
        for (std::int32_t j = from; j < to; ++j) {
            const std::uint32_t argb = row[source_x[j]];
            const std::uint32_t a = argb >> 24;
            // Alpha 255 and 0 need no arithmetic: one stores the pixel, the other leaves the
            // destination alone.
            if (a == 255) {
                dst_row[j] = argb;
            } else if (a != 0) {
                dst_row[j] = blend_colour(dst_row[j], argb, a);
            }
        }
    }
}

}  // namespace

void draw_image_rounded(Canvas c, const ImageView& image, std::int32_t x, std::int32_t y, std::int32_t w,
                        std::int32_t h, std::int32_t radius) {
    if (!image.rgba) return;
    // Each source row is converted to 0xAARRGGBB once (upscaled rows repeat).
    thread_local std::vector<std::uint32_t> row;
    row.resize(static_cast<std::size_t>(std::max(image.width, 0)));
    // No row has index -1, so the first request converts.
    std::int32_t converted = -1;
    bool opaque = false;
    // The returned pointer leads to one shared buffer that the next different row overwrites, so a
    // row has to be used up before another is requested.
    auto source_row = [&](std::int32_t sy) {
        if (sy != converted) {
            const std::uint8_t* src = image.rgba + static_cast<std::size_t>(sy) * image.width * 4;
            // Collects the AND of the pixels; its top byte stays 0xFF only if every alpha in the
            // row is 0xFF.
            std::uint32_t all = 0xFF000000u;
            for (std::int32_t k = 0; k < image.width; ++k) {
                std::uint32_t v;  // R, G, B, A bytes read little-endian as 0xAABBGGRR
                std::memcpy(&v, src + static_cast<std::size_t>(k) * 4, 4);
                row[k] = argb_from_rgba_word(v);
                all &= v;
            }
            opaque = (all & 0xFF000000u) == 0xFF000000u;
            converted = sy;
        }
        return std::pair<const std::uint32_t*, bool>(row.data(), opaque);
    };
    draw_scaled_rounded(c, image.width, image.height, source_row, x, y, w, h, radius);
}

void draw_image_rounded(Canvas c, const ArgbImageView& image, std::int32_t x, std::int32_t y, std::int32_t w,
                        std::int32_t h, std::int32_t radius) {
    if (!image.pixels) return;
    // Rows are used in place and image.opaque is taken as given: if set for an image with
    // translucent pixels, these would be copied unblended.
    auto source_row = [&](std::int32_t sy) {
        return std::pair<const std::uint32_t*, bool>(image.pixels + static_cast<std::size_t>(sy) * image.width,
                                                     image.opaque);
    };
    draw_scaled_rounded(c, image.width, image.height, source_row, x, y, w, h, radius);
}

Image scale_to_cover(const ArgbImageView& image, std::int32_t w, std::int32_t h) {
    Image out;
    if (w <= 0 || h <= 0) return out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    // Opaque black is the background for translucent source pixels, and it remains where the draw
    // writes nothing, as with a null image.
    out.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0xFF000000u);
    draw_image_rounded(Canvas{out.pixels.data(), w, h}, image, 0, 0, w, h, 0);
    return out;
}

}  // namespace mirabel
