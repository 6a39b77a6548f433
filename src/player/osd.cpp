/*
 * Paints the player's overlay straight onto the renderer's canvas: a title panel, a message box in
 * the middle, and a bottom bar with progress and key hints. The drawing runs back to front, so
 * later shapes cover earlier ones. parse_duration turns the duration text into seconds for the
 * progress bar. Positions are fixed pixel offsets from the canvas edges, plus measured text widths
 * in the row of hints.
 */
#include "player/osd.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <optional>
#include <vector>
#include <string_view>

#include "base/utf8.hpp"
#include "graphics/theme.hpp"

namespace mirabel {

namespace {

constexpr Color kPanel = 0xFF1C1C1C;
constexpr Color kPanelBorder = 0xFF3A3A3A;
constexpr Color kChip = 0xFF2A2A2A;
constexpr Color kLabel = 0xFFE0E0E0;
constexpr Color kGreen = 0xFF00E676;
constexpr Color kCyan = 0xFF00E5FF;
constexpr Color kGold = 0xFFFFD700;
constexpr Color kRed = 0xFFFF5252;

void chip(Canvas c, std::int32_t x, std::int32_t y, std::int32_t w, Color colour = kChip) {
    fill_rounded_rect(c, x, y, w, 20, 5, colour);
}

}  // namespace

std::uint32_t parse_duration(const std::string& text) {
    std::vector<std::string_view> pieces;
    std::string_view rest = trim_space(text);
    for (;;) {
        const auto colon = rest.find(':');
        pieces.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    const auto term = [&](std::size_t i, std::uint64_t scale) -> std::uint64_t {
        // A piece that is not a number counts as 0, so "x:30" gives 30. The product is formed in
        // 64 bits, where it cannot overflow.
        return parse_unsigned(pieces[i], UINT32_MAX).value_or(0) * scale;
    };
    std::uint64_t total = 0;
    // "1:02:03" gives 3600 + 120 + 3 = 3723 and "4:05" gives 245. Any other number of pieces
    // leaves 0, which the progress bar treats as unknown.
    if (pieces.size() == 3) {
        total = term(0, 3600) + term(1, 60) + term(2, 1);
    } else if (pieces.size() == 2) {
        total = term(0, 60) + term(1, 1);
    }
    return static_cast<std::uint32_t>(total);
}

void draw_player_osd(TextRenderer& text, const std::string& title, const std::string& duration,
                     const std::string& author, bool paused, const std::string& message, std::uint32_t position,
                     Revision revision) {
    const Canvas c = text.canvas();
    const std::int32_t W = c.width;
    const std::int32_t H = c.height;
    // The panels' width, with a margin of 24 on both sides: 592 on a canvas 640 wide. Below a
    // width of 348 it stays at 300.
    const std::int32_t B = std::max(W - 48, 300);

    // Only this branch clears the canvas. While paused, what was there before stays visible around
    // the bottom bar.
    if (!paused) {
        clear(c, theme::kBackground);
        fill_rounded_rect(c, 24, 20, B, 72, 14, kPanel);
        draw_rect(c, 24, 20, B, 72, 1, kPanelBorder);
        fill_rounded_rect(c, 40, 40, 88, 32, 8, theme::kAccent);
        text.draw_text("MIRABEL", 50, 62, theme::kWhite, 13);
        std::string shown = title;
        bool cut = false;
        // Removes whole characters, so a multi-byte letter is never split. The length test ends
        // the loop on a canvas too narrow for any title. The dots come on top of the measured
        // width.
        while (text.measure_text(shown, 18) > B - 288 && shown.size() >= 4) {
            utf8_pop_back(shown);
            cut = true;
        }
        if (cut) shown += "...";
        text.draw_text(shown, 144, 50, theme::kWhite, 18);
        const std::string subtitle = (author.empty() ? std::string("YouTube Video") : author) + " • 360p HQ";
        text.draw_text(subtitle, 144, 74, theme::kSecondaryText, 13);
        fill_rounded_rect(c, B - 36, 40, 44, 32, 8, kChip);
        text.draw_text("VI", B - 22, 62, kGreen, 13);
    }

    // The text "PAUSED" gets no box; the pause shows in the label beside A instead.
    if (!message.empty() && message != "PAUSED") {
        const std::int32_t tw = text.measure_text(message, 15);
        const std::int32_t bw = std::max(tw + 48, 180);
        fill_rounded_rect(c, W / 2 - bw / 2, H / 2 - 25, bw, 50, 12, 0xF0141414);
        draw_rect(c, W / 2 - bw / 2, H / 2 - 25, bw, 50, 1, 0xFF444444);
        text.draw_text(message, W / 2 - tw / 2, H / 2 + 7, theme::kWhite, 15);
    }

    fill_rounded_rect(c, 24, H - 84, B, 68, 12, 0xDC141414);
    draw_rect(c, 24, H - 84, B, 68, 1, 0xFF383838);

    fill_rounded_rect(c, 40, H - 72, B - 32, 4, 2, 0xFF2E2E2E);
    const std::uint32_t total = parse_duration(duration);
    // An unknown length shows a fixed 5 percent and avoids a division by zero. Position 90 of
    // "3:00" gives 0.5, which fills 280 of the 560 pixels at width 640. A position past the end
    // fills the whole track.
    const float fraction = total == 0 ? 0.05f : std::clamp(static_cast<float>(position) / static_cast<float>(total), 0.0f, 1.0f);
    const std::int32_t filled = std::max(4, static_cast<std::int32_t>(fraction * static_cast<float>(B - 32)));
    fill_rounded_rect(c, 40, H - 72, filled, 4, 2, theme::kAccent);
    // The knob follows the end of the filled part but stops 3 pixels short of the track's right
    // end, at B + 8.
    const std::int32_t cx = std::min(B + 5, filled + 40);
    const std::int32_t cy = H - 70;
    for (std::int32_t dy = -4; dy <= 4; ++dy) {
        for (std::int32_t dx = -4; dx <= 4; ++dx) {
            // Keeps the points within 4 pixels of the centre, which makes a disc out of the
            // square.
            if (dx * dx + dy * dy <= 16) set_pixel(c, cx + dx, cy + dy, theme::kWhite);
        }
    }

    const std::int32_t y = H - 56;
    const std::int32_t base = H - 41;
    chip(c, 40, y, 24);
    text.draw_text("A", 47, base, kGreen, 12);
    // The label names what A will do next, not the present state.
    const char* first = paused ? "Tiếp tục" : "Tạm dừng";
    text.draw_text(first, 68, base, kLabel, 13);
    // From here each t value adds up the label widths so far, so the hints move along with their
    // texts. The offsets leave 16 pixels between a label and the next chip: this label ends at t1
    // + 68 and the chip starts at t1 + 84. A change to one offset must be carried into those after
    // it.
    const std::int32_t t1 = text.measure_text(first, 13);

    chip(c, t1 + 84, y, 34);
    text.draw_text("<>", t1 + 90, base, kCyan, 12);
    text.draw_text("Tua 15s", t1 + 122, base, kLabel, 13);
    const std::int32_t t2 = t1 + text.measure_text("Tua 15s", 13);

    chip(c, t2 + 138, y, 28);
    text.draw_text("R1", t2 + 143, base, kGold, 11);
    text.draw_text("Bài kế", t2 + 170, base, kLabel, 13);
    // From t3 on, the sum also takes in the chip's own offset, which is why the numbers added
    // below start small again.
    const std::int32_t t3 = t2 + text.measure_text("Bài kế", 13) + 138;

    chip(c, t3 + 48, y, 28);
    text.draw_text("L1", t3 + 53, base, kGold, 11);
    text.draw_text("Bài trước", t3 + 80, base, kLabel, 13);
    const std::int32_t t4 = t3 + text.measure_text("Bài trước", 13) + 48;

    // Release 1.4.3 sends the video to background audio with B.
    const char* back = revision == Revision::R143 ? "Chạy nền" : "Quay lại";
    chip(c, t4 + 48, y, 24);
    text.draw_text("B", t4 + 55, base, kRed, 12);
    text.draw_text(back, t4 + 76, base, kLabel, 13);
    const std::int32_t t5 = t4 + text.measure_text(back, 13) + 48;

    chip(c, t5 + 44, y, 44);
    text.draw_text("MENU", t5 + 48, base, kLabel, 10);
    text.draw_text("Thoát", t5 + 92, base, kLabel, 13);

    // Placed from the right end of the bar, so it does not move with the labels to its left.
    chip(c, B - 94, y, 38, 0xFF352510);
    text.draw_text("VOL", B - 88, H - 42, 0xFFFFAB00, 11);
    text.draw_text("Âm lượng", B - 52, base, 0xFFCCCCCC, 12);
}

}  // namespace mirabel
