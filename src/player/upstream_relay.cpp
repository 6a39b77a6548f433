#include "player/upstream_relay.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/process.hpp"
#include "base/unique_fd.hpp"
#include "youtube/curl.hpp"

namespace mirabel {

namespace {

constexpr std::size_t kCopyChunk = 8192;
constexpr std::size_t kSpliceChunk = 1 << 20;
// An answer head longer than this is no head curl dumps.
constexpr std::size_t kMaxDumpedHead = 64 * 1024;
constexpr auto kQuietAfterClientEnd = std::chrono::seconds(2);

// Waits until the pipe has data (or its writer ended): true. False once the
// client has gone: its connection reset, or its stream ended and the
// upstream then stays quiet for kQuietAfterClientEnd.
bool wait_for_upstream(int pipe_fd, ClientSocket& client) {
    for (;;) {
        pollfd fds[2] = {{pipe_fd, POLLIN, 0}, {client.fd, static_cast<short>(client.ended ? 0 : POLLRDHUP), 0}};
        const int timeout =
            client.ended ? static_cast<int>(std::chrono::milliseconds(kQuietAfterClientEnd).count()) : -1;
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        if (fds[1].revents & (POLLHUP | POLLERR)) return false;
        if (fds[1].revents & POLLRDHUP) client.ended = true;
        if (fds[0].revents) return true;
    }
}

// How one relay from curl's output ended.
struct Relayed {
    std::uint64_t bytes = 0;
    bool client_gone = false;  // a write failed, or the client left
    bool capped = false;       // `cap` bytes arrived before curl's output ended
};

// Relays the pipe to the socket until the pipe ends, `cap` bytes have gone
// (when given), a write to the client fails, or the client goes away.
// splice(2) moves the pipe's pages to the socket without a copy through user
// space; where the kernel refuses it, plain 8 KiB copies take over.
Relayed relay(int pipe_fd, ClientSocket& client, std::optional<std::uint64_t> cap) {
    Relayed r;
    bool use_splice = true;
    char buf[kCopyChunk];
    for (;;) {
        if (cap && r.bytes >= *cap) {
            r.capped = true;
            return r;
        }
        const std::uint64_t left = cap ? *cap - r.bytes : kSpliceChunk;
        if (!wait_for_upstream(pipe_fd, client)) {
            r.client_gone = true;
            return r;
        }
        if (use_splice) {
            const ssize_t n = ::splice(pipe_fd, nullptr, client.fd, nullptr,
                                       std::min<std::uint64_t>(left, kSpliceChunk), SPLICE_F_MOVE | SPLICE_F_MORE);
            if (n > 0) {
                r.bytes += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n == 0) return r;
            if (errno == EINTR || errno == EAGAIN) continue;
            // A failed splice may have been either side; plain copies tell.
            if (errno != EINVAL && errno != ENOSYS) {
                r.client_gone = true;
                return r;
            }
            use_splice = false;
        }
        const ssize_t n = ::read(pipe_fd, buf, std::min<std::uint64_t>(left, sizeof buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return r;
        if (!write_all(client.fd, std::string_view(buf, static_cast<std::size_t>(n)), FdKind::Socket)) {
            r.client_gone = true;
            return r;
        }
        r.bytes += static_cast<std::uint64_t>(n);
    }
}

// Reads from the pipe until curl's dump of the final answer head is whole:
// the head and the body bytes that came with it. Nothing when the output
// ends first, holds no head, or the client goes.
struct HeadAndBody {
    std::optional<DumpedHead> head;
    std::string bytes;  // the head, then the first body bytes
    bool client_gone = false;
};
HeadAndBody read_answer_head(int pipe_fd, ClientSocket& client) {
    HeadAndBody got;
    char buf[kCopyChunk];
    while (got.bytes.size() < kMaxDumpedHead) {
        if (!wait_for_upstream(pipe_fd, client)) {
            got.client_gone = true;
            return got;
        }
        const ssize_t n = ::read(pipe_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return got;
        got.bytes.append(buf, static_cast<std::size_t>(n));
        if ((got.head = parse_dumped_head(got.bytes))) return got;
    }
    got.head = DumpedHead{};  // status 0: no HTTP answer
    return got;
}

// Drops `count` bytes of the pipe (an upstream that sends the whole stream
// when a range was asked for). False when the output ends first or the
// client goes.
bool skip_bytes(int pipe_fd, std::uint64_t count, ClientSocket& client, bool& client_gone) {
    char buf[64 * 1024];
    while (count > 0) {
        if (!wait_for_upstream(pipe_fd, client)) {
            client_gone = true;
            return false;
        }
        const ssize_t n = ::read(pipe_fd, buf, std::min<std::uint64_t>(count, sizeof buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        count -= static_cast<std::uint64_t>(n);
    }
    return true;
}

// The body bytes that arrived with the head, after `skip` of them: sent to
// the client, at most `cap`.
std::uint64_t send_early_body(std::string_view early, std::uint64_t& skip, std::optional<std::uint64_t> cap,
                              ClientSocket& client, bool& client_gone) {
    const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, early.size()));
    skip -= dropped;
    early.remove_prefix(dropped);
    if (cap) early = early.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(*cap, early.size())));
    if (!early.empty() && !write_all(client.fd, early, FdKind::Socket)) client_gone = true;
    return client_gone ? 0 : early.size();
}

// Checks the answer, then relays its body; curl is still running.
// `capped`: the body reached its cap, and curl may still be sending.
FetchOutcome relay_answer(int pipe_fd, const UpstreamRequest& request, std::optional<std::uint64_t> rest,
                          ClientSocket& client, const std::string& path, bool& capped) {
    FetchOutcome out;
    HeadAndBody got = read_answer_head(pipe_fd, client);
    out.client_gone = got.client_gone;
    if (!got.head) return out;
    const AnswerCheck check = check_answer(request, got.head->head);
    if (check.kind == AnswerCheck::Kind::Refused) {
        out.refused = got.head->head.status;
        return out;
    }
    if (check.kind == AnswerCheck::Kind::Misplaced) {
        log_line("[Proxy] Upstream answered " + path + " with HTTP " + std::to_string(got.head->head.status) +
                 " not starting at byte " + std::to_string(request.from) + "; ending the relay");
        out.misplaced = true;
        return out;
    }
    out.whole_stream = check.whole_stream;
    if (check.whole_stream) {
        log_line("[Proxy] Upstream ignores ranges for " + path + "; skipping to byte " + std::to_string(request.from));
    }
    const std::optional<std::uint64_t> cap = check.whole_stream ? rest : request.bytes;
    std::uint64_t skip = check.skip;
    out.bytes = send_early_body(std::string_view(got.bytes).substr(got.head->size), skip, cap, client, out.client_gone);
    capped = cap && out.bytes >= *cap;
    if (out.client_gone || capped) return out;
    if (skip > 0 && !skip_bytes(pipe_fd, skip, client, out.client_gone)) return out;
    const Relayed relayed = relay(pipe_fd, client, cap ? std::optional(*cap - out.bytes) : std::nullopt);
    out.bytes += relayed.bytes;
    out.client_gone = relayed.client_gone;
    capped = relayed.capped;
    return out;
}

}  // namespace

std::optional<FetchOutcome> fetch_upstream(const std::string& url, const UpstreamRequest& request,
                                           std::optional<std::uint64_t> rest, ClientSocket& client,
                                           const std::string& path) {
    CurlArgs argv = {"curl"};
    const CurlArgs args = proxy_upstream_args(request.range, url);
    argv.insert(argv.end(), args.begin(), args.end());
    auto curl = spawn(SpawnOptions{.argv = argv, .out = StreamUse::Pipe, .err = StreamUse::DevNull});
    if (!curl) {
        log_line("[Proxy] Failed to spawn curl for " + path + ": " + curl.error().message);
        return std::nullopt;
    }
    const UniqueFd out(curl->out);
    // A larger pipe lets each splice move more at once; the default stays
    // when the kernel refuses.
    ::fcntl(out.get(), F_SETPIPE_SZ, static_cast<int>(kSpliceChunk));
    bool capped = false;
    FetchOutcome outcome = relay_answer(out.get(), request, rest, client, path, capped);
    // curl ends on its own once its output is whole or its HTTP error is
    // known; a cap reached, a gone client or a misplaced answer kill it.
    if (outcome.client_gone || outcome.misplaced || capped) {
        curl->child.kill();
    } else {
        const auto status = curl->child.wait();
        outcome.clean_end = status && *status == 0;
    }
    return outcome;
}

}  // namespace mirabel
