/*
 * Runs child processes through a helper process forked by `start`. A call to `spawn` or `wait`
 * packs its request with Writer, and `send_request` passes one end of a fresh stream pair, with
 * the child's streams, over the shared socket. The body and a three-word reply then travel on that
 * pair. In the helper, Server sleeps in poll until a request arrives or a child ends. It answers
 * at once or keeps a blocking wait in `pending_` until `recheck` can settle it. `start` must come
 * first, because `send_request` fails with ESRCH while `g_socket` is -1.
 */
#include "base/spawner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/log.hpp"
#include "base/unique_fd.hpp"

extern char** environ;

namespace mirabel::spawner {

namespace {

// The first word of each request body. A body too short to hold it reads as 0, which matches
// neither value, so the request is dropped without an answer.
enum Op : std::uint32_t { kSpawn = 1, kWait = 2 };

// A request larger than this is not one the program made (the kernel's own
// limit on arguments and environment together is 2 MB).
constexpr std::uint32_t kRequestLimit = 4u << 20;
// The spawner's descriptor (the program's end), -1 while there is none.
std::atomic<int> g_socket{-1};
// The process that started it and the spawner itself.
std::atomic<pid_t> g_owner{-1};
std::atomic<pid_t> g_spawner{-1};
// Set once the spawner is found gone (killed from outside): children start
// in place from then on.
std::atomic<bool> g_gone{false};

// The exchange lets one caller alone write the log line, even when several threads find the
// spawner gone at once.
void spawner_gone() {
    if (!g_gone.exchange(true)) log_line("[Process] The spawner has gone; children start in place");
}

// The request's words: numbers little-endian as the machine holds them
// (both ends are the same program), strings with their length first.
class Writer {
public:
    void u32(std::uint32_t v) { out_.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void u64(std::uint64_t v) { out_.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void str(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out_.append(s);
    }
    void strs(const std::vector<std::string>& list) {
        u32(static_cast<std::uint32_t>(list.size()));
        for (const auto& s : list) str(s);
    }
    // The whole request, its length first.
    std::string framed() const {
        // A wait request, for example, has a body of three 32-bit words, 12 bytes, and goes out as
        // 16 bytes, the first four holding 12.
        Writer head;
        head.u32(static_cast<std::uint32_t>(out_.size()));
        return head.out_ + out_;
    }

private:
    std::string out_;
};

// Takes the fields in the order Writer put them. A failed read gives zero or an empty value and
// clears `ok_` for good, so a caller may read a run of fields and test `ok()` once, before using
// them.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool ok() const { return ok_; }
    std::uint32_t u32() { return number<std::uint32_t>(); }
    std::uint64_t u64() { return number<std::uint64_t>(); }
    std::string str() {
        const std::uint32_t n = u32();
        if (!ok_ || n > in_.size()) return fail<std::string>();
        std::string s(in_.substr(0, n));
        in_.remove_prefix(n);
        return s;
    }
    std::vector<std::string> strs() {
        // The count is checked before the loop: with 100 bytes left, a count above 25 is refused
        // without building the list.
        const std::uint32_t n = u32();
        std::vector<std::string> list;
        // Each string takes at least its length's four bytes.
        if (!ok_ || n > in_.size() / 4) return fail<std::vector<std::string>>();
        for (std::uint32_t i = 0; i < n && ok_; ++i) list.push_back(str());
        return list;
    }

private:
    template <class T>
    T number() {
        T v{};
        if (in_.size() < sizeof v) return fail<T>();
        // Copied rather than read through a cast pointer, because a number after a string may lie
        // at an odd address.
        std::memcpy(&v, in_.data(), sizeof v);
        in_.remove_prefix(sizeof v);
        return v;
    }
    template <class T>
    T fail() {
        ok_ = false;
        return T{};
    }
    std::string_view in_;
    bool ok_ = true;
};

// Loops because a stream socket may take only part of the bytes. MSG_NOSIGNAL makes a closed peer
// an error return here instead of a SIGPIPE that could end the process.
bool write_full(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// An end of stream before `size` bytes counts as failure. That is how an asker learns that the
// spawner closed its reply socket without answering.
bool read_full(int fd, void* into, std::size_t size) {
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Signals 1 to 64 as bits, for masks and dispositions.
constexpr int kLastSignal = 64;
// Signal 1 is bit 0 and signal 64 is bit 63. Callers keep `sig` within 1 to 64, since other
// numbers would shift out of range.
std::uint64_t bit(int sig) { return std::uint64_t{1} << (sig - 1); }

std::uint64_t bits_of(const sigset_t& set) {
    std::uint64_t bits = 0;
    for (int sig = 1; sig <= kLastSignal; ++sig) {
        // sigismember gives -1 for a number the library refuses, hence the comparison with 1
        // instead of a plain truth test.
        if (sigismember(&set, sig) == 1) bits |= bit(sig);
    }
    return bits;
}

sigset_t set_of(std::uint64_t bits) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig = 1; sig <= kLastSignal; ++sig) {
        if (bits & bit(sig)) sigaddset(&set, sig);
    }
    return set;
}

// The signals this process ignores (a child inherits them so).
std::uint64_t ignored_signals() {
    std::uint64_t bits = 0;
    for (int sig = 1; sig <= kLastSignal; ++sig) {
        struct sigaction sa {};
        // With no new action sigaction only queries. A signal that cannot be queried keeps its bit
        // clear.
        if (::sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN) bits |= bit(sig);
    }
    return bits;
}

// Sends the request with the descriptors (the reply socket first) and
// returns the program's end of the reply socket, or an error number.
int send_request(const Writer& body, const std::vector<int>& fds, UniqueFd& reply) {
    const int sock = g_socket.load();
    if (sock < 0) return ESRCH;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return errno;
    // From here the caller's object owns this end, so it is closed on the error returns below too.
    reply.reset(pair[0]);
    // Our copy of the far end closes when this function returns. If it stayed open, `read_full` in
    // the caller would never see the end of the stream when the spawner drops its copy.
    const UniqueFd theirs(pair[1]);
    std::vector<int> sent = {theirs.get()};
    sent.insert(sent.end(), fds.begin(), fds.end());
    // The descriptors need a byte to ride on: `on_request` takes a message of length zero for the
    // end of the socket and exits.
    char byte = 0;
    iovec iov{&byte, 1};
    std::vector<char> control(CMSG_SPACE(sizeof(int) * sent.size()), 0);
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    cmsghdr* cm = CMSG_FIRSTHDR(&msg);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counted for the buffer.
    // `on_request` works out the number of descriptors from this length, so padding must not be in
    // it.
    cm->cmsg_len = CMSG_LEN(sizeof(int) * sent.size());
    std::memcpy(CMSG_DATA(cm), sent.data(), sizeof(int) * sent.size());
    ssize_t n;
    while ((n = ::sendmsg(sock, &msg, MSG_NOSIGNAL)) < 0 && errno == EINTR) {}
    // Only errors that mean the far end is closed mark the spawner as gone. Others, such as too
    // many open files, fail this one request.
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ECONNREFUSED)) spawner_gone();
    if (n != 1) return n < 0 ? errno : EPIPE;
    return write_full(reply.get(), body.framed()) ? 0 : EPIPE;
}

// ---- The spawner's side -------------------------------------------------

struct Pending {
    // Holding `reply` keeps the asker blocked in its read. Erasing the entry closes the socket, so
    // the answer has to be written first.
    pid_t pid;
    WaitMode mode;
    UniqueFd reply;
};

// A spawn is answered with error and child id, a wait with error, ended flag and wait status. A
// failed write is ignored, since the asker may have gone.
void answer(int fd, std::int32_t a, std::int32_t b, std::int32_t c = 0) {
    const std::int32_t words[3] = {a, b, c};
    (void)write_full(fd, std::string_view(reinterpret_cast<const char*>(words), sizeof words));
}

// The child's state now: an answer (error, ended) or nothing while it runs.
std::optional<Waited> check(pid_t pid, WaitMode mode) {
    siginfo_t info{};
    info.si_pid = 0;
    // WNOWAIT looks without reaping, so the id cannot be reused before the kill below. With
    // WNOHANG a child still running also returns 0, and only `si_pid` left at 0 tells the two
    // apart.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return Waited{.error = errno};
    }
    if (info.si_pid == 0) return std::nullopt;
    // Before the reaping, while the id is still the group's: whatever is
    // left of its group ends with it.
    if (mode != WaitMode::ReapOnly) ::kill(-pid, SIGKILL);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return Waited{.error = errno};
    return Waited{.ended = true, .status = status};
}

class Server {
public:
    explicit Server(int sock) : sock_(sock) {}
    [[noreturn]] void run();

private:
    void on_request();
    void on_spawn(Reader& in, int reply, const std::vector<int>& streams);
    void match_dispositions(std::uint64_t ignored);
    void recheck();

    int sock_;
    UniqueFd children_;  // a signalfd of SIGCHLD
    // Mirrors the spawner's own dispositions, so `match_dispositions` changes only those that
    // differ.
    std::uint64_t ignored_ = 0;
    std::vector<Pending> pending_;  // at most one per child still running
};

void Server::run() {
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &chld, nullptr);
    // SIGCHLD is blocked first, as a signalfd delivers only signals that stay pending.
    // SFD_NONBLOCK lets the draining loop in `run` stop once the queue is empty.
    children_.reset(::signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!children_) ::_exit(1);
    ignored_ = ignored_signals();
    for (;;) {
        pollfd fds[2] = {{sock_, POLLIN, 0}, {children_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            ::_exit(1);
        }
        if (fds[1].revents != 0) {
            signalfd_siginfo info;
            // The records are thrown away: several children ending close together can merge into
            // one SIGCHLD, so `recheck` asks about each pending child instead of trusting the id
            // in a record.
            while (::read(children_.get(), &info, sizeof info) > 0) {}
            recheck();
        }
        // Tested before the hang-up case, so requests still queued when the last program copy
        // closes its end are served before the spawner exits.
        if (fds[0].revents & POLLIN) {
            on_request();
        } else if (fds[0].revents != 0) {
            ::_exit(0);  // every copy of the program has gone
        }
    }
}

void Server::recheck() {
    for (std::size_t i = 0; i < pending_.size();) {
        if (const auto done = check(pending_[i].pid, pending_[i].mode)) {
            answer(pending_[i].reply.get(), done->error, done->ended ? 1 : 0, done->status);
            // The next entry moves into position `i`, so the index advances only when nothing was
            // erased.
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// `fds` owns what was received, so each early return closes the reply socket and the asker gets
// EPIPE instead of waiting for ever.
void Server::on_request() {
    char byte = 0;
    iovec iov{&byte, 1};
    // Room for the reply socket and three standard streams, the most that `spawn` sends.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // The received descriptors are close-on-exec, so a child keeps only the copies made on 0, 1
    // and 2.
    const ssize_t n = ::recvmsg(sock_, &msg, MSG_CMSG_CLOEXEC);
    if (n == 0) ::_exit(0);
    if (n < 0) return;
    std::vector<UniqueFd> fds;
    for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
        if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof fd);
            fds.emplace_back(fd);
        }
    }
    if (fds.empty()) return;
    std::uint32_t size = 0;
    std::string body;
    if (!read_full(fds[0].get(), &size, sizeof size) || size > kRequestLimit) return;
    body.resize(size);
    if (!read_full(fds[0].get(), body.data(), size)) return;
    Reader in(body);
    const std::uint32_t op = in.u32();
    if (op == kSpawn) {
        std::vector<int> streams;
        for (std::size_t i = 1; i < fds.size(); ++i) streams.push_back(fds[i].get());
        on_spawn(in, fds[0].get(), streams);
    } else if (op == kWait) {
        const auto pid = static_cast<pid_t>(in.u32());
        const auto mode = static_cast<WaitMode>(in.u32());
        // Zero must not get through: `check` would pass it to kill as the spawner's own group.
        if (!in.ok() || pid <= 0) return answer(fds[0].get(), EINVAL, 0);
        const auto done = check(pid, mode);
        if (done || mode == WaitMode::Poll) {
            answer(fds[0].get(), done ? done->error : 0, done && done->ended ? 1 : 0, done ? done->status : 0);
        } else {
            // Moving the socket out keeps it open when `fds` is destroyed. A child that ends
            // between the check and this line is not missed, because its SIGCHLD stays pending and
            // wakes the next poll.
            pending_.push_back(Pending{pid, mode, std::move(fds[0])});
        }
    }
}

// A child inherits what its parent ignores: the spawner ignores what the
// asking program does, and nothing else, when it starts one.
void Server::match_dispositions(std::uint64_t ignored) {
    for (int sig = 1; sig <= kLastSignal; ++sig) {
        // The kernel refuses changes to SIGKILL and SIGSTOP. Ignoring SIGCHLD would make it
        // discard ended children, leaving `check` no status to collect.
        if (sig == SIGKILL || sig == SIGSTOP || sig == SIGCHLD) continue;
        // If SIGPIPE, 13, is newly ignored, bit 12 differs and is set to SIG_IGN. A later request
        // without that bit differs again and restores the default.
        if (((ignored ^ ignored_) & bit(sig)) == 0) continue;
        struct sigaction sa {};
        sa.sa_handler = (ignored & bit(sig)) ? SIG_IGN : SIG_DFL;
        sigemptyset(&sa.sa_mask);
        if (::sigaction(sig, &sa, nullptr) == 0) ignored_ ^= bit(sig);
    }
}

// The fields are read in exactly the order `spawn` writes them, so a change to one side needs the
// same change in the other.
void Server::on_spawn(Reader& in, int reply, const std::vector<int>& streams) {
    const std::string program = in.str();
    const std::string cwd = in.str();
    const auto argv = in.strs();
    const auto env = in.strs();
    const std::uint64_t mask = in.u64();
    const std::uint64_t ignored = in.u64();
    const std::uint64_t defaults = in.u64();
    const std::uint32_t present = in.u32();  // which standard streams were sent
    if (!in.ok() || argv.empty()) return answer(reply, EINVAL, -1);
    // The ignored signals and the folder are inherited, so the spawner changes itself before
    // starting the child. Requests are handled one at a time, so no other request can alter them
    // in between.
    match_dispositions(ignored);
    // The asking thread's folder (it stays when it has gone meanwhile).
    if (!cwd.empty()) (void)::chdir(cwd.c_str());
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    std::size_t next = 0;
    for (int target = 0; target < 3; ++target) {
        // The received descriptors are all above 2: the spawner's own
        // standard streams are open (see `start`).
        if ((present & (1u << target)) && next < streams.size()) {
            // Streams are packed without gaps: with `present` 5, the first goes to 0, target 1 is
            // closed, and the second goes to 2.
            posix_spawn_file_actions_adddup2(&actions, streams[next++], target);
        } else {
            posix_spawn_file_actions_addclose(&actions, target);
        }
    }
    const sigset_t mask_set = set_of(mask);
    const sigset_t default_set = set_of(defaults);
    // Group 0 means a new group whose id is the child's own, which the kill of `-pid` in `check`
    // relies on.
    posix_spawnattr_setpgroup(&attr, 0);
    // Replaces the inherited mask, in which the spawner has SIGCHLD blocked for its signalfd.
    posix_spawnattr_setsigmask(&attr, &mask_set);
    posix_spawnattr_setsigdefault(&attr, &default_set);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | (defaults != 0 ? POSIX_SPAWN_SETSIGDEF : 0));
    // These pointers borrow from `argv` and `env`, which must stay unchanged until posix_spawn
    // returns.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    answer(reply, rc, rc == 0 ? pid : -1);
}

// The spawner's standard streams are open, on /dev/null where the program
// had none, so that no descriptor it receives lands on 0, 1 or 2.
void open_standard_streams() {
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) continue;
        // open takes the lowest free number, so going upwards it normally lands on `fd` itself and
        // no dup2 is needed.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

}  // namespace

Status start() {
    if (g_socket.load() >= 0) return {};
    int pair[2];
    // SOCK_SEQPACKET keeps each message whole, so one recvmsg gets the descriptors of one request
    // even when several threads send at once.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return Error{"Process: no socket for the spawner: " + errno_text()};
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        // Saved first, because the closes may overwrite errno.
        const std::string why = errno_text();
        ::close(pair[0]);
        ::close(pair[1]);
        return Error{"Process: cannot start the spawner: " + why};
    }
    if (pid == 0) {
        // Out of the program's group (a terminal's Ctrl-C leaves it be),
        // holding nothing of the program's but its standard streams.
        ::setpgid(0, 0);
        const int sock = pair[1];
        open_standard_streams();
        // This also closes the program's end, `pair[0]`. If the spawner kept it, it would never
        // see the hang-up that tells it to exit.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != sock) ::close(fd);
        }
        Server(sock).run();
    }
    ::close(pair[1]);
    g_owner.store(::getpid());
    g_spawner.store(pid);
    // Stored last: `running` tests the socket first, so a thread that sees it open also sees both
    // process ids.
    g_socket.store(pair[0]);
    return {};
}

// A forked copy inherits all these values, but its own id differs from `g_owner`, so it gets
// false.
bool running() { return g_socket.load() >= 0 && !g_gone.load() && g_owner.load() == ::getpid(); }

pid_t parent_of_children() { return running() ? g_spawner.load() : ::getpid(); }

int spawn(const Start& start, pid_t& pid) {
    Writer body;
    body.u32(kSpawn);
    body.str(start.program);
    char cwd[4096];
    body.str(::getcwd(cwd, sizeof cwd) ? cwd : "");
    body.strs(*start.argv);
    std::vector<std::string> env;
    // The present environment is sent with each request, since the spawner's own copy dates from
    // its fork.
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    body.strs(env);
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    body.u64(bits_of(mask));
    body.u64(ignored_signals());
    std::uint64_t defaults = 0;
    if (start.default_signals) {
        for (int sig : *start.default_signals) {
            if (sig >= 1 && sig <= kLastSignal) defaults |= bit(sig);
        }
    }
    body.u64(defaults);
    std::vector<int> fds;
    std::uint32_t present = 0;
    for (int target = 0; target < 3; ++target) {
        // With streams {-1, 5, 6}, `present` becomes 6 and `fds` holds 5 and 6. They stay the
        // caller's to close, as the spawner receives duplicates.
        if (start.streams[target] < 0) continue;
        present |= 1u << target;
        fds.push_back(start.streams[target]);
    }
    body.u32(present);
    UniqueFd reply;
    if (const int rc = send_request(body, fds, reply); rc != 0) return rc;
    std::int32_t words[3] = {0, -1, 0};
    // Blocks until posix_spawn has returned in the spawner. On this failure and the one above,
    // `pid` is left untouched.
    if (!read_full(reply.get(), words, sizeof words)) return EPIPE;
    pid = words[1];
    return words[0];
}

// For Reap and ReapOnly the read below blocks until the child ends. Each call reads its own
// socket, so other threads can go on sending requests.
Waited wait(pid_t pid, WaitMode mode) {
    Writer body;
    body.u32(kWait);
    body.u32(static_cast<std::uint32_t>(pid));
    body.u32(static_cast<std::uint32_t>(mode));
    UniqueFd reply;
    if (const int rc = send_request(body, {}, reply); rc != 0) return Waited{.error = rc};
    std::int32_t words[3] = {0, 0, 0};
    if (!read_full(reply.get(), words, sizeof words)) return Waited{.error = EPIPE};
    return Waited{.error = words[0], .ended = words[1] != 0, .status = words[2]};
}

}  // namespace mirabel::spawner
