// The Details screen, from the card menu: over the grid, the video's title
// in full, its channel (A opens it), views, upload date and likes, then its
// description wrapped to the screen (Up/Down by lines, L1/R1 by pages; the
// times written in it picked with Left/Right and played from with A) or,
// with Y, its comments: the pinned one first, the channel's own marked, A
// opening a thread's replies, the next page asked as the list reaches its
// end, X between the answer's own Top and Newest. It opens at once with
// what the card holds and fills in when the watch-next answer comes
// ("Loading…" in the description's place; B cancels the wait).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "graphics/painter.hpp"
#include "input/button.hpp"
#include "ui/dialog.hpp"
#include "ui/screens.hpp"

namespace mirabel {

// One line of a wrapped text: the bytes [start, end) of the text.
struct TextLine {
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const TextLine&) const = default;
};

// The text broken into lines no wider than `width` at `size`: at spaces,
// and at every newline (an empty line for an empty paragraph); a word
// wider than the width is broken between characters. At most `max_lines`.
std::vector<TextLine> wrap_spans(const Painter& p, std::string_view text, std::int32_t width, float size,
                                 std::size_t max_lines);

// Over the grid, or with `picture` over the player's paused picture.
void open_details(ScreenContext& ctx, const VideoItem& video, const std::vector<std::uint32_t>* picture = nullptr);
// The Details of the video playing over its paused `picture`, keys taken
// here until the screen ends: B back to the paused video, a time of the
// description played from, or the channel opened (the player left).
DetailsEnd show_details_over_player(ScreenContext& ctx, const VideoItem& video,
                                    const std::vector<std::uint32_t>& picture);
void handle_details_button(ScreenContext& ctx, Button b);
void draw_details(Painter& p, const AppState& state);

// The screen's box on a screen of w x h.
DialogBox details_box(std::int32_t w, std::int32_t h);

}  // namespace mirabel
