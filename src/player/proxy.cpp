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

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/process.hpp"
#include "player/http_dialect.hpp"
#include "player/pipeline.hpp"
#include "youtube/curl.hpp"

namespace mirabel {

namespace {

constexpr std::size_t kHeadBuffer = 4096;
constexpr int kHeadTimeoutSeconds = 3;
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

// Relays the pipe to the socket until the pipe ends or a write to the client
// fails (it went away). splice(2) moves the pipe's pages to the socket
// without a copy through user space; where the kernel refuses it, plain
// 8 KiB copies take over. A client that only shut its sending side down is
// still served.
void relay(int pipe_fd, int sock) {
    for (;;) {
        const ssize_t n = ::splice(pipe_fd, nullptr, sock, nullptr, kSpliceChunk, SPLICE_F_MOVE | SPLICE_F_MORE);
        if (n > 0) continue;
        if (n == 0) return;
        if (errno == EINTR || errno == EAGAIN) continue;
        if (errno != EINVAL && errno != ENOSYS) return;
        break;
    }
    char buf[kCopyChunk];
    for (;;) {
        const ssize_t n = ::read(pipe_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (!write_all(sock, std::string_view(buf, static_cast<std::size_t>(n)), FdKind::Socket)) return;
    }
}

void serve_connection(ResolvedStream stream, int sock) {
    timeval timeout{kHeadTimeoutSeconds, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string head_bytes;
    char buf[kHeadBuffer];
    while (head_bytes.size() < kHeadBuffer && !head_complete(head_bytes)) {
        const ssize_t n = ::recv(sock, buf, kHeadBuffer - head_bytes.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        head_bytes.append(buf, static_cast<std::size_t>(n));
    }
    if (head_bytes.empty()) {
        ::close(sock);
        return;
    }
    timeval none{0, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);

    const RequestHead head = parse_request_head(head_bytes);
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
        ::close(sock);
        return;
    }
    // An address that is not a web address never reaches curl as an option.
    if (url->empty() || !is_web_url(*url)) {
        log_line("[Proxy] 404 empty stream url for path: " + head.path);
        (void)write_all(sock, kNotFoundHead, FdKind::Socket);
        ::close(sock);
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
        ::close(sock);
        return;
    }
    CurlArgs argv = {"curl"};
    const CurlArgs args = proxy_upstream_args(range, *url);
    argv.insert(argv.end(), args.begin(), args.end());
    auto curl = spawn(SpawnOptions{.argv = argv, .out = StreamUse::Pipe, .err = StreamUse::DevNull});
    if (!curl) {
        log_line("[Proxy] Failed to spawn curl for " + head.path + ": " + curl.error().message);
        ::close(sock);
        return;
    }
    const int pipe_fd = curl->out;
    // A larger pipe lets each splice move more at once; the default stays
    // when the kernel refuses.
    ::fcntl(pipe_fd, F_SETPIPE_SZ, static_cast<int>(kSpliceChunk));
    relay(pipe_fd, sock);
    ::close(pipe_fd);
    curl->child.kill();
    ::close(sock);
}

void listen_loop(ResolvedStream stream, std::shared_ptr<std::atomic<bool>> stop, int listener, std::uint16_t port) {
    while (!stop->load()) {
        const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn >= 0) {
            std::thread(serve_connection, stream, conn).detach();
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

ProxyHandle::ProxyHandle(std::shared_ptr<std::atomic<bool>> stop, std::thread listener, std::uint16_t port)
    : stop_(std::move(stop)), listener_(std::move(listener)), port_(port) {}

ProxyHandle& ProxyHandle::operator=(ProxyHandle&& other) noexcept {
    if (this != &other) {
        stop();
        stop_ = std::move(other.stop_);
        listener_ = std::move(other.listener_);
        port_ = other.port_;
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
    std::thread listener(listen_loop, stream, stop, *fd, port);
    return std::make_unique<ProxyHandle>(stop, std::move(listener), port);
}

std::optional<ActiveProxy::Reused> ActiveProxy::reuse(const std::string& video_id) {
    std::lock_guard lock(mutex_);
    if (!record_ || record_->video_id != video_id) return std::nullopt;
    return Reused{record_->port, record_->has_separate_audio};
}

void ActiveProxy::register_proxy(const std::string& video_id, std::unique_ptr<ProxyHandle> handle,
                                 bool has_separate_audio) {
    std::lock_guard lock(mutex_);
    record_.reset();
    const std::uint16_t port = handle ? handle->port() : 0;
    record_ = Record{video_id, std::move(handle), port, has_separate_audio};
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
