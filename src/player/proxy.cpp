#include "player/proxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/process.hpp"
#include "player/http_dialect.hpp"
#include "player/pipeline.hpp"
#include "youtube/curl.hpp"

namespace mirabel {

namespace {

constexpr std::size_t kHeadBuffer = 4096;
// The whole head must arrive within this, however slowly its bytes come.
constexpr auto kHeadDeadline = std::chrono::seconds(3);
// Connections served at once by one proxy; ffmpeg keeps one or two open. A
// connection past the bound is closed at once.
constexpr int kMaxConnections = 64;
// Before closing, what the client still sends is read and dropped (for at
// most this long and this much), so that unread bytes do not turn the close
// into a reset that loses the end of the body.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 64 * 1024;
constexpr auto kAcceptPoll = std::chrono::milliseconds(20);
constexpr auto kAcceptErrorPause = std::chrono::milliseconds(50);
constexpr std::size_t kCopyChunk = 8192;
constexpr std::size_t kSpliceChunk = 1 << 20;
constexpr int kBacklog = 128;

std::string errno_text(int e = errno) { return std::strerror(e); }

Result<int> bind_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error{errno_text()};
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, kBacklog) != 0) {
        const std::string msg = errno_text();
        ::close(fd);
        return Error{msg};
    }
    return fd;
}

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// Waits until the pipe has data (or its writer ended): true. False when the
// client has gone first: its connection reset or closed while the upstream
// sends nothing. `client_may_half_close`: the client closed its sending
// side before its head ended, so an end of its stream is no departure.
bool wait_for_upstream(int pipe_fd, int sock, bool client_may_half_close) {
    const short gone = static_cast<short>(POLLHUP | POLLERR | (client_may_half_close ? 0 : POLLRDHUP));
    for (;;) {
        pollfd fds[2] = {{pipe_fd, POLLIN, 0}, {sock, static_cast<short>(client_may_half_close ? 0 : POLLRDHUP), 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents & gone) return false;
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
// (when given), a write to the client fails, or the client goes away while
// the upstream is quiet. splice(2) moves the pipe's pages to the socket
// without a copy through user space; where the kernel refuses it, plain
// 8 KiB copies take over.
Relayed relay(int pipe_fd, int sock, bool client_may_half_close, std::optional<std::uint64_t> cap) {
    Relayed r;
    bool use_splice = true;
    char buf[kCopyChunk];
    for (;;) {
        if (cap && r.bytes >= *cap) {
            r.capped = true;
            return r;
        }
        const std::uint64_t left = cap ? *cap - r.bytes : kSpliceChunk;
        if (!wait_for_upstream(pipe_fd, sock, client_may_half_close)) {
            r.client_gone = true;
            return r;
        }
        if (use_splice) {
            const ssize_t n = ::splice(pipe_fd, nullptr, sock, nullptr, std::min<std::uint64_t>(left, kSpliceChunk),
                                       SPLICE_F_MOVE | SPLICE_F_MORE);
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
        if (!write_all(sock, std::string_view(buf, static_cast<std::size_t>(n)), FdKind::Socket)) {
            r.client_gone = true;
            return r;
        }
        r.bytes += static_cast<std::uint64_t>(n);
    }
}

// Ends the connection without a reset: our side is shut first (the client
// sees the end of the body), then what the client still sends is dropped
// until it closes, for a bounded time and amount.
void close_gracefully(int sock) {
    ::shutdown(sock, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + kLingerTime;
    std::size_t dropped = 0;
    char buf[kCopyChunk];
    while (dropped < kLingerBytes) {
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) break;
        const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
        if (n <= 0) break;
        dropped += static_cast<std::size_t>(n);
    }
    ::close(sock);
}

// Reads the request head: until its blank line, 4096 bytes, the end of the
// client's stream, an error, or three seconds in all.
struct HeadRead {
    std::string bytes;
    bool client_closed = false;  // the client's stream ended before the blank line
};
HeadRead read_head(int sock) {
    HeadRead head;
    const auto deadline = std::chrono::steady_clock::now() + kHeadDeadline;
    char buf[kHeadBuffer];
    while (head.bytes.size() < kHeadBuffer && !head_complete(head.bytes)) {
        pollfd p{sock, POLLIN, 0};
        const int ready = ::poll(&p, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::recv(sock, buf, kHeadBuffer - head.bytes.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) head.client_closed = true;
        if (n <= 0) break;
        head.bytes.append(buf, static_cast<std::size_t>(n));
    }
    return head;
}

// What one upstream request gave.
struct Fetched {
    Relayed relayed;
    std::optional<int> refused;  // the upstream's HTTP error status
    bool started = false;
};

// Reads curl's standard error once its output has ended: at most 4 KiB, for
// at most two seconds (curl closes it when it exits).
std::string read_errors(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char buf[1024];
    while (text.size() < 4096) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

// One curl on the upstream, its output relayed to the client.
Fetched fetch_once(const std::string& url, const UpstreamRequest& request, const std::string& path, int sock,
                   bool client_may_half_close) {
    Fetched f;
    CurlArgs argv = {"curl"};
    const CurlArgs args = proxy_upstream_args(request.range, url);
    argv.insert(argv.end(), args.begin(), args.end());
    auto curl = spawn(SpawnOptions{.argv = argv, .out = StreamUse::Pipe, .err = StreamUse::Pipe});
    if (!curl) {
        log_line("[Proxy] Failed to spawn curl for " + path + ": " + curl.error().message);
        return f;
    }
    f.started = true;
    // A larger pipe lets each splice move more at once; the default stays
    // when the kernel refuses.
    ::fcntl(curl->out, F_SETPIPE_SZ, static_cast<int>(kSpliceChunk));
    f.relayed = relay(curl->out, sock, client_may_half_close, request.bytes);
    ::close(curl->out);
    if (f.relayed.client_gone || f.relayed.capped) {
        curl->child.kill();
    } else {
        const std::string errors = read_errors(curl->err);
        const auto status = curl->child.wait();
        if (status && *status == kCurlHttpError) f.refused = http_error_status(errors);
    }
    ::close(curl->err);
    return f;
}

void serve_connection(std::shared_ptr<StreamSource> source, int sock) {
    const HeadRead read = read_head(sock);
    if (read.bytes.empty()) {
        ::close(sock);
        return;
    }
    const RequestHead head = parse_request_head(read.bytes);
    const StreamSource::Snapshot snap = source->snapshot();
    const ResolvedStream& stream = snap.stream;
    const std::string* url = nullptr;
    std::uint64_t length = 0;
    const char* content_type = nullptr;
    if (head.path.starts_with("/video")) {
        url = &stream.video_url, length = stream.video_length, content_type = "video/mp4";
    } else if (head.path.starts_with("/audio")) {
        url = &stream.audio_url, length = stream.audio_length, content_type = "audio/mp4";
    }
    if (!url) {
        log_line("[Proxy] 404 for path: " + head.path);
        (void)write_all(sock, kNotFoundHead, FdKind::Socket);
        close_gracefully(sock);
        return;
    }
    // An address that is not a web address never reaches curl as an option.
    if (url->empty() || !is_web_url(*url)) {
        log_line("[Proxy] 404 empty stream url for path: " + head.path);
        (void)write_all(sock, kNotFoundHead, FdKind::Socket);
        close_gracefully(sock);
        return;
    }
    std::optional<std::string> range;
    std::string response;
    if (head.range) {
        range = rewrite_range(*head.range, length);
        response = partial_head(content_type, *range, length);
    } else {
        response = ok_head(content_type, length);
    }
    if (!write_all(sock, response, FdKind::Socket)) {
        log_line("[Proxy] Error writing response headers: " + errno_text());
        ::close(sock);
        return;
    }
    if (head.method == "HEAD") {
        close_gracefully(sock);
        return;
    }
    // The body, request after request: chunk by chunk when it is long, and a
    // request that stops short asked again once from where it stopped. An
    // HTTP error of the upstream ends the relay and is kept for the player;
    // its error page is never relayed.
    const UpstreamPlan plan = plan_upstream(range, length);
    std::uint64_t delivered = 0;
    bool resuming = false;
    for (;;) {
        const UpstreamRequest request = next_upstream_request(plan, delivered, resuming);
        const Fetched f = fetch_once(*url, request, head.path, sock, read.client_closed);
        delivered += f.relayed.bytes;
        if (!f.started) {
            ::close(sock);
            return;
        }
        if (f.relayed.client_gone) break;
        if (f.refused) {
            log_line("[Proxy] Upstream refused " + head.path + " with HTTP " + std::to_string(*f.refused) +
                     "; ending the relay");
            source->record_refusal(snap.generation, UpstreamRefusal{*f.refused, head.path});
            break;
        }
        if (!request.bytes) break;  // unknown size: one request, whatever it brought
        if (f.relayed.bytes == *request.bytes) {
            if (delivered >= plan.span->size()) break;
            resuming = false;
            continue;
        }
        const std::uint64_t at = plan.span->first + delivered;
        if (resuming) {
            log_line("[Proxy] Upstream stopped again at byte " + std::to_string(at) + " of " + head.path +
                     "; ending the relay");
            break;
        }
        log_line("[Proxy] Upstream stopped at byte " + std::to_string(at) + " of " + head.path +
                 "; asking again from there");
        resuming = true;
    }
    close_gracefully(sock);
}

// One worker per connection, at most kMaxConnections at once; a connection
// beyond that, or one whose worker cannot be started, is closed at once.
void start_worker(const std::shared_ptr<StreamSource>& source, int conn,
                  const std::shared_ptr<std::atomic<int>>& active) {
    if (active->fetch_add(1) >= kMaxConnections) {
        active->fetch_sub(1);
        log_line("[Proxy] Too many connections; refused one");
        ::close(conn);
        return;
    }
    try {
        std::thread([source, conn, active] {
            serve_connection(source, conn);
            active->fetch_sub(1);
        }).detach();
    } catch (const std::system_error& e) {
        active->fetch_sub(1);
        log_line(std::string("[Proxy] Cannot start a worker; refused a connection: ") + e.what());
        ::close(conn);
    }
}

void listen_loop(std::shared_ptr<StreamSource> source, std::shared_ptr<std::atomic<bool>> stop, int listener,
                 std::uint16_t port) {
    auto active = std::make_shared<std::atomic<int>>(0);
    while (!stop->load()) {
        const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn >= 0) {
            start_worker(source, conn, active);
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Wait for the next connection, but look at the stop flag at
            // least every 20 ms.
            pollfd p{listener, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(kAcceptPoll.count()));
            continue;
        }
        if (!stop->load()) log_line("[Proxy] Accept error: " + errno_text());
        std::this_thread::sleep_for(kAcceptErrorPause);
    }
    log_line("[Proxy] Listener terminated on port " + std::to_string(port));
    ::close(listener);
}

}  // namespace

StreamSource::Snapshot StreamSource::snapshot() const {
    std::lock_guard lock(mutex_);
    return {stream_, generation_};
}

// The new stream, its higher generation and the cleared refusal appear together under the lock.
// Relays already running go on with the addresses of their own snapshot, and the count of cuts is
// kept.
void StreamSource::replace(ResolvedStream stream) {
    std::lock_guard lock(mutex_);
    stream_ = std::move(stream);
    ++generation_;
    refusal_.reset();
}

void StreamSource::record_refusal(std::uint64_t generation, UpstreamRefusal refusal) {
    std::lock_guard lock(mutex_);
    if (generation == generation_ && !refusal_) refusal_ = std::move(refusal);
}

std::optional<UpstreamRefusal> StreamSource::refusal() const {
    std::lock_guard lock(mutex_);
    return refusal_;
}

ProxyHandle::ProxyHandle(std::shared_ptr<std::atomic<bool>> stop, std::thread listener, std::uint16_t port,
                         std::shared_ptr<StreamSource> source)
    : stop_(std::move(stop)), listener_(std::move(listener)), port_(port), source_(std::move(source)) {}

ProxyHandle& ProxyHandle::operator=(ProxyHandle&& other) noexcept {
    if (this != &other) {
        // The running listener must be stopped and joined first, because assigning over a joinable
        // std::thread ends the program. The other handle is left with a null stop_, so its own
        // stop() does nothing.
        stop();
        stop_ = std::move(other.stop_);
        listener_ = std::move(other.listener_);
        port_ = other.port_;
        source_ = std::move(other.source_);
    }
    return *this;
}

ProxyHandle::~ProxyHandle() { stop(); }

void ProxyHandle::stop() {
    if (!stop_ || stop_->exchange(true)) return;
    // Wake the listener with a connection of our own; it is served as an
    // empty request and closed.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port_);
        (void)::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::close(s);
    }
    if (listener_.joinable()) listener_.join();
}

Result<std::unique_ptr<ProxyHandle>> start_proxy(const ResolvedStream& stream, std::uint16_t preferred_port) {
    // splice(2) into a socket whose client went away raises SIGPIPE; the
    // relay wants the EPIPE instead.
    static std::once_flag ignore_sigpipe;
    std::call_once(ignore_sigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
    auto fd = bind_loopback(preferred_port);
    if (!fd) {
        log_line("[Proxy] Port " + std::to_string(preferred_port) + " unavailable (" + fd.error().message +
                 "), using ephemeral port...");
        fd = bind_loopback(0);
        if (!fd) return fd.error();
    }
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(*fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::uint16_t port = ntohs(addr.sin_port);
    if (port == preferred_port) log_line("[Proxy] Started HTTP streaming proxy on 127.0.0.1:" + std::to_string(port));
    ::fcntl(*fd, F_SETFL, ::fcntl(*fd, F_GETFL) | O_NONBLOCK);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto source = std::make_shared<StreamSource>(stream);
    try {
        std::thread listener(listen_loop, source, stop, *fd, port);
        return std::make_unique<ProxyHandle>(stop, std::move(listener), port, std::move(source));
    } catch (const std::system_error& e) {
        ::close(*fd);
        return Error{std::string("cannot start the listener: ") + e.what()};
    }
}

std::optional<ActiveProxy::Reused> ActiveProxy::reuse(const std::string& video_id) {
    std::lock_guard lock(mutex_);
    if (!record_ || record_->video_id != video_id) return std::nullopt;
    return Reused{record_->port, record_->has_separate_audio};
}

void ActiveProxy::register_proxy(const std::string& video_id, std::unique_ptr<ProxyHandle> handle,
                                 bool has_separate_audio, Clock::duration resolved_at) {
    std::lock_guard lock(mutex_);
    record_.reset();
    const std::uint16_t port = handle ? handle->port() : 0;
    record_ = Record{video_id, std::move(handle), port, has_separate_audio, resolved_at};
}

std::optional<UpstreamRefusal> ActiveProxy::refusal(const std::string& video_id) {
    std::lock_guard lock(mutex_);
    if (!record_ || record_->video_id != video_id || !record_->handle || !record_->handle->source())
        return std::nullopt;
    return record_->handle->source()->refusal();
}

std::optional<ActiveProxy::Clock::duration> ActiveProxy::resolved_at(const std::string& video_id) {
    std::lock_guard lock(mutex_);
    if (!record_ || record_->video_id != video_id) return std::nullopt;
    return record_->resolved_at;
}

bool ActiveProxy::renew(const std::string& video_id, const ResolvedStream& stream, Clock::duration resolved_at) {
    std::lock_guard lock(mutex_);
    if (!record_ || record_->video_id != video_id || !record_->handle || !record_->handle->source()) return false;
    record_->handle->source()->replace(stream);
    record_->has_separate_audio = stream.has_separate_audio();
    record_->resolved_at = resolved_at;
    return true;
}

void ActiveProxy::release(Machine& machine) {
    {
        std::lock_guard lock(mutex_);
        record_.reset();  // stops its proxy
    }
    stop_media_processes(machine);
}

bool ActiveProxy::empty() {
    std::lock_guard lock(mutex_);
    return !record_.has_value();
}

}  // namespace mirabel
