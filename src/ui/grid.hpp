// The video grid: the home screen and the backdrop of the dialogs. Drawing
// only: nothing here changes the state, waits on the network or presents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "graphics/text.hpp"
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

// The percentage in a capacity file's text ("+87\n" reads 87), if any.
std::optional<int> parse_battery_capacity(const std::string& text);

// Paints a whole frame for the current screen: title bar, grid page (or the
// empty state), the dialog or the background-audio banner, status bar.
void draw_screen(TextRenderer& text, const AppState& state, const SharedState& shared,
                 StatusSource& status = device_status(), Clock::time_point now = Clock::now());

// A dialog centred on the screen: at most max_w x max_h, leaving at least
// margin_w and margin_h of the screen around it.
struct DialogBox {
    std::int32_t x, y, w, h;
};
DialogBox centred_dialog(std::int32_t screen_w, std::int32_t screen_h, std::int32_t max_w, std::int32_t max_h,
                         std::int32_t margin_w, std::int32_t margin_h);

// Dims the grid and paints a dialog's box with its accent border.
void draw_dialog_frame(Canvas c, const DialogBox& box);

// Every pixel's channels divided by four, opaque: the dimmed grid behind a
// dialog.
void dim_screen(Canvas c);

}  // namespace mirabel
