#include "input/input_queue.hpp"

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

}  // namespace mirabel
