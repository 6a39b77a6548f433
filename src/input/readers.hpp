// The two input reader threads and the process-wide sender slot.
#pragma once

#include <atomic>
#include <string>

#include "input/input_queue.hpp"

namespace mirabel {

// Creates the queue, keeps one sender in the process-wide slot, starts the
// gamepad reader (unless the simulator is forced or /dev/fb0 is absent) and
// the terminal reader, and returns the receiving end. Call once.
InputQueue start_input();

// Whether the terminal the program reads its keys from reported the end of
// input (Ctrl-D). A pipe or /dev/null that ends does not count.
bool terminal_input_ended();

// Sends through the process-wide slot; does nothing before start_input. The
// simulator window uses it for its keyboard.
void post_button(Button b);

// The gamepad reader: opens `prefix`0 to `prefix`9 and polls them until
// `stop` becomes true (the program never stops it). Returns at once when no
// device opened.
void run_gamepad_reader(const std::string& prefix, ButtonSender sender, const std::atomic<bool>& stop);

}  // namespace mirabel
