// Fitting text into card and dialog widths.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/text.hpp"

namespace mirabel {

// Drops whole characters from the end until the text fits, then up to three
// more, and appends "..."; a text that fits is returned unchanged.
std::string fit_with_ellipsis(TextRenderer& text, const std::string& s, std::int32_t max_width, float size);

// Greedy word wrap drawn on at most two lines (20 pixels apart); a single
// word wider than the box is drawn whole. No ellipsis.
void wrap_title(TextRenderer& text, const std::string& title, std::int32_t x, std::int32_t y, std::int32_t max_width,
                float size, Color colour);

}  // namespace mirabel
