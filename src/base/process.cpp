#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/file_io.hpp"
#include "base/unique_fd.hpp"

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

// Descriptors that close themselves.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        reset();
        fd = std::exchange(o.fd, -1);
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int release() { return std::exchange(fd, -1); }
};

// The file actions and attributes of one spawn, destroyed whatever happens.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int rc = 0;  // the first failing setup call's error

    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    void check(int r) {
        if (rc == 0 && r != 0) rc = r;
    }
};

// One standard stream of the child: what it reads or writes, and for a
// pipe the caller's end.
Status connect_stream(SpawnSetup& setup, StreamUse use, int target, std::vector<Fd>& child_ends, Fd& caller_end) {
    switch (use) {
        case StreamUse::Inherit: return {};
        case StreamUse::DevNull:
            setup.check(posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                                         target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0));
            return {};
        case StreamUse::Pipe: {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) return Error{"Process: pipe: " + errno_text()};
            const bool child_reads = target == STDIN_FILENO;
            child_ends.emplace_back(child_reads ? fds[0] : fds[1]);
            caller_end = Fd(child_reads ? fds[1] : fds[0]);
            setup.check(posix_spawn_file_actions_adddup2(&setup.actions, child_ends.back().fd, target));
            return {};
        }
    }
    return {};
}

// Reaps a child nobody waits for any more. A waiter thread per forgotten
// child; when no thread can be started the child is reaped if it has
// already ended, and otherwise left to the process's end.
void reap_in_background(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    } catch (const std::system_error&) {
        int status = 0;
        (void)::waitpid(pid, &status, WNOHANG);
    }
}

void pause_briefly() {
    struct timespec pause {
        0, 5'000'000
    };
    ::nanosleep(&pause, nullptr);
}

// Waits for the child within the options' time limit, if any.
Result<int> wait_limited(Child& child, const SpawnOptions& options) {
    if (!options.time_limit) return child.wait();
    const auto deadline = std::chrono::steady_clock::now() + *options.time_limit;
    for (;;) {
        auto status = child.poll();
        if (!status) return status.error();
        if (*status) return **status;
        if (std::chrono::steady_clock::now() >= deadline) break;
        pause_briefly();
    }
    child.kill();
    return Error{"Process: " + options.argv[0] + " did not end within " + std::to_string(options.time_limit->count()) +
                 " ms"};
}

}  // namespace

void CancelToken::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // Attached children are not reaped yet, so their ids are still theirs.
    for (pid_t pid : running_) ::kill(pid, SIGKILL);
    changed_.notify_all();
}

bool CancelToken::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void CancelToken::wait() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return cancelled_; });
}

bool CancelToken::attach(pid_t pid) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    running_.push_back(pid);
    return true;
}

void CancelToken::detach(pid_t pid) {
    std::lock_guard lock(mutex_);
    std::erase(running_, pid);
}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0) reap_in_background(pid_);
        pid_ = other.release();
    }
    return *this;
}

Child::~Child() {
    if (pid_ > 0) reap_in_background(pid_);
}

Result<int> Child::wait() {
    if (pid_ <= 0) return Error{"Process: no child to wait for"};
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid_, &status, 0);
        if (r == pid_) {
            pid_ = -1;
            return status_to_code(status);
        }
        if (r < 0 && errno == EINTR) continue;
        pid_ = -1;
        return Error{"Process: wait failed: " + errno_text()};
    }
}

Result<std::optional<int>> Child::poll() {
    if (pid_ <= 0) return Error{"Process: no child to wait for"};
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return std::optional<int>();
    if (r < 0) {
        pid_ = -1;
        return Error{"waitpid: " + errno_text()};
    }
    pid_ = -1;
    return std::optional<int>(status_to_code(status));
}

void Child::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    (void)wait();
}

Result<Spawned> spawn(const SpawnOptions& options) {
    if (options.argv.empty()) return Error{"Process: empty argument list"};
    const auto program = find_program(options.argv[0]);
    if (!program) return Error{"Process: cannot start " + options.argv[0] + ": program not found"};

    SpawnSetup setup;
    std::vector<Fd> child_ends;
    child_ends.reserve(3);
    Fd ends[3];
    const StreamUse uses[3] = {options.in, options.out, options.err};
    for (int target = 0; target < 3; ++target) {
        if (auto s = connect_stream(setup, uses[target], target, child_ends, ends[target]); !s)
            return Error{s.message()};
    }
    if (!options.default_signals.empty()) {
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : options.default_signals) sigaddset(&defaults, sig);
        setup.check(posix_spawnattr_setsigdefault(&setup.attr, &defaults));
        setup.check(posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF));
    }
    if (setup.rc != 0) return Error{"Process: cannot start " + options.argv[0] + ": " + errno_text(setup.rc)};

    auto args = make_argv(options.argv);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program->c_str(), &setup.actions, &setup.attr, args.data(), environ);
    if (rc != 0) return Error{"Process: cannot start " + options.argv[0] + ": " + errno_text(rc)};
    Spawned spawned;
    spawned.child = Child(pid);
    spawned.in = ends[0].release();
    spawned.out = ends[1].release();
    spawned.err = ends[2].release();
    return spawned;
}

Result<int> run(const SpawnOptions& options, std::string_view input) {
    auto spawned = spawn(options);
    if (!spawned) return spawned.error();
    Fd in(spawned->in);
    Fd out(spawned->out);
    Fd err(spawned->err);
    // A child that stops reading early is not an error here: its status tells.
    if (in.fd >= 0) (void)write_all(in.fd, input);
    in.reset();
    return wait_limited(spawned->child, options);
}

Result<CapturedOutput> capture(SpawnOptions options, std::size_t max_output) {
    options.out = StreamUse::Pipe;
    options.err = StreamUse::Pipe;
    auto spawned = spawn(options);
    if (!spawned) return spawned.error();
    Fd in(spawned->in);
    in.reset();
    if (options.cancel && !options.cancel->attach(spawned->child.pid())) ::kill(spawned->child.pid(), SIGKILL);
    CapturedOutput result;
    std::array<pollfd, 2> fds = {pollfd{spawned->out, POLLIN, 0}, pollfd{spawned->err, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buf[65536];
    while (open_count > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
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
    if (options.cancel) options.cancel->detach(spawned->child.pid());
    auto status = wait_limited(spawned->child, options);
    if (!status) return status.error();
    result.exit_status = *status;
    return result;
}

Result<int> run_quiet(const std::vector<std::string>& argv, std::optional<std::chrono::milliseconds> limit) {
    return run(SpawnOptions{.argv = argv,
                            .in = StreamUse::DevNull,
                            .out = StreamUse::DevNull,
                            .err = StreamUse::DevNull,
                            .time_limit = limit});
}

Result<CapturedOutput> run_capture(const std::vector<std::string>& argv, std::size_t max_output) {
    return capture(SpawnOptions{.argv = argv}, max_output);
}

}  // namespace mirabel
