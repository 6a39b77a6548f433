/*
 * Paints a 50-pixel strip along the bottom of the canvas in one left-to-right pass: the state
 * chip, the caption over the title, then the time and three key hints. Each call works from the
 * NowPlaying it is given and keeps nothing between frames. The left part sits at fixed offsets,
 * while the hints follow the measured width of the time and labels before them.
 */
#include "ui/banner.hpp"

#include "base/text.hpp"
#include "graphics/theme.hpp"

namespace mirabel {

namespace {

constexpr const Theme::Banner& kBanner = kTheme.banner;

// The title is fitted like the cards' texts, but a part of three bytes or
// less is drawn without the ellipsis.
constexpr EllipsisRule kTitleRule{.shortest_cut = 1, .extra_drops = 3, .dots_from = 4};

// A key chip and its label: the chip's left edge is `x`.
void key_chip(Painter& p, std::int32_t x, std::int32_t y, std::int32_t w, const char* key, std::int32_t key_dx,
              std::int32_t key_baseline, Color key_colour, float key_size) {
    fill_rounded_rect(p.canvas(), x, y, w, 22, kBanner.key_radius, kTheme.chip);
    p.text(key, x + key_dx, key_baseline, key_colour, key_size);
}

}  // namespace

std::int32_t banner_top(std::int32_t screen_h) { return screen_h - 50; }

void draw_banner(Painter& p, const NowPlaying& now) {
    const Canvas c = p.canvas();
    const std::int32_t W = c.width, T = banner_top(c.height);
    fill_rounded_rect(c, 16, T, W - 32, 50, kBanner.radius, kTheme.panel);
    draw_rect(c, 16, T, W - 32, 50, 1, kTheme.accent);
    if (now.paused) {
        fill_rounded_rect(c, 26, T + 9, 32, 32, kBanner.chip_radius, kBanner.paused_chip);
        p.text("||", 35, T + 30, kTheme.key_yellow, kBanner.time_size);
    } else {
        fill_rounded_rect(c, 26, T + 9, 32, 32, kBanner.chip_radius, kTheme.accent);
        p.text(">", 37, T + 30, kTheme.text, kBanner.title_draw_size);
    }
    // Caption and title share the left edge 68, which is 10 pixels past the 32-pixel chip that
    // starts at 26.
    p.text("BACKGROUND AUDIO", 68, T + 20, kTheme.key_red, kBanner.caption_size);
    // The sleep timer's time left, beside the caption while it is set.
    if (!now.sleep_left.empty()) {
        const std::int32_t x = 68 + p.measure("BACKGROUND AUDIO", kBanner.caption_size) + 16;
        p.text(now.sleep_left, x, T + 20, kTheme.key_gold, kBanner.caption_size);
    }
    // The title starts at 68 and may take W - 452, so it ends by W - 384, 48 pixels before the
    // time at W - 336.
    p.text(p.fit(now.card.title, W - 452, kBanner.title_size, kTitleRule), 68, T + 38, kTheme.text,
           kBanner.title_draw_size);
    std::string time = minutes_seconds(now.position);
    // With a length of 0 only the position is shown, without a slash.
    if (now.length > 0) time += " / " + minutes_seconds(now.length);
    p.text(time, W - 336, T + 30, kTheme.text_light, kBanner.time_size);
    // From here `a` is a running edge: the chip offsets stay fixed and `a` grows by each label's
    // measured width, so "Play" and "Pause" both leave the same gap before the next chip.
    std::int32_t a = W - 336 + p.measure(time, kBanner.time_size);
    const std::int32_t chip_y = T + 14;
    key_chip(p, a + 20, chip_y, 22, "Y", 6, T + 30, kTheme.key_gold, kBanner.key_size);
    const char* play = now.paused ? "Play" : "Pause";
    p.text(play, a + 46, T + 30, kTheme.text_secondary, kBanner.key_size);
    a += p.measure(play, kBanner.key_size);
    key_chip(p, a + 60, chip_y, 22, "X", 6, T + 30, kTheme.key_cyan, kBanner.key_size);
    p.text("Full", a + 86, T + 30, kTheme.text_secondary, kBanner.key_size);
    // The added 60 carries over the X chip's own offset. "Full" starts at 86 and SEL lands at 60 +
    // 40 = 100 plus the label's width, which leaves 14 pixels between them.
    a += p.measure("Full", kBanner.key_size) + 60;
    key_chip(p, a + 40, chip_y, 36, "SEL", 4, T + 29, kTheme.key_red, kBanner.caption_size);
    p.text("Stop", a + 80, T + 30, kTheme.text_secondary, kBanner.key_size);
}

}  // namespace mirabel
