// The screens as one table: for each mode, what its buttons do and what it
// draws over the grid. A frame is always the grid's backdrop, the current
// screen's layer, then the status bar. A new screen is a mode, a handler
// and a layer, and a row here.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/painter.hpp"
#include "input/button.hpp"
#include "input/input_queue.hpp"
#include "input/interruptible.hpp"
#include "ui/app_state.hpp"
#include "ui/grid.hpp"
#include "ui/services.hpp"

namespace mirabel {

// What a screen's buttons act on: the main loop's state, the handles shared
// with workers and the services. Main thread only.
struct ScreenContext {
    AppState& state;
    const SharedState& shared;
    Services& services;
    InputQueue& input;  // the buttons still queued, dropped after playing

    // Sets the toast and redraws at once, so the message shows while the
    // next blocking step runs.
    void announce(const std::string& text, std::uint32_t frames);
    // Replaces the grid's list, back to its first card, thumbnails
    // requested; a list opened from a card is left.
    void show_list(std::vector<VideoItem> videos);
    // Asks for the thumbnails of the page in view.
    void request_page_thumbnails();
    // Says `text` while `ask` (given a cancel token) runs off the main loop,
    // and takes it away after: the answer, or nothing when the user went
    // back (B or Menu), which leaves everything as it was.
    template <class Ask>
    auto ask_while(const std::string& text, Meanwhile meanwhile, Ask ask) {
        announce(text, kWaitFrames);
        auto answer = ask_interruptibly(input, meanwhile, std::move(ask));
        state.toast.clear();
        return answer;
    }
    // How long a wait's saying lasts at most.
    static constexpr std::uint32_t kWaitFrames = 120;
};

struct ScreenEntry {
    ScreenMode mode;
    // Applies one button to the screen.
    void (*handle)(ScreenContext& ctx, Button b);
    // Draws the screen's layer over the grid page.
    void (*draw)(Painter& p, const AppState& state, const SharedState& shared, Clock::time_point now);
};

// The table's entry of a mode.
const ScreenEntry& screen_entry(ScreenMode mode);

// Paints a whole frame for the current screen. Draws only; the caller
// presents.
void draw_screen(Painter p, const AppState& state, const SharedState& shared, StatusSource& status = device_status(),
                 Clock::time_point now = Clock::now());

}  // namespace mirabel
