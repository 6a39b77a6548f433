// The InputQueue carries buttons from the reader threads (and the simulator
// window) to whichever loop is in control. Unbounded, first in first out,
// any number of senders, one receiver that polls without waiting.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "input/button.hpp"

namespace mirabel {

namespace detail {
struct ButtonChannel {
    std::mutex mutex;
    std::deque<Button> buttons;
};
}  // namespace detail

class ButtonSender {
public:
    explicit ButtonSender(std::shared_ptr<detail::ButtonChannel> channel) : channel_(std::move(channel)) {}
    void send(Button b) const;

private:
    std::shared_ptr<detail::ButtonChannel> channel_;
};

class InputQueue {
public:
    InputQueue() : channel_(std::make_shared<detail::ButtonChannel>()) {}

    // The oldest queued button, or nothing. Only the thread in control calls it.
    std::optional<Button> poll();
    // Drops everything queued (after a player session, for example).
    void discard_all();
    // The oldest queued button that is `a` or `b`, taken out; the others
    // stay queued in their order.
    std::optional<Button> take_first_of(Button a, Button b);

    ButtonSender sender() const { return ButtonSender(channel_); }

private:
    std::shared_ptr<detail::ButtonChannel> channel_;
};

}  // namespace mirabel
