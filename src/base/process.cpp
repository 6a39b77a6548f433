#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace mirabel {

namespace {

std::vector<char*> make_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Looks the program up on PATH the way execvp would. Done before spawning so
// that a missing program is an error everywhere, including under emulators
// where the child cannot report a failed exec back.
std::optional<std::string> find_program(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        return ::access(name.c_str(), X_OK) == 0 ? std::optional<std::string>(name) : std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = dirs.find(':');
        // An empty entry means the current folder, as for execvp.
        const std::string_view dir = colon == 0 || dirs.empty() ? std::string_view(".") : dirs.substr(0, colon);
        std::string candidate(dir);
        candidate += '/';
        candidate += name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

int status_to_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Spawns with stdin from /dev/null and stdout/stderr either inherited, on
// /dev/null, or on the given descriptors (err_fd -1: /dev/null).
Result<Child> spawn_with(const std::vector<std::string>& argv, ChildOutput output,
                         int out_fd, int err_fd) {
    if (argv.empty()) return Error{"Process: empty argument list"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
        if (err_fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
    } else if (output == ChildOutput::DevNull) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    const auto program = find_program(argv[0]);
    if (!program) {
        posix_spawn_file_actions_destroy(&actions);
        return Error{"Process: cannot start " + argv[0] + ": program not found"};
    }
    // Children start with SIGPIPE at its default even when the program
    // ignores it (the proxy does), as pipelines expect.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    auto args = make_argv(argv);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program->c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return Error{"Process: cannot start " + argv[0] + ": " + std::strerror(rc)};
    return Child{pid};
}

}  // namespace

Result<Child> spawn_process(const std::vector<std::string>& argv, ChildOutput output) {
    return spawn_with(argv, output, -1, -1);
}

Result<int> run_with_input(const std::vector<std::string>& argv, const std::string& input) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Error{std::string("Process: pipe: ") + std::strerror(errno)};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    const auto program = find_program(argv.empty() ? std::string() : argv[0]);
    if (!program) {
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        ::close(fds[1]);
        return Error{"Process: cannot start " + (argv.empty() ? std::string() : argv[0]) + ": program not found"};
    }
    auto args = make_argv(argv);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        return Error{"Process: cannot start " + argv[0] + ": " + std::strerror(rc)};
    }
    std::size_t done = 0;
    while (done < input.size()) {
        const ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the child stopped reading; its status tells
        done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
    return wait_child(Child{pid});
}

Result<std::pair<Child, int>> spawn_with_output_pipe(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Error{std::string("Process: pipe: ") + std::strerror(errno)};
    auto child = spawn_with(argv, ChildOutput::Inherit, fds[1], -1);
    ::close(fds[1]);
    if (!child) {
        ::close(fds[0]);
        return child.error();
    }
    return std::make_pair(*child, fds[0]);
}

Result<int> wait_child(Child child) {
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(child.pid, &status, 0);
        if (r == child.pid) return status_to_code(status);
        if (r < 0 && errno == EINTR) continue;
        return Error{std::string("Process: wait failed: ") + std::strerror(errno)};
    }
}

std::optional<int> try_wait_child(Child child) {
    int status = 0;
    const pid_t r = ::waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid) return status_to_code(status);
    if (r < 0) return -1;  // not our child any more
    return std::nullopt;
}

Result<int> run_quiet(const std::vector<std::string>& argv) {
    auto child = spawn_process(argv, ChildOutput::DevNull);
    if (!child) return child.error();
    return wait_child(*child);
}

Result<int> run_quiet(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    auto child = spawn_process(argv, ChildOutput::DevNull);
    if (!child) return child.error();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto status = try_wait_child(*child)) return *status;
        if (std::chrono::steady_clock::now() >= deadline) break;
        struct timespec pause {0, 5'000'000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(child->pid, SIGKILL);
    (void)wait_child(*child);
    return Error{"Process: " + argv[0] + " did not end within " + std::to_string(limit.count()) + " ms"};
}

Result<CapturedOutput> run_capture(const std::vector<std::string>& argv, std::size_t max_output) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return Error{std::string("Process: pipe: ") + std::strerror(errno)};
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return Error{std::string("Process: pipe: ") + std::strerror(errno)};
    }
    auto child = spawn_with(argv, ChildOutput::Inherit, out_pipe[1], err_pipe[1]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (!child) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return child.error();
    }
    CapturedOutput result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buf[65536];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                std::string& sink = *sinks[i];
                const std::size_t room = max_output - std::min(max_output, sink.size());
                if (static_cast<std::size_t>(n) > room) result.truncated = true;
                sink.append(buf, std::min(room, static_cast<std::size_t>(n)));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (auto& p : fds) {
        if (p.fd >= 0) ::close(p.fd);
    }
    auto status = wait_child(*child);
    if (!status) return status.error();
    result.exit_status = *status;
    return result;
}

}  // namespace mirabel
