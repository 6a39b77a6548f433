/*
 * Shows the panel for the next video over the last frame and waits for a key or the end of the
 * countdown. `show_up_next` runs the loop: it polls a button, asks `UpNextCountdown` what the
 * button or the time means, and calls `draw_up_next` when the whole second changes. Since drawing
 * dims the pixels in place, the loop keeps a copy of the last frame and restores it before each
 * drawing and before it returns.
 */
#include "player/screen/up_next.hpp"

#include <algorithm>
#include <chrono>

#include "base/log.hpp"
#include "graphics/canvas.hpp"
#include "graphics/theme.hpp"
#include "player/screen/osd.hpp"

namespace mirabel {

namespace {

constexpr auto kUpNextLoopSleep = std::chrono::milliseconds(40);
constexpr float kUpNextLabelSize = 15;
constexpr float kUpNextTitleSize = 20;
constexpr float kUpNextMetaSize = 14;

// The last frame at 40 % of its brightness, behind the panel.
void dim(Canvas c) {
    const std::size_t n = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t p = c.pixels[i];
        // Red and blue scaled together: neither product reaches the other's bits.
        const std::uint32_t rb = (((p & 0x00FF00FFu) * 102u) >> 8) & 0x00FF00FFu;
        // 102/256 is about 40 %: a green of 200 gives 20400 >> 8 = 79. The mask drops the
        // fraction's bits that fall into blue's place.
        const std::uint32_t g = (((p & 0x0000FF00u) * 102u) >> 8) & 0x0000FF00u;
        c.pixels[i] = 0xFF000000u | rb | g;
    }
}

}  // namespace

std::optional<UpNextChoice> UpNextCountdown::key(Button b) {
    switch (b) {
        case Button::A: return UpNextChoice::PlayNow;
        case Button::B:
        case Button::Menu: return UpNextChoice::Back;
        default: return std::nullopt;
    }
}

// Compares the exact time passed, so it ends at the same moment at which `seconds_left` reaches 0.
std::optional<UpNextChoice> UpNextCountdown::tick(TimePoint now) const {
    if (now - start_ >= std::chrono::seconds(kUpNextSeconds)) return UpNextChoice::CountedDown;
    return std::nullopt;
}

std::uint32_t UpNextCountdown::seconds_left(TimePoint now) const {
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
    const auto left_ms = std::max<std::int64_t>(0, std::int64_t{kUpNextSeconds} * 1000 - passed);
    // Rounds up, so a second shows until it has fully passed: 1 ms in, 4999 ms are left and it
    // gives 5; with 999 ms left it still gives 1. The clamp above keeps a late call at 0 instead
    // of wrapping around.
    return static_cast<std::uint32_t>((left_ms + 999) / 1000);
}

void draw_up_next(Painter p, const VideoItem& next, const Image* thumbnail, std::uint32_t seconds_left) {
    const Canvas c = p.canvas();
    dim(c);
    // Leaves 40 pixels at each side on a narrow canvas: 640 wide gives 560, while 1280 gives the
    // full 720.
    const std::int32_t w = std::min(c.width - 80, 720);
    const std::int32_t h = 220;
    const std::int32_t x = (c.width - w) / 2;
    const std::int32_t y = (c.height - h) / 2;
    fill_rounded_rect(c, x, y, w, h, kTheme.osd.message_radius, kTheme.osd.message_box);
    draw_rect(c, x, y, w, h, 1, kTheme.osd.message_border);
    p.text("Up next", x + 24, y + 34, kTheme.accent, kUpNextLabelSize);
    // The thumbnail, 16:9, at the left.
    const std::int32_t tw = 224, th = 126, tx = x + 24, ty = y + 50;
    if (thumbnail != nullptr && thumbnail->width > 0) {
        draw_image_rounded(c, ArgbImageView::of(*thumbnail), tx, ty, tw, th, 8);
    } else {
        fill_rounded_rect(c, tx, ty, tw, th, 8, kTheme.grid.placeholder);
    }
    const std::int32_t text_x = tx + tw + 20;
    // What remains up to the panel's right margin of 24: a panel 720 wide leaves 720 - 24 - 268 =
    // 428 pixels for the title and the channel.
    const std::int32_t text_w = x + w - 24 - text_x;
    std::int32_t line_y = ty + 22;
    for (const auto& line : wrap_lines(p, next.title, text_w, kUpNextTitleSize, 2)) {
        p.text(line, text_x, line_y, kTheme.text, kUpNextTitleSize);
        line_y += 28;
    }
    // Placed from where the title ended, so the channel moves up by 28 when the title takes one
    // line instead of two.
    p.text(p.fit(next.author, text_w, kUpNextMetaSize), text_x, line_y + 4, kTheme.text_secondary, kUpNextMetaSize);
    p.text("Playing in " + std::to_string(seconds_left) + " s", text_x, ty + th - 6, kTheme.text_light,
           kUpNextLabelSize);
    p.text("[A] Play now   [B] Back", x + 24, y + h - 16, kTheme.text_secondary, kTheme.osd.key_size + 1);
}

UpNextChoice show_up_next(PlayerContext& ctx, const VideoItem& next, const std::shared_ptr<const Image>& thumbnail) {
    // Buttons pressed while the video ended are not choices.
    ctx.input.discard_all();
    log_line("[Player] Up next: '" + next.title + "' (" + next.id + ") in " + std::to_string(kUpNextSeconds) + "s");
    // The session that ended left its last frame in the back buffer.
    Framebuffer& fb = ctx.text.target();
    // A copy, not a reference: `draw_up_next` changes the buffer itself.
    const std::vector<std::uint32_t> last_frame = fb.pixels;
    const UpNextCountdown countdown(ctx.machine.now());
    // 0 differs from the first value of `seconds_left`, so the first pass draws the panel.
    std::uint32_t shown = 0;
    while (true) {
        std::optional<UpNextChoice> choice;
        if (const auto b = ctx.input.poll()) choice = UpNextCountdown::key(*b);
        const auto now = ctx.machine.now();
        // A key read in this pass wins over a countdown that ends in the same pass.
        if (!choice) choice = countdown.tick(now);
        if (choice) {
            log_line(*choice == UpNextChoice::Back      ? "[Player] Up next: back to the list"
                     : *choice == UpNextChoice::PlayNow ? "[Player] Up next: playing it now"
                                                        : "[Player] Up next: playing it");
            // Hands the buffer back without the panel and the dimming, as it was on entry.
            fb.pixels = last_frame;
            return *choice;
        }
        if (const std::uint32_t left = countdown.seconds_left(now); left != shown) {
            // Without this each second would dim the already dimmed picture: 40 % of 40 % is 16 %
            // at the second drawing, with the old panel still under the new one.
            fb.pixels = last_frame;
            draw_up_next(ctx.text, next, thumbnail.get(), left);
            fb.present();
            shown = left;
        }
        // Bounds how often buttons and clock are looked at; most passes draw nothing, as the
        // second has not changed.
        ctx.machine.sleep(kUpNextLoopSleep);
    }
}

}  // namespace mirabel
