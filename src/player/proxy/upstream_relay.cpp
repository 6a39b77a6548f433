#include "player/proxy/upstream_relay.hpp"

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
constexpr auto kQuietAfterClientEnd = std::chrono::seconds(2);

// Waits until the pipe has data (or its writer ended): true. False once the
// client has gone: its connection reset, or its stream ended and the
// upstream then stays quiet for kQuietAfterClientEnd. A file never goes
// (and is always ready, so it is not watched).
bool wait_for_upstream(int pipe_fd, ClientSocket& client) {
    const int watched = client.kind == FdKind::File ? -1 : client.fd;
    for (;;) {
        pollfd fds[2] = {{pipe_fd, POLLIN, 0}, {watched, static_cast<short>(client.ended ? 0 : POLLRDHUP), 0}};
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

// Counts the time a socket's client takes nothing: false once it has taken
// nothing for its bound (outside a pause).
class ClientStall {
public:
    explicit ClientStall(const ClientSocket& client) : client_(client) {}
    void progressed() { since_.reset(); }
    // A send waited its whole slice.
    bool waited() {
        const auto now = std::chrono::steady_clock::now();
        if (client_.paused && client_.paused->load()) {
            if (client_.paused_waits) ++*client_.paused_waits;
            since_.reset();
            return true;
        }
        if (!since_) since_ = now - kSendSlice;
        if (client_.read_bound.count() == 0 || now - *since_ < client_.read_bound) return true;
        log_line("[Proxy] Client took nothing for " +
                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(client_.read_bound).count()) +
                 " s; ending the relay");
        return false;
    }

private:
    const ClientSocket& client_;
    std::optional<std::chrono::steady_clock::time_point> since_;
};

// Writes all of `bytes` to the client; false once a write fails or the
// client has taken nothing for its bound.
bool send_all(ClientSocket& client, std::string_view bytes) {
    if (client.kind == FdKind::File) return write_all(client.fd, bytes, client.kind);
    ClientStall stall(client);
    while (!bytes.empty()) {
        const ssize_t n = ::send(client.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            stall.progressed();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stall.waited()) continue;
        return false;
    }
    return true;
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
    ClientStall stall(client);
    bool use_splice = true;
    std::uint64_t unstarted = 0;  // bytes written to a file since its writeback last started
    char buf[kCopyChunk];
    for (;;) {
        if (cap && r.bytes >= *cap) {
            r.capped = true;
            return r;
        }
        const std::uint64_t left = cap ? *cap - r.bytes : kSpliceChunk;
        // A file never goes: the splice itself waits for the pipe.
        if (!(client.kind == FdKind::File && use_splice) && !wait_for_upstream(pipe_fd, client)) {
            r.client_gone = true;
            return r;
        }
        if (use_splice) {
            const ssize_t n = ::splice(pipe_fd, nullptr, client.fd, nullptr,
                                       std::min<std::uint64_t>(left, kSpliceChunk), SPLICE_F_MOVE | SPLICE_F_MORE);
            if (n > 0) {
                r.bytes += static_cast<std::uint64_t>(n);
                stall.progressed();
                // Into a file: its writeback starts a megabyte at a time, so
                // the sync of each piece finds little left to do.
                if (client.kind == FdKind::File && (unstarted += static_cast<std::uint64_t>(n)) >= kSpliceChunk) {
                    (void)::sync_file_range(client.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
                    unstarted = 0;
                }
                continue;
            }
            if (n == 0) return r;
            if (errno == EINTR) continue;
            // The socket took nothing in its send slice (the pipe blocks).
            if (errno == EAGAIN) {
                if (stall.waited()) continue;
                r.client_gone = true;
                return r;
            }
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
        if (!send_all(client, std::string_view(buf, static_cast<std::size_t>(n)))) {
            r.client_gone = true;
            return r;
        }
        r.bytes += static_cast<std::uint64_t>(n);
    }
}

}  // namespace

void relay_send_slices(int fd) {
    const auto ms = kSendSlice.count();
    const timeval slice{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
}

std::unique_ptr<UpstreamFetch> UpstreamFetch::start(CommandRunner& runner, const std::string& url,
                                                    const std::vector<UpstreamRequest>& requests,
                                                    const std::string& path,
                                                    std::optional<std::uint32_t> stall_seconds) {
    std::vector<std::optional<std::string>> ranges;
    for (const auto& r : requests) ranges.push_back(r.range);
    CurlArgs argv = {"curl"};
    const CurlArgs args = ranges.size() == 1 ? proxy_upstream_args(ranges[0], url, stall_seconds)
                                             : proxy_upstream_batch_args(ranges, url, stall_seconds);
    argv.insert(argv.end(), args.begin(), args.end());
    auto curl = runner.start_reading(argv, true);
    if (!curl) {
        log_line("[Proxy] Failed to spawn curl for " + path + ": " + curl.error().message);
        return nullptr;
    }
    // A larger pipe lets each splice move more at once; the default stays
    // when the kernel refuses.
    ::fcntl(curl->out.get(), F_SETPIPE_SZ, static_cast<int>(kSpliceChunk));
    return std::make_unique<UpstreamFetch>(runner, std::move(*curl), requests.size(), url, path);
}

UpstreamFetch::UpstreamFetch(CommandRunner& runner, ReadingChild curl, std::size_t count, std::string url,
                             std::string path)
    : runner_(runner),
      child_(std::move(curl.child)),
      out_(std::move(curl.out)),
      err_(std::move(curl.err)),
      count_(count),
      url_(std::move(url)),
      path_(std::move(path)) {}

UpstreamFetch::~UpstreamFetch() {
    if (child_) runner_.kill_child(child_);
}

// Reads until curl's dump of the next final answer head is whole. Nothing
// when the output ends first or the client goes; status 0 when what came
// is no HTTP head.
std::optional<AnswerHead> UpstreamFetch::read_head(ClientSocket& client, bool& client_gone) {
    char buf[kCopyChunk];
    for (;;) {
        if (auto head = take_dumped_head(pending_, false)) return head;
        if (!wait_for_upstream(out_.get(), client)) {
            client_gone = true;
            return std::nullopt;
        }
        const ssize_t n = ::read(out_.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

// The body bytes read with the head: `skip` of them dropped, then sent to
// the client, at most `cap`; what lies past the cap stays for the next
// answer.
std::uint64_t UpstreamFetch::send_pending(std::uint64_t& skip, std::optional<std::uint64_t> cap, ClientSocket& client,
                                          bool& client_gone) {
    const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, pending_.size()));
    skip -= dropped;
    pending_.erase(0, dropped);
    std::size_t n = pending_.size();
    if (cap) n = static_cast<std::size_t>(std::min<std::uint64_t>(*cap, n));
    if (n > 0 && !send_all(client, std::string_view(pending_).substr(0, n))) {
        client_gone = true;
        return 0;
    }
    pending_.erase(0, n);
    return n;
}

// Drops `count` bytes of the output (an upstream that sends the whole
// stream when a range was asked for). False when the output ends first or
// the client goes.
bool UpstreamFetch::skip_from_pipe(std::uint64_t count, ClientSocket& client, bool& client_gone) {
    char buf[64 * 1024];
    while (count > 0) {
        if (!wait_for_upstream(out_.get(), client)) {
            client_gone = true;
            return false;
        }
        const ssize_t n = ::read(out_.get(), buf, std::min<std::uint64_t>(count, sizeof buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        count -= static_cast<std::uint64_t>(n);
    }
    return true;
}

FetchOutcome UpstreamFetch::next(const UpstreamRequest& request, std::optional<std::uint64_t> rest,
                                 ClientSocket& client) {
    FetchOutcome out;
    ++answered_;
    in_step_ = false;  // until this answer proves exact and whole
    const auto head = read_head(client, out.client_gone);
    if (!head) return finish(out, false);
    // curl follows no redirect of a relay: the proxy checks where it goes.
    if (head->status >= 300 && head->status < 400 && !head->location.empty()) {
        out.redirect = head->location;
        return finish(out, true);
    }
    const AnswerCheck check = check_answer(request, *head);
    if (check.kind == AnswerCheck::Kind::Refused) {
        out.refused = head->status;
        return finish(out, false);
    }
    if (check.kind == AnswerCheck::Kind::Misplaced) {
        log_line("[Proxy] Upstream answered " + path_ + " with HTTP " + std::to_string(head->status) +
                 " not starting at byte " + std::to_string(request.from) + "; ending the relay");
        out.misplaced = true;
        return finish(out, true);
    }
    out.whole_stream = check.whole_stream;
    if (check.whole_stream) {
        log_line("[Proxy] Upstream ignores ranges for " + path_ + "; skipping to byte " + std::to_string(request.from));
    }
    const std::optional<std::uint64_t> cap = check.whole_stream ? rest : request.bytes;
    std::uint64_t skip = check.skip;
    out.bytes = send_pending(skip, cap, client, out.client_gone);
    bool capped = cap && out.bytes >= *cap;
    if (!out.client_gone && !capped && (skip == 0 || skip_from_pipe(skip, client, out.client_gone))) {
        const Relayed relayed = relay(out_.get(), client, cap ? std::optional(*cap - out.bytes) : std::nullopt);
        out.bytes += relayed.bytes;
        out.client_gone = relayed.client_gone;
        capped = relayed.capped;
    }
    in_step_ = check.exact && capped && !out.client_gone;
    return finish(out, capped || out.client_gone);
}

// After an answer: curl is killed when it is no longer wanted (`stop`)
// unless its next answer follows; once its output has ended, its exit
// status tells whether the transfer ended cleanly, and a refused
// certificate is noted for the screen with its reason.
FetchOutcome& UpstreamFetch::finish(FetchOutcome& out, bool stop) {
    if (can_continue()) return out;
    if (stop) {
        if (child_) runner_.kill_child(child_);
    } else if (child_) {
        const auto status = runner_.wait_child(child_);
        out.clean_end = status && *status == 0;
        if (status && *status != 0) {
            if (auto reason = note_refused_peer(*status, read_ended_errors(err_.get()), url_)) {
                log_line("[Proxy] Upstream of " + path_ + " refused: " + *reason);
            }
        }
    }
    return out;
}

}  // namespace mirabel
