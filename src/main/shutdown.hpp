// The way back to the handheld's launcher.
#pragma once

#include "base/machine.hpp"
#include "player/proxy/active_proxy.hpp"
#include "player/proxy/proxy.hpp"
#include "ui/app_state.hpp"

namespace mirabel {

// Stops background audio and the media, resets the pan, continues the key
// monitor and the launcher, prints the closing line and ends the program
// with status 0.
[[noreturn]] void shutdown_to_launcher(AppState& state, Machine& machine, ActiveProxy& proxy);

// Every way out of the program ends here: the log is flushed and the
// process ends at once with `status`. Worker threads (input readers,
// thumbnail downloads, the feed refresh, proxy workers) are detached and
// never joined; they end with the process, and no static destructor runs
// while one of them may still be working.
[[noreturn]] void end_program(int status);

}  // namespace mirabel
