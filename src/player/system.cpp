#include "player/system.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/file_io.hpp"

namespace mirabel {

namespace {

constexpr std::chrono::milliseconds kShortCommandLimit{5000};

class RealSystem final : public PlayerSystem {
public:
    // A short command that hangs (a stuck killall, a tool waiting on a
    // device) is given up on rather than hanging the player.
    void run_waited(const std::vector<std::string>& argv) override { (void)run_quiet(argv, kShortCommandLimit); }

    void start_detached(const std::vector<std::string>& argv) override {
        auto child = spawn_process(argv, ChildOutput::DevNull);
        // Nobody waits for these tools, but their exit is still collected so
        // that no zombie is left behind.
        if (child) std::thread([c = *child] { (void)wait_child(c); }).detach();
    }

    Result<Child> start_child(const std::vector<std::string>& argv) override {
        return spawn_process(argv, ChildOutput::Inherit);
    }

    Result<std::optional<int>> poll_child(Child child) override {
        int status = 0;
        const pid_t r = ::waitpid(child.pid, &status, WNOHANG);
        if (r == 0) return std::optional<int>();
        if (r < 0) return Error{std::string("waitpid: ") + std::strerror(errno)};
        return std::optional<int>(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }

    void kill_child(Child child) override {
        ::kill(child.pid, SIGKILL);
        (void)wait_child(child);
    }

    bool file_exists(const std::string& path) override { return mirabel::file_exists(path); }

    std::optional<std::string> read_text(const std::string& path) override {
        auto r = read_file(path);
        if (!r) return std::nullopt;
        return std::move(*r);
    }

    Clock::time_point now() override { return Clock::now(); }
    void sleep(Clock::duration d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

PlayerSystem& real_system() {
    static RealSystem system;
    return system;
}

}  // namespace mirabel
