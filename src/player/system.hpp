// The player's seam to the machine: the commands it runs, the child
// processes it watches, the few system files it reads, and the clock. The
// real version runs everything; tests use a fake that records each command
// line and plays time forward without sleeping.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "base/result.hpp"

namespace mirabel {

class PlayerSystem {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~PlayerSystem() = default;

    // Runs a short command and waits for it; its output and status are ignored.
    virtual void run_waited(const std::vector<std::string>& argv) = 0;
    // Starts a command and never waits for it (the firmware's volume tools).
    virtual void start_detached(const std::vector<std::string>& argv) = 0;
    // Starts a long-running child (a media pipeline) with the program's own
    // standard streams.
    virtual Result<Child> start_child(const std::vector<std::string>& argv) = 0;
    // The child's exit status once it has ended, nothing while it runs; an
    // error when it cannot be waited for.
    virtual Result<std::optional<int>> poll_child(Child child) = 0;
    // SIGKILL when still running, then reaped.
    virtual void kill_child(Child child) = 0;

    virtual bool file_exists(const std::string& path) = 0;
    virtual std::optional<std::string> read_text(const std::string& path) = 0;

    virtual Clock::time_point now() = 0;
    virtual void sleep(Clock::duration d) = 0;
};

// The machine itself.
PlayerSystem& real_system();

}  // namespace mirabel
