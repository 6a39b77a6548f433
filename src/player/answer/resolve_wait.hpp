// A player request the user waits for without the program freezing under
// it: the resolution runs on a helper thread while the buttons are read,
// and B or Menu cancels its request and ends the wait at once.
#pragma once

#include <optional>
#include <string>

#include "input/input_queue.hpp"
#include "player/answer/resolution.hpp"

namespace mirabel {

// The resolution of `id`, or nothing when the user went back (the request's
// curl is ended before this returns). Without a thread to spare it runs
// here.
std::optional<Resolution> resolve_interruptibly(const StreamResolver& resolve, InputQueue& input,
                                                const std::string& id);

}  // namespace mirabel
