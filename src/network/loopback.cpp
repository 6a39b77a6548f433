#include "network/loopback.hpp"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "network/http_request.hpp"

namespace mirabel {

namespace {

constexpr std::size_t kHeadBuffer = 4096;
// The whole head must arrive within this, however slowly its bytes come.
constexpr auto kHeadDeadline = std::chrono::seconds(3);
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr int kBacklog = 128;

sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

}  // namespace

Result<UniqueFd> bind_loopback(std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return Error{errno_text()};
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in addr = loopback_address(port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), kBacklog) != 0) {
        return Error{errno_text()};
    }
    return fd;
}

std::uint16_t bound_port(int listener) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

void poke_loopback(std::uint16_t port) {
    const UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) return;
    const sockaddr_in addr = loopback_address(port);
    (void)::connect(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

HeadRead read_head(int sock) {
    HeadRead head;
    const auto deadline = std::chrono::steady_clock::now() + kHeadDeadline;
    char buf[kHeadBuffer];
    for (;;) {
        if (head_complete(head.bytes)) {
            head.end = HeadRead::End::Complete;
            return head;
        }
        if (head.bytes.size() >= kHeadBuffer) {
            head.end = HeadRead::End::Full;
            return head;
        }
        pollfd p{sock, POLLIN, 0};
        const int ready = ::poll(&p, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return head;
        const ssize_t n = ::recv(sock, buf, kHeadBuffer - head.bytes.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) head.end = HeadRead::End::ClientClosed;
        if (n <= 0) return head;
        head.bytes.append(buf, static_cast<std::size_t>(n));
    }
}

void close_gracefully(UniqueFd sock) {
    // In stages: our side shut (the client sees the end of the answer), then
    // everything the client sends dropped until it closes or the time is
    // up, and whatever is still queued dropped last. A close with unread
    // bytes would be a reset, which can take the end of the answer with it
    // before the client has read it.
    ::shutdown(sock.get(), SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + kLingerTime;
    char buf[16384];
    for (;;) {
        pollfd p{sock.get(), POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) break;
        const ssize_t n = ::recv(sock.get(), buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the client closed (or reset): nothing unread
    }
    while (::recv(sock.get(), buf, sizeof buf, MSG_DONTWAIT) > 0) {}
}

void close_with_reset(UniqueFd sock) {
    // What was relayed still reaches the client: the reset waits (a bounded
    // time) until the socket's send queue is empty, since a reset drops it.
    // A peer that has gone (hung up or reset) takes nothing more.
    const auto deadline = std::chrono::steady_clock::now() + kLingerTime;
    for (int queued = 0; ::ioctl(sock.get(), SIOCOUTQ, &queued) == 0 && queued > 0;) {
        pollfd p{sock.get(), 0, 0};
        if (::poll(&p, 1, 0) != 0 || std::chrono::steady_clock::now() >= deadline) break;
        ::poll(nullptr, 0, 5);
    }
    const linger reset{1, 0};
    ::setsockopt(sock.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

}  // namespace mirabel
