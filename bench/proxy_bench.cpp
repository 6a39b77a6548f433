// The proxy's relay against the same transfer made straight from the
// upstream, in one run: a 200 MB range through curl, and the time from a
// request to its first body byte. The upstream is a small sendfile server
// in this process, so that it is never the bottleneck.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/process.hpp"
#include "player/proxy.hpp"

namespace mirabel {
namespace {

constexpr std::uint64_t kSize = 200ull * 1024 * 1024;

class Upstream {
public:
    Upstream() {
        path_ = "/tmp/mirabel-bench-upstream.bin";
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        std::string block(1 << 20, 'm');
        for (std::uint64_t i = 0; i < kSize / block.size(); ++i) (void)!::write(fd, block.data(), block.size());
        ::close(fd);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 64);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        std::thread([this] { serve(); }).detach();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file"; }

private:
    void serve() {
        for (;;) {
            const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::thread([this, c] {
                char buf[4096];
                std::string head;
                while (head.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    head.append(buf, static_cast<std::size_t>(n));
                }
                const std::string answer =
                    "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) + "\r\nConnection: close\r\n\r\n";
                (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
                off_t off = 0;
                while (off < static_cast<off_t>(kSize)) {
                    if (::sendfile(c, fd, &off, kSize - static_cast<std::uint64_t>(off)) <= 0) break;
                }
                ::close(fd);
                ::close(c);
            }).detach();
        }
    }
    std::string path_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
};

Upstream& upstream() {
    static Upstream u;
    return u;
}

double cpu_seconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void fetch(const std::string& url) {
    (void)run_quiet({"curl", "-s", "-o", "/dev/null", "-r", "0-" + std::to_string(kSize - 1), url});
}

void BM_Transfer200MBDirect(benchmark::State& state) {
    const std::string url = upstream().url();
    const double children_before = cpu_seconds(RUSAGE_CHILDREN);
    for (auto _ : state) fetch(url);
    state.counters["client_cpu_ms"] = benchmark::Counter((cpu_seconds(RUSAGE_CHILDREN) - children_before) * 1000 /
                                                         static_cast<double>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Transfer200MBDirect)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes through the proxy: the client's curl asks the proxy, whose
// curl asks the upstream. "relay_cpu" is the proxy's own CPU time (this
// process: accept, head, splice), per transfer.
void BM_Transfer200MBThroughProxy(benchmark::State& state) {
    auto proxy = *start_proxy(ResolvedStream{upstream().url(), "", kSize, 0}, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(proxy->port()) + "/video";
    const double self_before = cpu_seconds(RUSAGE_SELF);
    const double children_before = cpu_seconds(RUSAGE_CHILDREN);
    for (auto _ : state) fetch(url);
    const double n = static_cast<double>(state.iterations());
    state.counters["relay_cpu_ms"] = benchmark::Counter((cpu_seconds(RUSAGE_SELF) - self_before) * 1000 / n);
    // The client's curl and the proxy's upstream curl together.
    state.counters["curls_cpu_ms"] = benchmark::Counter((cpu_seconds(RUSAGE_CHILDREN) - children_before) * 1000 / n);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Transfer200MBThroughProxy)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// From sending a request to the first body byte.
double first_byte_ms(std::uint16_t port, const std::string& path) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const auto t0 = std::chrono::steady_clock::now();
    ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const std::string req = "GET " + path + " HTTP/1.1\r\nRange: bytes=0-\r\n\r\n";
    (void)::send(s, req.data(), req.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[65536];
    while (got.find("\r\n\r\n") == std::string::npos || got.size() == got.find("\r\n\r\n") + 4) {
        const ssize_t n = ::recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    const auto t1 = std::chrono::steady_clock::now();
    ::close(s);
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_FirstByteThroughProxy(benchmark::State& state) {
    auto proxy = *start_proxy(ResolvedStream{upstream().url(), "", kSize, 0}, 0);
    for (auto _ : state) {
        state.SetIterationTime(first_byte_ms(proxy->port(), "/video") / 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the worker end its curl
    }
}
BENCHMARK(BM_FirstByteThroughProxy)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FirstByteDirect(benchmark::State& state) {
    const std::string url = upstream().url();
    const std::uint16_t port = static_cast<std::uint16_t>(std::stoi(url.substr(17, url.find('/', 17) - 17)));
    for (auto _ : state) state.SetIterationTime(first_byte_ms(port, "/file") / 1000);
}
BENCHMARK(BM_FirstByteDirect)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirabel
