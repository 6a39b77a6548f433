/*
 * Fits text by measuring it again after each change, cutting characters from the end for one line
 * or breaking between words for two.
 */
#include "ui/text_fit.hpp"

#include "base/utf8.hpp"

namespace mirabel {

std::string fit_with_ellipsis(TextRenderer& text, const std::string& s, std::int32_t max_width, float size) {
    std::string out = s;
    bool removed = false;
    while (!out.empty() && text.measure_text(out, size) > max_width) {
        utf8_pop_back(out);
        removed = true;
    }
    if (!removed) return out;
    // These characters give way to the dots; a text cut down to nothing becomes the dots alone.
    for (int i = 0; i < 3 && !out.empty(); ++i) utf8_pop_back(out);
    return out + "...";
}

void wrap_title(TextRenderer& text, const std::string& title, std::int32_t x, std::int32_t y, std::int32_t max_width,
                float size, Color colour) {
    std::string line;
    bool drew_one = false;
    for (const auto& word : split_unicode_words(title)) {
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (text.measure_text(candidate, size) <= max_width) {
            line = candidate;
            continue;
        }
        text.draw_text(line.empty() ? word : line, x, y, colour, size);
        // This was the second line, so the remaining words are dropped.
        if (drew_one) return;
        drew_one = true;
        y += 20;
        // With an empty line the word itself was just drawn; carrying it over would draw it twice.
        line = line.empty() ? std::string() : word;
    }
    if (!line.empty()) text.draw_text(line, x, y, colour, size);
}

}  // namespace mirabel
