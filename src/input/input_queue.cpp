/*
 * Passes buttons between threads through one shared deque. Each operation holds the channel's
 * mutex throughout, so checking for a button and removing it are one step.
 */
#include "input/input_queue.hpp"

#include <algorithm>

namespace mirabel {

void ButtonSender::send(Button b) const {
    std::lock_guard lock(channel_->mutex);
    channel_->buttons.push_back(b);
}

std::optional<Button> InputQueue::poll() {
    std::lock_guard lock(channel_->mutex);
    if (channel_->buttons.empty()) return std::nullopt;
    const Button b = channel_->buttons.front();
    channel_->buttons.pop_front();
    return b;
}

void InputQueue::discard_all() {
    std::lock_guard lock(channel_->mutex);
    channel_->buttons.clear();
}

std::optional<Button> InputQueue::take_first_of(Button a, Button b) {
    std::lock_guard lock(channel_->mutex);
    auto& buttons = channel_->buttons;
    // Queue order decides, not argument order: with X, Menu, B queued, asking for B or Menu takes
    // Menu and leaves X, B.
    const auto it = std::find_if(buttons.begin(), buttons.end(), [&](Button x) { return x == a || x == b; });
    if (it == buttons.end()) return std::nullopt;
    const Button found = *it;
    buttons.erase(it);
    return found;
}

}  // namespace mirabel
