/*
 * Turns alignment, centring, shortening and two-line wrapping into plain draws at a pen start,
 * measuring the text first and leaving the pixels to the TextRenderer.
 */
#include "graphics/painter.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace mirabel {

void Painter::text(std::string_view s, std::int32_t x, std::int32_t baseline, Color colour, float size) const {
    text_->draw_text(canvas_, s, x, baseline, colour, size);
}

void Painter::text_in(const Rect& box, std::string_view s, Align align, std::int32_t baseline, Color colour,
                      float size) const {
    std::int32_t x = box.x;
    if (align != Align::Left) {
        const std::int32_t w = measure(s, size);
        x = align == Align::Centre ? box.x + (box.w - w) / 2 : box.x + box.w - w;
    }
    text(s, x, baseline, colour, size);
}

void Painter::text_centred_at(std::string_view s, std::int32_t cx, std::int32_t baseline, Color colour,
                              float size) const {
    text(s, cx - measure(s, size) / 2, baseline, colour, size);
}

std::string Painter::fit(std::string_view s, std::int32_t max_width, float size, const EllipsisRule& rule) const {
    std::string out(s);
    bool removed = false;
    // The empty test is what ends the loop when shortest_cut is 0 and nothing fits.
    while (out.size() >= rule.shortest_cut && !out.empty() && measure(out, size) > max_width) {
        utf8_pop_back(out);
        removed = true;
    }
    if (!removed) return out;
    for (int i = 0; i < rule.extra_drops && !out.empty(); ++i) utf8_pop_back(out);
    if (out.size() >= rule.dots_from) out += "...";
    return out;
}

void wrap_title(Painter p, const std::string& title, std::int32_t x, std::int32_t y, std::int32_t max_width, float size,
                Color colour) {
    std::string line;
    bool drew_one = false;
    for (const auto& word : split_unicode_words(title)) {
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (p.measure(candidate, size) <= max_width) {
            line = candidate;
            continue;
        }
        // With an empty line the word alone is too wide and is drawn whole; otherwise the finished
        // line is drawn and the word starts the next one.
        p.text(line.empty() ? word : line, x, y, colour, size);
        // The second line has just been drawn, so the words that are left are dropped.
        if (drew_one) return;
        drew_one = true;
        y += 20;
        line = line.empty() ? std::string() : word;
    }
    // At most one line has been drawn by now, so this one is at most the second.
    if (!line.empty()) p.text(line, x, y, colour, size);
}

}  // namespace mirabel
