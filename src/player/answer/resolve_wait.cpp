#include "player/answer/resolve_wait.hpp"

#include "input/interruptible.hpp"

namespace mirabel {

std::optional<Resolution> resolve_interruptibly(const StreamResolver& resolve, InputQueue& input,
                                                const std::string& id) {
    const WaitStyle style{"[Player] User pressed Back while the stream was being resolved; cancelling the request",
                          false, std::chrono::milliseconds(20)};
    return ask_interruptibly(
        input, Meanwhile::Drop, [&](CancelToken* cancel) { return resolve(id, cancel); }, style);
}

}  // namespace mirabel
