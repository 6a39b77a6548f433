/*
 * Sizes the layers laid over the picture, paints one frame of a layer, and converts the painted
 * pixels to planar YUV with alpha. The geometry functions pair a layer's place with the height of
 * the caption band inside it, and draw_layer_frame picks what to paint from that height: zero
 * means a menu, anything else the info panel, the display or the captions. Painting works on
 * packed ARGB pixels, which to_yuva420p then turns into four planes. Nothing is kept between
 * frames, so each one is painted from a cleared canvas.
 */
#include "player/screen/layer_drawing.hpp"

#include <algorithm>

#include "graphics/painter.hpp"
#include "graphics/theme.hpp"

namespace mirabel {

namespace {

// The display's box and the menu's panel: black at four fifths.
constexpr Color kDisplayBox = 0xCC000000u;
constexpr Color kMenuPanel = 0xE0101010u;

// Without times the label is centred, with a half-width bar under it when there is a level; with
// times the label goes left, the times right, and a progress bar spans the box. Both bars count in
// thousandths, so 1000 fills the track.
void draw_display(TextRenderer& text, Canvas band, const LayerFrame& frame) {
    const std::int32_t margin = band.width / 16;
    const std::int32_t h = band.height - 8;
    const std::int32_t w = band.width - 2 * margin;
    fill_rect(band, margin, 4, w, h, kDisplayBox);
    const float size = static_cast<float>(band.height) * 0.26f;
    const Painter p(text);
    const std::int32_t pad = band.height / 6;
    if (frame.times.empty()) {
        const std::string line = p.fit(frame.label, w - 2 * pad, size);
        // A level lifts the label to make room for the bar: in a 102-row band the baseline is 46
        // instead of 61, and the bar starts at 62.
        const std::int32_t baseline = frame.level ? 4 + h * 45 / 100 : band.height * 6 / 10;
        text.draw_text(band, line, (band.width - text.measure_text(line, size)) / 2, baseline, kTheme.text, size);
        if (!frame.level) return;
        const std::int32_t track_w = w / 2;
        const std::int32_t x = (band.width - track_w) / 2;
        const std::int32_t bar_h = std::max(6, h / 10);
        fill_rect(band, x, 4 + h * 62 / 100, track_w, bar_h, kTheme.chip);
        fill_rect(band, x, 4 + h * 62 / 100, track_w * static_cast<std::int32_t>(*frame.level) / 1000, bar_h,
                  kTheme.accent);
        return;
    }
    const std::int32_t baseline = 4 + h * 4 / 10;
    const std::int32_t times_w = text.measure_text(frame.times, size);
    text.draw_text(band, frame.times, margin + w - pad - times_w, baseline, kTheme.text_light, size);
    // The times are measured first and never shortened; the label gets what remains after a pad at
    // each edge and one between the two.
    const std::string label = p.fit(frame.label, w - 3 * pad - times_w, size);
    text.draw_text(band, label, margin + pad, baseline, kTheme.text, size);
    const std::int32_t track_w = w - 2 * pad;
    const std::int32_t bar_y = 4 + h * 6 / 10;
    const std::int32_t bar_h = std::max(4, h / 12);
    fill_rect(band, margin + pad, bar_y, track_w, bar_h, kTheme.chip);
    fill_rect(band, margin + pad, bar_y, track_w * static_cast<std::int32_t>(frame.permille) / 1000, bar_h,
              kTheme.accent);
}

// The bar of the info display: played, chapter starts as gaps, spans
// marked in gold.
void draw_info_bar(Canvas c, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const InfoPanel& info) {
    // Maps thousandths of the bar to a screen column, so the fill, spans and marks all round alike
    // and stay aligned.
    const auto at = [&](std::uint32_t permille) { return x + w * static_cast<std::int32_t>(permille) / 1000; };
    fill_rect(c, x, y, w, h, kTheme.chip);
    fill_rect(c, x, y, at(info.permille) - x, h, kTheme.accent);
    // A span too short to cover two columns is still drawn two pixels wide, so that it stays
    // visible.
    for (const auto& [from, to] : info.spans)
        fill_rect(c, at(from), y, std::max(2, at(to) - at(from)), h, kTheme.key_gold);
    // Marks come last so that neither the fill nor a span covers them; each is three pixels wide
    // around its column and stands out two pixels above and below the bar.
    for (const std::uint32_t mark : info.marks) fill_rect(c, at(mark) - 1, y - 2, 3, h + 4, kTheme.text);
}

// The info display fills the layer: the title, the channel with what
// plays, the chapter and the times, the bar, the keys.
void draw_info(TextRenderer& text, Canvas c, const InfoPanel& info) {
    const std::int32_t margin = c.width / 32;
    const std::int32_t w = c.width - 2 * margin;
    const std::int32_t h = c.height - 8;
    fill_rounded_rect(c, margin, 4, w, h, 12, kDisplayBox);
    const Painter p(text);
    const std::int32_t pad = h / 12;
    const std::int32_t left = margin + pad;
    const std::int32_t inner = w - 2 * pad;
    const float title_size = static_cast<float>(h) * 0.14f;
    const float size = static_cast<float>(h) * 0.10f;
    const float hint_size = static_cast<float>(h) * 0.085f;
    text.draw_text(c, p.fit(info.title, inner, title_size), left, 4 + h * 22 / 100, kTheme.text, title_size);
    text.draw_text(c, p.fit(info.details, inner, size), left, 4 + h * 40 / 100, kTheme.text_secondary, size);
    const std::int32_t times_w = text.measure_text(info.times, size);
    const std::int32_t line3 = 4 + h * 58 / 100;
    text.draw_text(c, info.times, margin + w - pad - times_w, line3, kTheme.text_light, size);
    // The chapter shares its line with the times and is cut to end one pad before them.
    text.draw_text(c, p.fit(info.chapter, inner - times_w - pad, size), left, line3, kTheme.text, size);
    draw_info_bar(c, left, 4 + h * 66 / 100, inner, std::max(4, h / 28), info);
    text.draw_text(c, p.fit(info.hints, inner, hint_size), left, 4 + h * 90 / 100, kTheme.text_secondary, hint_size);
}

// The box fills the layer.
void draw_menu(TextRenderer& text, Canvas box, const LayerFrame& frame) {
    const Theme::Dialog& t = kTheme.dialog;
    const std::int32_t w = box.width;
    const std::int32_t h = box.height;
    fill_rounded_rect(box, 0, 0, w, h, t.radius, kMenuPanel);
    const Painter p(text);
    text.draw_text(box, p.fit(frame.menu_title, w - 56, t.row_size), 28, 32, kTheme.text, t.row_size);
    constexpr std::int32_t kTop = 44;
    constexpr std::int32_t kStep = 40;
    constexpr std::int32_t kFooter = 28;
    // Counts whole rows between title and footer, at least one: a box 258 high leaves 186, which
    // holds four rows of 40.
    const auto visible = static_cast<std::size_t>(std::max(1, (h - kTop - kFooter) / kStep));
    const std::size_t n = frame.menu_rows.size();
    // The list scrolls only as far as needed to keep the cursor on the last visible row: with 10
    // rows, 4 visible and the cursor at 6, rows 3 to 6 show. The upper limit keeps the window
    // inside the list, and a list that fits starts at 0.
    const std::size_t first =
        frame.menu_cursor < visible ? 0 : std::min(frame.menu_cursor + 1 - visible, n > visible ? n - visible : 0);
    for (std::size_t i = first; i < n && i < first + visible; ++i) {
        const std::int32_t y = kTop + kStep * static_cast<std::int32_t>(i - first);
        const bool lit = frame.menu_cursor == i;
        fill_rounded_rect(box, 20, y, w - 40, kStep - 6, t.row_radius, lit ? t.row_lit : t.row_idle);
        if (lit) draw_rect(box, 20, y, w - 40, kStep - 6, 2, kTheme.accent);
        const MenuRow& row = frame.menu_rows[i];
        if (row.marked) fill_rect(box, 32, y + (kStep - 6) / 2 - 4, 8, 8, kTheme.key_green);
        text.draw_text(box, p.fit(row.text, w - 100, t.row_size), 52, y + 24, lit ? kTheme.text : kTheme.text_secondary,
                       t.row_size);
    }
    text.draw_text(box, "[A] Choose   [B] Back   [START] Close", 28, h - 10, kTheme.text_secondary, t.footer_size);
}

}  // namespace

LayerGeometry band_layer(std::int32_t screen_w, std::int32_t screen_h) {
    const BandGeometry band = caption_band(screen_w, screen_h);
    return {band, band.height};
}

LayerGeometry info_layer(std::int32_t screen_w, std::int32_t screen_h) {
    const BandGeometry band = caption_band(screen_w, screen_h);
    // Twice the band's height, ending at the screen's bottom, so the lower half covers exactly the
    // caption band: on 720 rows it is 204 high from row 516. BandGeometry takes y before x.
    return {{band.width, band.height * 2, band.y - band.height, band.x}, band.height};
}

LayerGeometry menu_layer(std::int32_t screen_w, std::int32_t screen_h) {
    const std::int32_t band = caption_band(screen_w, screen_h).height;
    const std::int32_t top = screen_h - screen_h / 2 / 2 * 2;
    const std::int32_t width = std::min<std::int32_t>(520, screen_w * 45 / 100) / 2 * 2;
    // The box runs from the screen's middle down to the caption band without covering it: on
    // 1280x720 it is 520x258 at column 380, row 360, and ends at 618 where the band begins. Width,
    // height and x are kept even for the halved chroma planes.
    const std::int32_t height = std::max<std::int32_t>(2, (screen_h - band - top) / 2 * 2);
    return {{width, height, top, (screen_w - width) / 4 * 2}, 0};
}

// Rows must be packed without padding, and width and height must be even, since each chroma sample
// covers a block of 2x2 pixels. The planes follow one another as Y, U, V, A.
void to_yuva420p(const std::uint32_t* argb, std::int32_t width, std::int32_t height, std::vector<std::uint8_t>& out) {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // Y and A take w * h bytes each, U and V a quarter of that each, which makes two and a half
    // bytes per pixel.
    out.resize(w * h * 5 / 2);
    std::uint8_t* y_plane = out.data();
    std::uint8_t* u_plane = y_plane + w * h;
    std::uint8_t* v_plane = u_plane + w * h / 4;
    std::uint8_t* a_plane = v_plane + w * h / 4;
    for (std::size_t i = 0; i < w * h; ++i) {
        const std::uint32_t p = argb[i];
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // Limited-range luma: black gives 16 and white 235. Alpha is not multiplied in; it travels
        // in its own plane.
        y_plane[i] = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        a_plane[i] = static_cast<std::uint8_t>(p >> 24);
    }
    // Each chroma sample: the four pixels' colours weighted by their alpha
    // (a clear pixel lends no colour to its visible neighbours).
    for (std::size_t cy = 0; cy < h / 2; ++cy) {
        for (std::size_t cx = 0; cx < w / 2; ++cx) {
            // One opaque red pixel beside three clear ones gives u 90 and v 240, the same as four
            // red pixels; a plain average would wash the edge out.
            int u = 0, v = 0, weight = 0;
            for (const std::size_t i : {2 * cy * w + 2 * cx, 2 * cy * w + 2 * cx + 1, (2 * cy + 1) * w + 2 * cx,
                                        (2 * cy + 1) * w + 2 * cx + 1}) {
                const std::uint32_t p = argb[i];
                const int a = static_cast<int>(p >> 24), r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                u += a * (((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
                v += a * (((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
                weight += a;
            }
            // Adding half the weight rounds to nearest. A block that is wholly clear has weight 0
            // and takes the neutral 128, which also avoids dividing by zero.
            u_plane[cy * w / 2 + cx] = static_cast<std::uint8_t>(weight ? (u + weight / 2) / weight : 128);
            v_plane[cy * w / 2 + cx] = static_cast<std::uint8_t>(weight ? (v + weight / 2) / weight : 128);
        }
    }
}

void draw_layer_frame(TextRenderer& text, Canvas layer, std::int32_t band_height, const LayerFrame& frame) {
    std::fill(layer.pixels, layer.pixels + static_cast<std::ptrdiff_t>(layer.width) * layer.height, 0u);
    if (band_height == 0) {
        // A menu without rows leaves the layer transparent.
        if (!frame.menu_rows.empty()) draw_menu(text, layer, frame);
        return;
    }
    // The info panel takes the whole layer and hides both the display and the captions.
    if (frame.info) return draw_info(text, layer, *frame.info);
    const std::int32_t band_top = layer.height - band_height;
    // A view on the layer's bottom rows, sharing its pixels: in an info layer of 204 rows with a
    // band of 102 it starts at row 102, and the rows above stay clear.
    const Canvas band{layer.pixels + static_cast<std::ptrdiff_t>(band_top) * layer.width, layer.width, band_height};
    if (frame.display) {
        // The display replaces the captions while it is shown, as both use the same band.
        draw_display(text, band, frame);
    } else {
        draw_caption_band(text, band, frame.captions);
    }
}

}  // namespace mirabel
