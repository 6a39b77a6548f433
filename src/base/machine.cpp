/*
 * Carries out the Machine interface on the running system by passing each call to the process and
 * file helpers, choosing the streams, time limit and recording that suit each kind of child.
 * Long-running children are handed out as handles, which the caller gives back to be polled,
 * waited for or killed. The class keeps no state of its own, so one shared instance serves the
 * whole program.
 */
#include "base/machine.hpp"

#include <time.h>

#include <thread>

#include "base/file_io.hpp"
#include "base/read_bounds.hpp"

namespace mirabel {

namespace {

// A short command that hangs (a stuck killall, a tool waiting on a device)
// is given up on rather than hanging the caller.
constexpr std::chrono::milliseconds kShortCommandLimit{5000};

class RealMachine final : public Machine {
public:
    Result<CapturedOutput> capture(const std::vector<std::string>& argv, std::size_t max_output,
                                   CancelToken* cancel = nullptr) override {
        // The namespace is needed: inside the class a plain `capture` would name this method.
        return mirabel::capture(SpawnOptions{.argv = argv, .cancel = cancel}, max_output);
    }

    Result<int> run_with_input(const std::vector<std::string>& argv, const std::string& input) override {
        // No time limit is set, so this blocks until the command ends by itself.
        return run(SpawnOptions{.argv = argv, .in = StreamUse::Pipe}, input);
    }

    void run_waited(const std::vector<std::string>& argv) override { (void)run_quiet(argv, kShortCommandLimit); }

    void start_detached(const std::vector<std::string>& argv) override {
        // The handle is dropped at once: its child is reaped when it ends.
        (void)spawn(SpawnOptions{.argv = argv, .out = StreamUse::DevNull, .err = StreamUse::DevNull});
    }

    Result<Child> start_child(const std::vector<std::string>& argv) override {
        // `recorded` enters the child in the run file, and makes the start fail once the program
        // has begun ending its recorded groups.
        auto spawned = spawn(SpawnOptions{.argv = argv, .recorded = true});
        if (!spawned) return spawned.error();
        return std::move(spawned->child);
    }

    Result<ReadingChild> start_reading(const std::vector<std::string>& argv, bool keep_errors = false) override {
        auto spawned = spawn(SpawnOptions{.argv = argv,
                                          .out = StreamUse::Pipe,
                                          .err = keep_errors ? StreamUse::Pipe : StreamUse::DevNull,
                                          .recorded = true});
        if (!spawned) return spawned.error();
        // Without keep_errors no pipe is made for standard error, so spawn leaves -1 there and
        // `err` is empty.
        return ReadingChild{std::move(spawned->child), UniqueFd(spawned->out), UniqueFd(spawned->err)};
    }

    Result<int> wait_child(Child& child) override { return child.wait(); }
    Result<std::optional<int>> poll_child(Child& child) override { return child.poll(); }
    void kill_child(Child& child) override { child.kill(); }
    void signal_child(const Child& child, int sig) override { child.signal(sig); }

    bool file_exists(const std::string& path) override { return mirabel::file_exists(path); }

    std::optional<std::string> read_text(const std::string& path) override {
        // A file over the bound gives nothing, just as an unreadable one does; it is never cut
        // short.
        auto r = read_file(path, kSmallTextBytes);
        if (!r) return std::nullopt;
        return std::move(*r);
    }

    Clock::time_point now() override { return Clock::now(); }
    Clock::duration since_boot() override {
        timespec ts{};
        // If the boot clock cannot be read, the steady clock stands in, and time spent suspended
        // is then not counted.
        if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return Clock::now().time_since_epoch();
        return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(ts.tv_sec) +
                                                           std::chrono::nanoseconds(ts.tv_nsec));
    }
    void sleep(Clock::duration d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Machine& real_machine() {
    // Built on the first call; the language makes that initialisation happen once even when
    // threads race to it.
    static RealMachine machine;
    return machine;
}

}  // namespace mirabel
