// The painter the screens draw through: the renderer's canvas and its font,
// with the shapes of canvas.hpp and text placed by alignment inside a box or
// shortened with an ellipsis.
//
// A painter is a cheap handle (made from a TextRenderer wherever one is
// at hand); it draws only, and never presents. Conventions are those of
// canvas.hpp: rectangles are x, y, w, h with the right and bottom edges
// excluded; text is placed by its pen start and baseline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/canvas.hpp"
#include "graphics/text.hpp"

namespace mirabel {

struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
};

enum class Align { Left, Centre, Right };

// How a text too wide for its room is shortened: whole characters are
// dropped from its end while it is at least `shortest_cut` bytes long and
// still too wide; once anything was dropped, `extra_drops` more characters
// make room for "...", which is appended when at least `dots_from` bytes
// are left.
struct EllipsisRule {
    std::size_t shortest_cut = 1;
    int extra_drops = 3;
    std::size_t dots_from = 0;
};

// The rule of cards, topics and dialogs.
inline constexpr EllipsisRule kEllipsis{};

class Painter {
public:
    // A painter for the renderer's whole canvas.
    Painter(TextRenderer& text) : text_(&text), canvas_(text.canvas()) {}  // NOLINT: implicit on purpose

    // The canvas, for the shapes of canvas.hpp.
    Canvas canvas() const { return canvas_; }
    std::int32_t width() const { return canvas_.width; }
    std::int32_t height() const { return canvas_.height; }
    TextRenderer& text() const { return *text_; }

    std::int32_t measure(std::string_view s, float size) const { return text_->measure_text(s, size); }

    // One line of text: the pen starts at x, y is the baseline.
    void text(std::string_view s, std::int32_t x, std::int32_t baseline, Color colour, float size) const;
    // One line placed inside the box's width by `align` (centred: box.x +
    // (box.w - width) / 2), at the given baseline. Not clipped to the box.
    void text_in(const Rect& box, std::string_view s, Align align, std::int32_t baseline, Color colour,
                 float size) const;
    // One line whose middle is at cx (its pen starts at cx - width / 2).
    void text_centred_at(std::string_view s, std::int32_t cx, std::int32_t baseline, Color colour, float size) const;

    // The text shortened to fit `max_width` by the rule; a text that fits is
    // returned unchanged.
    std::string fit(std::string_view s, std::int32_t max_width, float size, const EllipsisRule& rule = kEllipsis) const;

private:
    TextRenderer* text_;
    Canvas canvas_;
};

// Greedy word wrap drawn on at most two lines (20 pixels apart); a single
// word wider than the box is drawn whole. No ellipsis.
void wrap_title(Painter p, const std::string& title, std::int32_t x, std::int32_t y, std::int32_t max_width, float size,
                Color colour);

}  // namespace mirabel
