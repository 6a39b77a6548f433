// Child processes, started from a program name (looked up on PATH) and an
// argument vector through one posix_spawn path: no shell is involved unless
// the program is "sh" itself.
//
// Every child leads a process group of its own, so that a pipeline (a shell
// and what it starts) is paused, resumed and stopped as one, and nothing
// else is ever signalled. Every child is reaped: by `wait`, `poll` or `kill`
// (each ends whatever is left of its group first), or, for a handle that is
// dropped while its child may still run, by a background waiter.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mirabel {

// What one of a child's standard streams is connected to.
enum class StreamUse {
    Inherit,  // the program's own
    DevNull,  // /dev/null
    Pipe,     // a pipe whose other end the caller gets (close-on-exec)
};

// Lets another thread end a command that is waited for: `cancel` kills
// (SIGKILL) the children running under the token and every one started
// under it later, so the waiting caller gets its answer at once.
class CancelToken {
public:
    void cancel();
    bool cancelled() const;
    // Blocks until `cancel` (a stand-in for a request that never answers).
    void wait() const;

    // The spawn path: a child started under the token, and the same child
    // before it is reaped. `attach` is false when the token was already
    // cancelled (the caller then kills the child).
    bool attach(pid_t pid);
    void detach(pid_t pid);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool cancelled_ = false;
    std::vector<pid_t> running_;
};

struct SpawnOptions {
    std::vector<std::string> argv;  // argv[0] is the program, looked up on PATH
    StreamUse in = StreamUse::DevNull;
    StreamUse out = StreamUse::Inherit;
    StreamUse err = StreamUse::Inherit;
    // Signals the child starts with at their default action whatever the
    // program does with them: it ignores SIGPIPE (the proxy wants EPIPE),
    // while pipelines expect a writer to end when its reader has gone.
    std::vector<int> default_signals = {SIGPIPE};
    // For `run`: a child still running when the limit expires is killed
    // (SIGKILL), reaped, and reported as an error. `capture` applies it only
    // once the child's outputs have closed (no caller gives it one).
    std::optional<std::chrono::milliseconds> time_limit;
    // For `capture`: a token that can end the child from another thread.
    CancelToken* cancel = nullptr;
    // Kept in the run file (see `record_groups_in`) while it runs: a child
    // that could outlive a crash of the program (a pipeline, a relay).
    bool recorded = false;
};

// A started child. Move-only; the handle that is destroyed while it still
// owns a child that was not waited for hands it to a background waiter, so
// that no zombie is left behind.
class Child {
public:
    Child() = default;
    // Takes over the child with this process id (one this program started).
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&& other) noexcept : pid_(other.release()) {}
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    explicit operator bool() const { return pid_ > 0; }

    // Waits for the child and returns its exit status (128 + signal number
    // when a signal ended it).
    Result<int> wait();
    // Non-blocking: the exit status once the child has ended (after which
    // the handle is empty), nothing while it runs; an error when it cannot
    // be waited for.
    Result<std::optional<int>> poll();
    // Sends `sig` to the child's whole group (SIGSTOP and SIGCONT pause and
    // resume a pipeline, SIGTERM asks it to end).
    void signal(int sig) const;
    // SIGKILL to the whole group, then reaped.
    void kill();
    // Gives up the child without reaping it; the caller takes that over.
    pid_t release() noexcept {
        const pid_t p = pid_;
        pid_ = -1;
        return p;
    }

private:
    pid_t pid_ = -1;
};

// A started child and the caller's ends of the pipes asked for (-1 where
// the stream is not a pipe). The caller closes them.
struct Spawned {
    Child child;
    int in = -1;   // write end of the child's standard input
    int out = -1;  // read end of its standard output
    int err = -1;  // read end of its standard error
};

// The one way a child is started. A program that cannot be found, an empty
// argument list or a failing pipe is an error; nothing is left open then.
Result<Spawned> spawn(const SpawnOptions& options);

// The run file: while a path is set, every child started with `recorded`
// has a line there (its group and command line) until it is reaped. The
// file is rewritten whole on each change and never synced: it only has to
// outlive a crash of the program, not of the machine.
void record_groups_in(const std::string& path);

// At start: ends (SIGKILL) the groups an earlier run left in the run file
// whose leader still runs the recorded command line (checked against
// /proc/PID/cmdline, so a process id that was reused is never signalled),
// then empties the file. Returns how many it ended.
int end_recorded_groups(const std::string& path);

// At the program's end: SIGKILL to every recorded group still running
// (its leader not reaped yet, so the id is still its own).
void end_running_groups();

// The warden: a copy of the program made by fork, in a group of its own,
// holding nothing of the program's but one pipe. When the program ends,
// however it ends (a crash, SIGKILL), the pipe closes and the warden ends
// the groups left in the run file at `path`, as the next start would, then
// ends itself. An error when it cannot start (the program goes on without).
Status start_group_warden(const std::string& path);

// Starts the child, writes `input` to its standard input when that is a
// pipe (so nothing of it shows in the process table), and waits for it.
Result<int> run(const SpawnOptions& options, std::string_view input = {});

struct CapturedOutput {
    int exit_status = 0;
    std::string out;
    std::string err;
    bool truncated = false;  // output went past the limit; the rest was dropped
};

// Starts the child with standard output and error on pipes, drains both
// together (a child that fills one pipe never blocks), and waits for it.
// Past `max_output` bytes on a stream the child is still drained to its end
// but the bytes are dropped.
Result<CapturedOutput> capture(SpawnOptions options, std::size_t max_output = static_cast<std::size_t>(-1));

// Shorthands for the common cases.
// Every standard stream on /dev/null; waits, with an optional time limit.
Result<int> run_quiet(const std::vector<std::string>& argv,
                      std::optional<std::chrono::milliseconds> limit = std::nullopt);
// Standard input from /dev/null, both outputs captured.
Result<CapturedOutput> run_capture(const std::vector<std::string>& argv,
                                   std::size_t max_output = static_cast<std::size_t>(-1));

}  // namespace mirabel
