// The main loop: polls the buttons, hands each to the current screen's
// handler (ui/screens.hpp), counts the toast down, watches background audio,
// resolves the stream of a card the selection rests on, and redraws only
// when something changed. A handler may keep the thread for a long time (a
// search, a whole player session).
#pragma once

#include <string>

#include "input/input_queue.hpp"
#include "main/remote_link.hpp"
#include "ui/app_state.hpp"
#include "ui/services.hpp"
#include "ui/suggestion_pacer.hpp"

namespace mirabel {

class MainLoop {
public:
    MainLoop(AppState& state, const SharedState& shared, InputQueue& input, Services& services);

    // Frames until `running` becomes false.
    void run();
    // One frame: input, toast, redraw flag, background audio, redraw.
    void frame();

private:
    // Asks for the stream of the card the selection has rested on.
    void watch_selection();
    // Asks for suggestions once the search text rests, and shows their
    // answer; true when the screen changed.
    bool watch_search_text();
    // The sleep timer's choice and time left into the state (the banner
    // shows them): true when the choice changed.
    bool watch_sleep_timer();
    bool take_keys(ScreenContext& ctx);
    bool watch_background_audio(ScreenContext& ctx);

    AppState& state_;
    const SharedState& shared_;
    InputQueue& input_;
    Services& services_;
    std::uint32_t frames_ = 0;
    std::string resting_id_;
    Machine::Clock::time_point resting_since_{};
    bool prefetch_asked_ = false;
    SuggestionPacer suggestions_;
    RemotePublisher remote_publisher_;
    bool suggestion_failure_logged_ = false;
};

}  // namespace mirabel
