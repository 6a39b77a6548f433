// Child processes, started from a program name (looked up on PATH) and an
// argument vector through posix_spawn: no shell is involved unless the
// program is "sh" itself. Children are always reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace mirabel {

// What a child's standard output and error are connected to.
enum class ChildOutput { Inherit, DevNull };

// A started child that has not been waited for yet.
struct Child {
    pid_t pid = -1;
};

// Starts the program with standard input from /dev/null.
Result<Child> spawn_process(const std::vector<std::string>& argv,
                            ChildOutput output = ChildOutput::Inherit);

// Starts the program with standard input and error on /dev/null and its
// standard output on a pipe; returns the child and the pipe's read end
// (close-on-exec), which the caller reads and closes.
Result<std::pair<Child, int>> spawn_with_output_pipe(const std::vector<std::string>& argv);

// Starts the program with `input` on its standard input (through a pipe,
// so nothing of it shows in the process table) and its other streams
// inherited, and waits for it.
Result<int> run_with_input(const std::vector<std::string>& argv, const std::string& input);

// Waits for the child and returns its exit status (128 + signal number when
// it was killed by a signal).
Result<int> wait_child(Child child);

// Non-blocking: the exit status when the child has ended, nothing otherwise.
std::optional<int> try_wait_child(Child child);

// Starts the program with every standard stream on /dev/null and waits.
// With a time limit, a child still running when it expires is killed
// (SIGKILL), reaped, and reported as an error.
Result<int> run_quiet(const std::vector<std::string>& argv);
Result<int> run_quiet(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

struct CapturedOutput {
    int exit_status = 0;
    std::string out;
    std::string err;
    bool truncated = false;  // output went past the limit; the rest was dropped
};

// Starts the program with standard input from /dev/null, captures standard
// output and error (both drained together, so a child that fills one pipe
// never blocks), and waits for it. Past `max_output` bytes on a stream the
// child is still drained to its end but the bytes are dropped.
Result<CapturedOutput> run_capture(const std::vector<std::string>& argv,
                                   std::size_t max_output = static_cast<std::size_t>(-1));

}  // namespace mirabel
