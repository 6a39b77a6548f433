// The program's entry sequence: banner, command line, one-shot modes,
// settings, display, the first list of videos, and the interactive run.
#pragma once

#include <string>
#include <vector>

namespace mirabel {

// `args` excludes the program name. Returns the exit status.
int run_program(const std::vector<std::string>& args);

}  // namespace mirabel
