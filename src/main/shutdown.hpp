// The way back to the handheld's launcher.
#pragma once

#include "ui/app_state.hpp"
#include "player/proxy.hpp"
#include "base/machine.hpp"

namespace mirabel {

// Stops background audio and the media, resets the pan, continues the key
// monitor and the launcher, prints the closing line and exits with status 0.
[[noreturn]] void shutdown_to_launcher(AppState& state, Machine& system, ActiveProxy& proxy);

}  // namespace mirabel
