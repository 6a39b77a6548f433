// The proxy's relay against the same transfer made straight from the
// upstream, in one run: a 200 MB range through curl, and the time from a
// request to its first body byte against the same curl's own; and a
// download of the same 200 MB into a file against one plain curl writing
// the same file. The upstream is a small sendfile server
// in this process, so that it is never the bottleneck.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/process.hpp"
#include "download/stream_download.hpp"
#include "player/proxy/proxy.hpp"
#include "youtube/curl.hpp"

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
                // "Range: bytes=a-b" is honoured (206); anything else gets it all.
                std::uint64_t first = 0, last = kSize - 1;
                const auto r = head.find("Range: bytes=");
                if (r != std::string::npos) {
                    unsigned long long a = 0, b = 0;
                    const int n = std::sscanf(head.c_str() + r + 13, "%llu-%llu", &a, &b);
                    if (n >= 1) first = a;
                    if (n == 2 && b < kSize) last = b;
                }
                const std::uint64_t count = last - first + 1;
                const std::string answer =
                    (r != std::string::npos
                         ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
                               std::to_string(last) + "/" + std::to_string(kSize) + "\r\n"
                         : std::string("HTTP/1.1 200 OK\r\n")) +
                    "Content-Length: " + std::to_string(count) + "\r\nConnection: close\r\n\r\n";
                (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
                off_t off = static_cast<off_t>(first);
                while (off <= static_cast<off_t>(last)) {
                    if (::sendfile(c, fd, &off, last + 1 - static_cast<std::uint64_t>(off)) <= 0) break;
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
    const double self_before = cpu_seconds(RUSAGE_SELF);
    const double children_before = cpu_seconds(RUSAGE_CHILDREN);
    for (auto _ : state) fetch(url);
    const double n = static_cast<double>(state.iterations());
    state.counters["client_cpu_ms"] = benchmark::Counter((cpu_seconds(RUSAGE_CHILDREN) - children_before) * 1000 / n);
    // The in-process upstream's sendfile alone: what the proxy's
    // relay_cpu_ms below also holds.
    state.counters["upstream_cpu_ms"] = benchmark::Counter((cpu_seconds(RUSAGE_SELF) - self_before) * 1000 / n);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Transfer200MBDirect)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes through the proxy: the client's curl asks the proxy, whose
// curl asks the upstream for one 10 MiB chunk after another on one
// connection. "relay_cpu" is this process's CPU time (the proxy's accept,
// heads and splices, and the in-process upstream's sendfile), per transfer.
void BM_Transfer200MBThroughProxy(benchmark::State& state) {
    auto proxy = *start_proxy(ResolvedStream{upstream().url(), "", kSize, 0}, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(proxy->port()) + "/video";
    const double self_before = cpu_seconds(RUSAGE_SELF);
    const double children_before = cpu_seconds(RUSAGE_CHILDREN);
    for (auto _ : state) fetch(url);
    const double n = static_cast<double>(state.iterations());
    const double relay_ms = (cpu_seconds(RUSAGE_SELF) - self_before) * 1000 / n;
    const double curls_ms = (cpu_seconds(RUSAGE_CHILDREN) - children_before) * 1000 / n;
    const double megabytes = static_cast<double>(kSize) / 1e6;
    state.counters["relay_cpu_ms"] = benchmark::Counter(relay_ms);
    // The client's curl and the proxy's upstream curl together.
    state.counters["curls_cpu_ms"] = benchmark::Counter(curls_ms);
    // What the handheld's battery pays for each relayed megabyte.
    state.counters["relay_cpu_ms_per_MB"] = benchmark::Counter(relay_ms / megabytes);
    state.counters["curls_cpu_ms_per_MB"] = benchmark::Counter(curls_ms / megabytes);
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

// From starting the proxy's own upstream curl, run straight against the
// upstream, to its first body byte on the pipe.
double first_byte_direct_ms(const std::string& url) {
    CurlArgs argv = {"curl"};
    const CurlArgs args = proxy_upstream_args(std::string("0-"), url);
    argv.insert(argv.end(), args.begin(), args.end());
    const auto t0 = std::chrono::steady_clock::now();
    auto curl = spawn(SpawnOptions{.argv = argv, .out = StreamUse::Pipe, .err = StreamUse::DevNull});
    if (!curl) return 0;
    char byte;
    (void)!::read(curl->out, &byte, 1);
    const auto t1 = std::chrono::steady_clock::now();
    ::close(curl->out);
    curl->child.kill();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// What the proxy adds to the first byte beyond its curl's own start: the
// same request through the proxy (a socket client, as ffmpeg) and straight
// from the upstream with the same curl, alternated in one run. The
// iteration time is the proxy's; the counters are medians.
void BM_FirstByteAddedByProxy(benchmark::State& state) {
    const std::string url = upstream().url();
    auto proxy = *start_proxy(ResolvedStream{url, "", kSize, 0}, 0);
    std::vector<double> direct, through;
    for (auto _ : state) {
        direct.push_back(first_byte_direct_ms(url));
        through.push_back(first_byte_ms(proxy->port(), "/video"));
        state.SetIterationTime(through.back() / 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the worker end its curl
    }
    state.counters["direct_curl_ms"] = median(direct);
    state.counters["through_proxy_ms"] = median(through);
    state.counters["added_ms"] = median(through) - median(direct);
}
BENCHMARK(BM_FirstByteAddedByProxy)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// A download's throughput against a single plain curl of the same bytes
// into the same kind of file, alternated in one run. The download asks
// 10 MiB pieces on one connection, curl appending them to the file, and
// syncs the file after each (what a power cut needs; the sync of one piece
// runs while the next arrives); the plain curl writes without syncing.
// "ratio" is the download's throughput over curl's (1 is as fast). On a
// disk (/tmp) the syncs reach the disk, and "ratio_synced" sets the
// download against the plain curl followed by one sync of its file (the
// same bytes on the disk); in memory (/dev/shm) the syncs cost nothing,
// which leaves the download's own path.
void BM_DownloadAgainstPlainCurl(benchmark::State& state, const char* folder) {
    const std::string url = upstream().url();
    const std::string direct_file = std::string(folder) + "/mirabel-bench-direct.bin";
    const std::string part_file = std::string(folder) + "/mirabel-bench-download.part";
    double direct_s = 0, synced_s = 0, download_s = 0;
    for (auto _ : state) {
        (void)std::remove(direct_file.c_str());
        (void)std::remove(part_file.c_str());
        const auto t0 = std::chrono::steady_clock::now();
        (void)run_quiet({"curl", "-s", "-o", direct_file, url});
        const auto t1 = std::chrono::steady_clock::now();
        const int fd = ::open(direct_file.c_str(), O_RDONLY | O_CLOEXEC);
        (void)::fdatasync(fd);
        ::close(fd);
        const auto t2 = std::chrono::steady_clock::now();
        const StreamDownload got = download_stream(
            url, kSize, part_file, 0, [](std::uint64_t) { return true; }, [](std::uint64_t) {});
        const auto t3 = std::chrono::steady_clock::now();
        if (got.end != StreamDownload::End::Complete) state.SkipWithError("the download did not complete");
        direct_s += std::chrono::duration<double>(t1 - t0).count();
        synced_s += std::chrono::duration<double>(t2 - t0).count();
        download_s += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t3 - t2).count());
    }
    const double megabytes = static_cast<double>(kSize) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["direct_MBps"] = megabytes / direct_s;
    state.counters["download_MBps"] = megabytes / download_s;
    state.counters["ratio"] = direct_s / download_s;
    state.counters["ratio_synced"] = synced_s / download_s;
    (void)std::remove(direct_file.c_str());
    (void)std::remove(part_file.c_str());
}
BENCHMARK_CAPTURE(BM_DownloadAgainstPlainCurl, disk, "/tmp")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DownloadAgainstPlainCurl, memory, "/dev/shm")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirabel
