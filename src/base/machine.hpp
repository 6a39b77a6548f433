// The program's seam to the machine, in two narrow parts.
//
// CommandRunner: the commands the program runs (curl for every request, the
// media pipelines, the short firmware commands) and the children it
// watches or reads. Machine adds the few system files the player reads and the
// clock the main loop and the player run on.
//
// The real machine runs everything; tests use fakes that record each
// command line and play time forward without sleeping.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace mirabel {

// A child whose standard output the caller reads as it comes; its standard
// error, when kept (`err`, else empty), is read once it has ended.
struct ReadingChild {
    Child child;
    UniqueFd out;
    UniqueFd err;
};

class CommandRunner {
public:
    virtual ~CommandRunner() = default;

    // Runs a command with standard input from /dev/null, captures its
    // output (past `max_output` bytes a stream is drained and dropped) and
    // waits for it. A start failure is the error. `cancel`, when given, can
    // end it from another thread.
    virtual Result<CapturedOutput> capture(const std::vector<std::string>& argv, std::size_t max_output,
                                           CancelToken* cancel = nullptr) = 0;
    // Runs a command with `input` on its standard input through a pipe (so
    // nothing of it shows in the process table) and its other streams
    // inherited, and waits for it.
    virtual Result<int> run_with_input(const std::vector<std::string>& argv, const std::string& input) = 0;
    // Runs a short command and waits for it, at most five seconds; its
    // output and status are ignored.
    virtual void run_waited(const std::vector<std::string>& argv) = 0;
    // Starts a command and never waits for it (the firmware's volume tools);
    // it is still reaped when it ends.
    virtual void start_detached(const std::vector<std::string>& argv) = 0;
    // Starts a long-running child (a media pipeline) with the program's own
    // standard streams. It and the reading children below are kept in the
    // run file while they run.
    virtual Result<Child> start_child(const std::vector<std::string>& argv) = 0;
    // Starts a child whose standard output comes back through a pipe, read
    // while it runs (the curl of a relay or a download). Its standard error
    // goes to /dev/null, or with `keep_errors` comes back through a second
    // pipe, read once it has ended: only for a child that says a few lines
    // at most (curl's error of each transfer), which the pipe holds.
    virtual Result<ReadingChild> start_reading(const std::vector<std::string>& argv, bool keep_errors = false) = 0;
    // Waits for the child to end: its exit status (the handle is then empty).
    virtual Result<int> wait_child(Child& child) = 0;
    // The child's exit status once it has ended (the handle is then empty),
    // nothing while it runs; an error when it cannot be waited for.
    virtual Result<std::optional<int>> poll_child(Child& child) = 0;
    // SIGKILL to the child's group when still running, then reaped.
    virtual void kill_child(Child& child) = 0;
    // `sig` to the child's whole group (pause, resume, a request to end, or
    // SIGKILL from another thread than the one that reaps it).
    virtual void signal_child(const Child& child, int sig) = 0;
};

class Machine : public CommandRunner {
public:
    using Clock = std::chrono::steady_clock;

    virtual bool file_exists(const std::string& path) = 0;
    virtual std::optional<std::string> read_text(const std::string& path) = 0;

    virtual Clock::time_point now() = 0;
    virtual void sleep(Clock::duration d) = 0;
    // Time since boot, counting time spent suspended (which now() does not):
    // the age of anything that expires while the handheld sleeps.
    virtual Clock::duration since_boot() = 0;
};

// The machine itself.
Machine& real_machine();

// Runs every command through `inner`, handing each capture (a request) the
// token unless its caller gave one: a reader that knows nothing of tokens
// can then be ended from another thread.
class CancellableRunner final : public CommandRunner {
public:
    CancellableRunner(CommandRunner& inner, CancelToken* cancel) : inner_(inner), cancel_(cancel) {}

    Result<CapturedOutput> capture(const std::vector<std::string>& argv, std::size_t max_output,
                                   CancelToken* cancel = nullptr) override {
        return inner_.capture(argv, max_output, cancel ? cancel : cancel_);
    }
    Result<int> run_with_input(const std::vector<std::string>& argv, const std::string& input) override {
        return inner_.run_with_input(argv, input);
    }
    void run_waited(const std::vector<std::string>& argv) override { inner_.run_waited(argv); }
    void start_detached(const std::vector<std::string>& argv) override { inner_.start_detached(argv); }
    Result<Child> start_child(const std::vector<std::string>& argv) override { return inner_.start_child(argv); }
    Result<ReadingChild> start_reading(const std::vector<std::string>& argv, bool keep_errors = false) override {
        return inner_.start_reading(argv, keep_errors);
    }
    Result<int> wait_child(Child& child) override { return inner_.wait_child(child); }
    Result<std::optional<int>> poll_child(Child& child) override { return inner_.poll_child(child); }
    void kill_child(Child& child) override { inner_.kill_child(child); }
    void signal_child(const Child& child, int sig) override { inner_.signal_child(child, sig); }

private:
    CommandRunner& inner_;
    CancelToken* cancel_;
};

}  // namespace mirabel
