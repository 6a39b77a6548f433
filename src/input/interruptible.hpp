// A request the user waits for without the program freezing under it: the
// work runs on a helper thread while the buttons are read, and B or Menu
// ends it (the token kills its curl) and the wait with it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/process.hpp"
#include "input/input_queue.hpp"

namespace mirabel {

// What becomes of the other buttons pressed while the work runs.
enum class Meanwhile {
    // Dropped, and so is everything still queued once the wait is over: a
    // list the user asked for is not browsed with keys meant for the old
    // one.
    Drop,
    // Kept in their order for after the wait: the user browses the list
    // that is still shown while its next page loads.
    Keep,
};

// How the wait goes: the line it logs at a cancel, whether it tells its
// end with the buttons dropped or kept ("[Native] Request answered
// (...)"), and how long it leaves the buttons before its first look (most
// answers come within 200 ms, and nobody needs to cancel those; a player
// that is asked to go back goes back at once).
struct WaitStyle {
    std::string cancelling = "[Native] User pressed Back while a request was under way; cancelling it";
    bool tell_end = true;
    std::chrono::milliseconds first_look{200};
};

// Runs `work` to its end, or until B or Menu: true when it ran to its end,
// false when the user cancelled it (the work has returned by then, its
// result to be dropped). Without a thread to spare the work runs here.
bool run_interruptibly(InputQueue& input, Meanwhile meanwhile, const std::function<void(CancelToken*)>& work,
                       const WaitStyle& style = {});

// The answer of `ask` (called with the token), or nothing when the user
// cancelled it.
template <class Ask>
auto ask_interruptibly(InputQueue& input, Meanwhile meanwhile, Ask ask, const WaitStyle& style = {})
    -> std::optional<decltype(ask(nullptr))> {
    std::optional<decltype(ask(nullptr))> answer;
    if (!run_interruptibly(
            input, meanwhile, [&](CancelToken* cancel) { answer.emplace(ask(cancel)); }, style)) {
        return std::nullopt;
    }
    return answer;
}

}  // namespace mirabel
