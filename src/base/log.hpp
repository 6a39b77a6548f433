// Log lines go to standard output, one event per line, each beginning with
// its component in square brackets ("[Framebuffer] ..."). Safe to call from
// any thread; every line is flushed at once so that lines of the program and
// of its children interleave in the order they happened.
#pragma once

#include <string_view>

namespace mirabel {

void log_line(std::string_view line);

// Writes the text to standard output with one write(2), as the version answer
// must be.
void write_stdout_once(std::string_view text);

}  // namespace mirabel
