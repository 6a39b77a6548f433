// The video grid: the title bar with the category tabs, the page of cards
// (or the empty state) and the status bar. These draw only: they read the
// state and the thumbnails in memory and write pixels, nothing more. The
// main loop asks for a page's thumbnails when it comes into view. The whole
// frame is composed by draw_screen (ui/screens.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "graphics/painter.hpp"
#include "ui/app_state.hpp"

namespace mirabel {

// Positions of the grid for a screen size.
struct GridLayout {
    bool narrow, short_screen;
    std::int32_t tab_start, card_w, card_h, thumb_w, thumb_h, left, column_step, top, row_step;

    // Top-left corner of card k (0-5) of a page.
    std::int32_t card_x(int k) const { return left + (k % 3) * column_step; }
    std::int32_t card_y(int k) const { return top + (k / 3) * row_step; }
};
GridLayout grid_layout(std::int32_t width, std::int32_t height);

// What the title bar shows besides the state: the clock and the battery.
class StatusSource {
public:
    virtual ~StatusSource() = default;
    virtual std::string clock_text() = 0;  // "HH:MM", local time
    virtual int battery_percent() = 0;
};
// The local clock and the handheld's battery files (94 when none reads).
StatusSource& device_status();

// The category pills the title bar shows, [first, last): from the first
// pill, or from later ones when the current pill would not fit in `room`
// pixels otherwise; always the current one, then as many as fit.
struct TabWindow {
    std::size_t first = 0;
    std::size_t last = 0;
    bool operator==(const TabWindow&) const = default;
};
TabWindow tab_window(const std::vector<std::int32_t>& label_widths, std::int32_t room, std::size_t current);

// The percentage in a capacity file's text ("+87\n" reads 87), if any.
// How much of a card's watched bar (`track` pixels long) is filled: the
// watched fraction of the known length, rounded down, at least one pixel
// once anything was watched; the whole bar for a video played to its end.
// Nothing is drawn (0) without a position or a length.
std::int32_t watched_bar_fill(const WatchedPart& part, std::int32_t track);

std::optional<int> parse_battery_capacity(const std::string& text);

// The background between the bars, the title bar and the page of cards.
void draw_grid_backdrop(Painter& p, const AppState& state, const SharedState& shared, StatusSource& status);

// The status bar: page counter, toast and the help line (on the grid
// only: a dialog or menu says its own keys).
void draw_status_bar(Painter& p, const AppState& state);

// The grid's keys for its list and card.
std::string grid_help(const AppState& state);

// "Page P/N (M videos)"; N+ while a channel has pages still to come.
std::string page_counter(const AppState& state);

// The status bar's left part: what the list is (fitted to the room the
// help line leaves) and its page counter.
std::string status_where(const Painter& p, const AppState& state, const std::string& help);

// Where the toast's box ends (its bottom edge): above the status bar, above
// the background banner while it shows, below a dialog's box.
std::int32_t grid_toast_bottom(const AppState& state, std::int32_t screen_w, std::int32_t screen_h);

}  // namespace mirabel
