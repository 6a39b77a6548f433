/*
 * Runs work on a second thread while the caller alternates between a timed wait for its end and a
 * look at the button queue. A Back press cancels the token, but both ways out of the loop join the
 * worker before returning.
 */
#include "input/interruptible.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.hpp"

namespace mirabel {

namespace {

// How often the buttons are read while the work runs, after the first look.
constexpr std::chrono::milliseconds kButtonPoll{20};

// B or Menu among the buttons queued, taken out; with Drop the others
// are dropped (counted in `dropped`) as they come.
bool back_pressed(InputQueue& input, Meanwhile meanwhile, std::size_t& dropped) {
    if (meanwhile == Meanwhile::Keep) return input.take_first_of(Button::B, Button::Menu).has_value();
    // Stops at the first B or Menu; buttons behind it stay queued for the caller's final drain.
    while (const auto button = input.poll()) {
        if (*button == Button::B || *button == Button::Menu) return true;
        ++dropped;
    }
    return false;
}

}  // namespace

bool run_interruptibly(InputQueue& input, Meanwhile meanwhile, const std::function<void(CancelToken*)>& work,
                       const WaitStyle& style) {
    struct Pending {
        std::mutex mutex;
        std::condition_variable done_changed;
        bool done = false;
    };
    // The worker uses these locals by reference, so they must outlive it; the join below ensures
    // that.
    Pending pending;
    CancelToken cancel;
    std::thread worker;
    try {
        worker = std::thread([&] {
            work(&cancel);
            std::lock_guard lock(pending.mutex);
            pending.done = true;
            pending.done_changed.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread could be started: the work blocks here with a null token, so it cannot be
        // cancelled and counts as finished.
        work(nullptr);
        if (meanwhile == Meanwhile::Drop) input.discard_all();
        return true;
    }
    bool cancelled = false;
    std::size_t dropped = 0;
    // With a first look of 200 ms, the waits are 200, 20, 20 and so on.
    for (auto wait = style.first_look;; wait = kButtonPoll) {
        {
            std::unique_lock lock(pending.mutex);
            // The predicate also catches work that finished before this wait began.
            if (pending.done_changed.wait_for(lock, wait, [&] { return pending.done; })) break;
        }
        if (back_pressed(input, meanwhile, dropped)) {
            log_line(style.cancelling);
            cancel.cancel();
            cancelled = true;
            break;
        }
    }
    worker.join();
    const std::string ended = cancelled ? "cancelled" : "answered";
    // Drains even when nothing is logged; a B or Menu found now is merely dropped.
    if (meanwhile == Meanwhile::Drop) {
        while (input.poll()) ++dropped;
        if (!style.tell_end) return !cancelled;
        log_line("[Native] Request " + ended + " (" + std::to_string(dropped) + " buttons pressed meanwhile dropped)");
    } else if (style.tell_end) {
        log_line("[Native] Request " + ended + " (buttons pressed meanwhile kept)");
    }
    return !cancelled;
}

}  // namespace mirabel
