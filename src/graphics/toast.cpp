/*
 * Fits a message into one or two lines, sizes a box around the wider one, then paints box and
 * text. Drawing recomputes the layout on each call, and nothing is kept in between. Measuring,
 * fitting and drawing share one font size, which keeps the text inside its box.
 */
#include "graphics/toast.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "graphics/canvas.hpp"
#include "graphics/theme.hpp"

namespace mirabel {

namespace {

constexpr std::int32_t kPad = 12;
constexpr std::int32_t kLineStep = 19;
constexpr std::int32_t kOneLineHeight = 34;

// Greedy word wrap to two lines; a word wider than the room alone is
// shortened by the ellipsis rule, as is what does not fit on the second line.
std::vector<std::string> wrap_two(const Painter& p, const std::string& text, std::int32_t room, float size) {
    if (p.measure(text, size) <= room) return {text};
    const std::vector<std::string> words = split_unicode_words(text);
    std::string first;
    std::size_t i = 0;
    for (; i < words.size(); ++i) {
        const std::string candidate = first.empty() ? words[i] : first + " " + words[i];
        // The first word is taken whatever its width, so the loop moves past it; p.fit shortens it
        // afterwards.
        if (!first.empty() && p.measure(candidate, size) > room) break;
        first = candidate;
    }
    std::string rest;
    for (; i < words.size(); ++i) rest += (rest.empty() ? "" : " ") + words[i];
    std::vector<std::string> lines{p.fit(first, room, size)};
    if (!rest.empty()) lines.push_back(p.fit(rest, room, size));
    return lines;
}

}  // namespace

std::int32_t toast_bottom(std::int32_t screen_h) { return screen_h - 59; }

ToastLayout toast_layout(const Painter& p, const std::string& text, std::int32_t bottom) {
    const float size = kTheme.grid.status_size;
    // On a canvas 1280 wide this gives 800 - 24 = 776; the floor of 40 keeps the room positive on
    // a tiny one.
    const std::int32_t room = std::max<std::int32_t>(p.width() * 5 / 8 - 2 * kPad, 40);
    ToastLayout out;
    out.lines = wrap_two(p, text, room, size);
    std::int32_t widest = 0;
    for (const auto& line : out.lines) widest = std::max(widest, p.measure(line, size));
    const std::int32_t w = widest + 2 * kPad;
    // wrap_two returns at least one line, so the height is 34 for one line and 34 + 19 = 53 for
    // two.
    const std::int32_t h = kOneLineHeight + (static_cast<std::int32_t>(out.lines.size()) - 1) * kLineStep;
    out.box = Rect{(p.width() - w) / 2, bottom - h, w, h};
    return out;
}

void draw_toast(Painter& p, const std::string& text) { draw_toast(p, text, toast_bottom(p.height())); }

void draw_toast(Painter& p, const std::string& text, std::int32_t bottom) {
    const auto& g = kTheme.grid;
    const Canvas c = p.canvas();
    const ToastLayout t = toast_layout(p, text, bottom);
    const Rect& b = t.box;
    fill_rounded_rect(c, b.x, b.y, b.w, b.h, g.toast_radius, g.toast);
    draw_rect(c, b.x, b.y, b.w, b.h, 1, kTheme.accent);
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        // Baselines fall at 22 and 41, leaving 12 pixels below the last one in either box height.
        p.text(t.lines[i], b.x + kPad, b.y + 22 + static_cast<std::int32_t>(i) * kLineStep, kTheme.text, g.status_size);
    }
}

}  // namespace mirabel
