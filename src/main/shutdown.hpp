// The way back to the handheld's launcher.
#pragma once

#include <string>

#include "main/app_state.hpp"
#include "main/revision.hpp"

namespace mirabel {

// Lets a stopped program (the launcher, the key monitor) run again.
void continue_process(const char* name);

// The one-liner that resets the display pan (and, in release 1.4.3, the
// display mode) through the shell.
std::string shell_pan_reset_command(Revision revision);
void shell_pan_reset();

// Stops background audio and the media, resets the pan, continues the key
// monitor and the launcher, prints the closing line and exits with status 0.
[[noreturn]] void shutdown_to_launcher(AppState& state);

}  // namespace mirabel
