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
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/file_io.hpp"
#include "base/spawner.hpp"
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

// A run file larger than this is not one this program wrote.
constexpr std::size_t kRunFileLimit = 256 * 1024;

// When a process started (/proc/PID/stat's start time, in clock ticks since
// boot): with its id, it names one process for the whole boot, whatever it
// runs since (a wrapper that exec'd its program keeps it).
std::optional<std::string> start_time_of(pid_t pid);

// The run file's lines: each recorded group's leader, its command line
// (every argument followed by a NUL, as /proc/PID/cmdline reads) written in
// hex so that a line is always one line, and its start time.
class GroupRecord {
public:
    void set_path(std::string path) {
        std::lock_guard lock(mutex_);
        path_ = std::move(path);
    }
    void started(pid_t pid, const std::vector<std::string>& argv) {
        Leader leader;
        for (const auto& a : argv) leader.cmdline.append(a).push_back('\0');
        std::lock_guard lock(mutex_);
        if (path_.empty()) return;
        leader.start = start_time_of(pid).value_or("");
        running_[pid] = std::move(leader);
        save();
    }
    void reaped(pid_t pid) {
        std::lock_guard lock(mutex_);
        if (running_.erase(pid) > 0) save();
    }
    // Starts a recorded child through `start` (posix_spawn's return) under
    // the gate, so that the program's end either finds it in the record or
    // it never starts: a thread whose curl was just ended must not start
    // the next one behind the end's back.
    template <class Start>
    int start(const std::vector<std::string>& argv, pid_t& pid, Start&& start) {
        std::lock_guard gate(gate_);
        if (ending_) return ECANCELED;
        const int rc = start(pid);
        if (rc == 0) started(pid, argv);
        return rc;
    }
    void end_all() {
        std::lock_guard gate(gate_);
        ending_ = true;
        std::lock_guard lock(mutex_);
        for (const auto& entry : running_) ::kill(-entry.first, SIGKILL);
    }

private:
    // Written whole through a temporary file and a rename; never synced.
    void save() {
        if (running_.empty()) {
            ::unlink(path_.c_str());
            return;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        std::string text;
        for (const auto& [pid, leader] : running_) {
            text += std::to_string(pid) + ' ';
            for (unsigned char c : leader.cmdline) {
                text.push_back(kHex[c >> 4]);
                text.push_back(kHex[c & 15]);
            }
            if (!leader.start.empty()) text += ' ' + leader.start;
            text += '\n';
        }
        (void)write_file_atomic(path_, text, Sync::None);
    }

    struct Leader {
        std::string cmdline;
        std::string start;  // empty when it could not be read
    };

    std::mutex gate_;      // held while a recorded child starts; before mutex_
    bool ending_ = false;  // the program is ending: no recorded child starts
    std::mutex mutex_;
    std::string path_;
    std::map<pid_t, Leader> running_;  // one entry per running recorded child
};

// Never destroyed: background waiters may still reap while the program ends.
GroupRecord& group_record() {
    static auto* record = new GroupRecord;
    return *record;
}

// Once a child has ended, and before it is reaped (so that its id, which is
// its group's, cannot be taken by another process yet), whatever is left
// of its group is killed: a pipeline never outlives its shell.
void end_group_of(pid_t pid) { ::kill(-pid, SIGKILL); }

// At most `max` bytes of a file (a /proc file tells no size); nothing when
// it cannot be read or is longer.
std::optional<std::string> read_at_most(const std::string& path, std::size_t max) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > max) return std::nullopt;
    }
}

std::optional<std::string> start_time_of(pid_t pid) {
    const auto stat = read_at_most("/proc/" + std::to_string(pid) + "/stat", 4096);
    const std::size_t name_end = stat ? stat->rfind(')') : std::string::npos;
    if (name_end == std::string::npos) return std::nullopt;
    // The fields after the name start with the third, the state; the start
    // time is the 22nd.
    std::size_t at = name_end + 1;
    for (int field = 3; field < 22; ++field) {
        at = stat->find(' ', at + 1);
        if (at == std::string::npos) return std::nullopt;
    }
    const std::size_t end = stat->find(' ', at + 1);
    std::string start = stat->substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    if (start.empty() || start.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return start;
}

std::optional<pid_t> parse_pid(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    pid_t pid = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return pid > 1 ? std::optional<pid_t>(pid) : std::nullopt;
}

std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]);
        const int lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// Reaps a child nobody waits for any more. A waiter thread per forgotten
// child; when no thread can be started the child is reaped if it has
// already ended, and otherwise left to the process's end.
void reap_in_background(pid_t pid) {
    try {
        std::thread([pid] {
            if (spawner::running()) {
                (void)spawner::wait(pid, spawner::WaitMode::ReapOnly);
            } else {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            }
            group_record().reaped(pid);
        }).detach();
    } catch (const std::system_error&) {
        // (The spawner keeps an unwaited child of its own to its end.)
        int status = 0;
        if (!spawner::running() && ::waitpid(pid, &status, WNOHANG) == pid) group_record().reaped(pid);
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
    if (spawner::running()) {
        const auto waited = spawner::wait(pid_, spawner::WaitMode::Reap);
        group_record().reaped(std::exchange(pid_, -1));
        if (waited.error != 0) return Error{"Process: wait failed: " + errno_text(waited.error)};
        return status_to_code(waited.status);
    }
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
    end_group_of(pid_);
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid_, &status, 0);
        if (r == pid_) {
            group_record().reaped(std::exchange(pid_, -1));
            return status_to_code(status);
        }
        if (r < 0 && errno == EINTR) continue;
        group_record().reaped(std::exchange(pid_, -1));
        return Error{"Process: wait failed: " + errno_text()};
    }
}

Result<std::optional<int>> Child::poll() {
    if (pid_ <= 0) return Error{"Process: no child to wait for"};
    if (spawner::running()) {
        const auto waited = spawner::wait(pid_, spawner::WaitMode::Poll);
        if (waited.error == 0 && !waited.ended) return std::optional<int>();
        group_record().reaped(std::exchange(pid_, -1));
        if (waited.error != 0) return Error{"waitid: " + errno_text(waited.error)};
        return std::optional<int>(status_to_code(waited.status));
    }
    siginfo_t info{};
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno != EINTR) {
        group_record().reaped(std::exchange(pid_, -1));
        return Error{"waitid: " + errno_text()};
    }
    if (info.si_pid == 0) return std::optional<int>();
    auto status = wait();
    if (!status) return status.error();
    return std::optional<int>(*status);
}

void Child::signal(int sig) const {
    if (pid_ > 0) ::kill(-pid_, sig);
}

void Child::kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);  // in case the child had not joined its group yet
    (void)wait();
}

void record_groups_in(const std::string& path) { group_record().set_path(path); }

int end_recorded_groups(const std::string& path) {
    const auto text = read_at_most(path, kRunFileLimit);
    ::unlink(path.c_str());
    if (!text) return 0;
    int ended = 0;
    std::size_t at = 0;
    while (at < text->size()) {
        const std::size_t end = std::min(text->find('\n', at), text->size());
        const std::string_view line(text->data() + at, end - at);
        at = end + 1;
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        const std::size_t second = line.find(' ', space + 1);
        const auto pid = parse_pid(line.substr(0, space));
        const auto cmdline =
            unhex(line.substr(space + 1, second == std::string_view::npos ? second : second - space - 1));
        if (!pid || !cmdline || cmdline->empty()) continue;
        // The same process: it still runs the recorded command line, or it
        // started when the recorded one did (and exec'd something since).
        const auto running = read_at_most("/proc/" + std::to_string(*pid) + "/cmdline", cmdline->size());
        const bool same_start = second != std::string_view::npos && start_time_of(*pid) == line.substr(second + 1);
        if (!same_start && (!running || *running != *cmdline)) continue;
        if (::kill(-*pid, SIGKILL) == 0) ++ended;
    }
    return ended;
}

void end_running_groups() { group_record().end_all(); }

Status start_group_warden(const std::string& path) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return Error{"Process: no pipe for the warden: " + errno_text()};
    const pid_t pid = ::fork();
    if (pid < 0) {
        const std::string why = errno_text();
        ::close(ends[0]);
        ::close(ends[1]);
        return Error{"Process: cannot start the warden: " + why};
    }
    if (pid == 0) {
        // Out of the program's group, so that a signal to it (a terminal's
        // Ctrl-C) leaves the warden be; nothing else of the program's open.
        ::setpgid(0, 0);
        const int watch = ends[0];
        if ((watch > 0 && ::close_range(0, static_cast<unsigned>(watch) - 1, 0) != 0) ||
            ::close_range(static_cast<unsigned>(watch) + 1, ~0U, 0) != 0) {
            for (int fd = 0; fd < 1024; ++fd) {  // kernels before 5.9
                if (fd != watch) ::close(fd);
            }
        }
        char byte = 0;
        for (;;) {
            const ssize_t n = ::read(watch, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
        (void)end_recorded_groups(path);
        ::_exit(0);
    }
    // The write end stays open for the program's life: its closing is the
    // warden's news.
    ::close(ends[0]);
    (void)ends[1];
    return {};
}

namespace {

// The child's standard streams as descriptors for the spawner: the
// program's own, /dev/null or a pipe's child end (-1 where the program's
// own is closed). `keep` holds what is opened here until the child has them.
Status served_streams(const SpawnOptions& options, int (&streams)[3], std::vector<Fd>& keep, Fd (&ends)[3]) {
    const StreamUse uses[3] = {options.in, options.out, options.err};
    for (int target = 0; target < 3; ++target) {
        switch (uses[target]) {
            case StreamUse::Inherit: streams[target] = ::fcntl(target, F_GETFD) >= 0 ? target : -1; break;
            case StreamUse::DevNull: {
                keep.emplace_back(::open("/dev/null", (target == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
                if (keep.back().fd < 0) return Error{"Process: /dev/null: " + errno_text()};
                streams[target] = keep.back().fd;
                break;
            }
            case StreamUse::Pipe: {
                int fds[2];
                if (::pipe2(fds, O_CLOEXEC) != 0) return Error{"Process: pipe: " + errno_text()};
                const bool child_reads = target == STDIN_FILENO;
                keep.emplace_back(child_reads ? fds[0] : fds[1]);
                ends[target] = Fd(child_reads ? fds[1] : fds[0]);
                streams[target] = keep.back().fd;
                break;
            }
        }
    }
    return {};
}

// posix_spawn's answer for a child the spawner starts.
// `failure` says why when a stream could not be made (the answer is -1 then).
int spawn_served(const SpawnOptions& options, const std::string& program, Fd (&ends)[3], pid_t& pid,
                 std::string& failure) {
    std::vector<Fd> keep;
    keep.reserve(3);
    spawner::Start start{.program = program, .argv = &options.argv, .default_signals = &options.default_signals};
    if (auto s = served_streams(options, start.streams, keep, ends); !s) {
        failure = s.message();
        return -1;
    }
    return spawner::spawn(start, pid);
}

// posix_spawn's answer for a child started here.
int spawn_here(const SpawnOptions& options, const std::string& program, Fd (&ends)[3], pid_t& pid,
               std::string& failure) {
    SpawnSetup setup;
    std::vector<Fd> child_ends;
    child_ends.reserve(3);
    const StreamUse uses[3] = {options.in, options.out, options.err};
    for (int target = 0; target < 3; ++target) {
        if (auto s = connect_stream(setup, uses[target], target, child_ends, ends[target]); !s) {
            failure = s.message();
            return -1;
        }
    }
    short flags = POSIX_SPAWN_SETPGROUP;
    setup.check(posix_spawnattr_setpgroup(&setup.attr, 0));
    if (!options.default_signals.empty()) {
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : options.default_signals) sigaddset(&defaults, sig);
        setup.check(posix_spawnattr_setsigdefault(&setup.attr, &defaults));
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    setup.check(posix_spawnattr_setflags(&setup.attr, flags));
    if (setup.rc != 0) return setup.rc;
    auto args = make_argv(options.argv);
    return ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, args.data(), environ);
}

}  // namespace

Result<Spawned> spawn(const SpawnOptions& options) {
    if (options.argv.empty()) return Error{"Process: empty argument list"};
    const auto program = find_program(options.argv[0]);
    if (!program) return Error{"Process: cannot start " + options.argv[0] + ": program not found"};

    Fd ends[3];
    pid_t pid = -1;
    std::string failure;
    const auto start = [&](pid_t& started) {
        if (spawner::running()) {
            const int rc = spawn_served(options, *program, ends, started, failure);
            // A spawner found gone: started here instead.
            if (rc == 0 || !failure.empty() || spawner::running()) return rc;
            for (auto& end : ends) end.reset();
        }
        return spawn_here(options, *program, ends, started, failure);
    };
    const int rc = options.recorded ? group_record().start(options.argv, pid, start) : start(pid);
    if (!failure.empty()) return Error{failure};
    if (rc == ECANCELED) return Error{"Process: cannot start " + options.argv[0] + ": the program is ending"};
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
