// The proxy for real: sockets, the tests' upstream server and curl.
#include "player/proxy/proxy.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "base/spawner.hpp"
#include "player/proxy/active_proxy.hpp"
#include "player/proxy/http_dialect.hpp"
#include "player/proxy/upstream_plan.hpp"
#include "support/fake_machine.hpp"
#include "support/fixed_trust.hpp"
#include "support/http_server.hpp"
#include "support/tls_cases.hpp"
#include "test_util.hpp"
#include "youtube/curl.hpp"

namespace mirabel {
namespace {

using namespace std::chrono_literals;
using test::contains;

int connect_to(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Sends the request and reads until the proxy closes the connection.
std::string http_exchange(std::uint16_t port, const std::string& request) {
    const int s = connect_to(port);
    if (s < 0) return "<no connection>";
    (void)::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(s);
    return out;
}

std::string head_of(const std::string& response) { return response.substr(0, response.find("\r\n\r\n") + 4); }
std::string body_of(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }

// curl children of this process that are still there.
int curl_children() {
    int n = 0;
    const std::string me = std::to_string(spawner::parent_of_children());
    DIR* proc = ::opendir("/proc");
    while (dirent* e = ::readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string pid, comm, state, ppid;
        if (stat >> pid >> comm >> state >> ppid && comm == "(curl)" && ppid == me) ++n;
    }
    ::closedir(proc);
    return n;
}

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string data(5000, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + i * 7 % 26);
        dir_.write("media.bin", data);
        data_ = data;
        server_ = std::make_unique<test::LocalHttpServer>(Json{
            {"/media", {{"file", dir_.file("media.bin")}, {"ranges", true}}},
            {"/big", {{"fill", "x"}, {"size", 64 * 1024 * 1024}}},
            {"/stalled", {{"fill", "s"}, {"size", 1000}, {"stall", 30}, {"stall_after", 10}}},
        });
        ASSERT_TRUE(server_->ok());
    }
    std::unique_ptr<ProxyHandle> start(std::uint64_t video_length, std::string audio_url = "") {
        ResolvedStream s{server_->base() + "/media", std::move(audio_url), video_length, 0};
        auto handle = start_proxy(s, 0);
        EXPECT_TRUE(handle);
        return handle ? std::move(*handle) : nullptr;
    }
    test::TempDir dir_;
    std::string data_;
    std::unique_ptr<test::LocalHttpServer> server_;
};

TEST_F(ProxyTest, FullAndRangedRequestsAreRelayedWithTheirHeads) {
    auto proxy = start(5000);
    const auto port = proxy->port();

    const std::string full = http_exchange(port, "GET /video?x=1 HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(head_of(full),
              "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\n"
              "Content-Length: 5000\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(body_of(full), data_);

    const std::string open = http_exchange(port, "GET /videos HTTP/1.1\r\nRANGE: bytes=1000-\r\n\r\n");
    EXPECT_EQ(head_of(open),
              "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\n"
              "Content-Range: bytes 1000-4999/5000\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(body_of(open), data_.substr(1000));

    const std::string closed = http_exchange(port, "GET /video HTTP/1.1\r\nRange: bytes=100-199\r\n\r\n");
    EXPECT_NE(head_of(closed).find("Content-Range: bytes 100-199/5000\r\n"), std::string::npos);
    EXPECT_EQ(body_of(closed), data_.substr(100, 100));

    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0]["headers"].contains("Range"));
    EXPECT_EQ(requests[1]["headers"]["Range"], "bytes=1000-4999");
    EXPECT_EQ(requests[1]["headers"]["User-Agent"], "Mozilla/5.0");
    EXPECT_EQ(requests[2]["headers"]["Range"], "bytes=100-199");
}

TEST_F(ProxyTest, UnknownLengthHeadAndNotFound) {
    auto proxy = start(0);
    const auto port = proxy->port();
    EXPECT_EQ(head_of(http_exchange(port, "GET /video HTTP/1.1\r\nRange: bytes=0-\r\n\r\n")),
              "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\n"
              "Content-Range: bytes 0-/*\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(server_->requests().back()["headers"]["Range"], "bytes=0-");

    const std::size_t before = server_->requests().size();
    EXPECT_EQ(http_exchange(port, "HEAD /video HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n");
    testing::internal::CaptureStdout();
    const std::string not_found = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(http_exchange(port, "GET / HTTP/1.1\r\n\r\n"), not_found);
    EXPECT_EQ(http_exchange(port, "GET /audio HTTP/1.1\r\n\r\n"), not_found);  // muxed video: no audio stream
    EXPECT_EQ(http_exchange(port, std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15)),
              not_found);  // binary noise
    EXPECT_EQ(http_exchange(port, "GET " + std::string(3000, '/') + "\r\n\r\n"), not_found);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[Proxy] 404 for path: /\n"), std::string::npos);
    EXPECT_NE(log.find("[Proxy] 404 empty stream url for path: /audio\n"), std::string::npos);
    EXPECT_EQ(server_->requests().size(), before);  // no curl ran for any of these
}

TEST_F(ProxyTest, HeadsThatNeverEndAreServedWhenFullButNeverAfterTheTimeOut) {
    auto proxy = start(5000);
    const auto port = proxy->port();
    // 4096 bytes without a blank line: served at once.
    std::string long_head = "GET /video HTTP/1.1\r\nX: ";
    long_head += std::string(4096 - long_head.size(), 'a');
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(body_of(http_exchange(port, long_head)), data_);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2500ms);

    // A head that stops without its blank line is cut short: after 3 s it
    // gets a 408, never the body, and no curl runs for it.
    const auto before = server_->requests().size();
    EXPECT_EQ(http_exchange(port, "GET /video HTTP/1.1\r\nRange: bytes=4990-"), std::string(kTimeoutHead));
    EXPECT_EQ(server_->requests().size(), before);
    // Nothing at all: closed after 3 s without an answer.
    EXPECT_EQ(http_exchange(port, ""), "");
}

// A client that sends far more after its request head than a head holds,
// and reads its answer late (its receive window full, so the answer's end
// still waits on the proxy's side), still gets the whole answer: the proxy
// drains all it is sent before it closes, so its close never turns into a
// reset that drops the answer's unsent end.
TEST_F(ProxyTest, AClientThatSendsMoreAfterItsHeadAndReadsLateGetsTheWholeAnswer) {
    auto proxy = start(data_.size());
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 2048;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(proxy->port());
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Far more than the proxy's receive buffer: sending it all takes the
    // proxy's draining, which comes only once the answer is written.
    const std::string request = "GET /video HTTP/1.1\r\n\r\n" + std::string(8 * 1024 * 1024, 'x');
    std::thread sender([&] {
        for (std::size_t at = 0; at < request.size();) {
            const ssize_t n = ::send(s, request.data() + at, request.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    });
    sender.join();
    ::shutdown(s, SHUT_WR);
    std::string out;
    char buf[65536];
    ssize_t n = 0;
    while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << errno_text();  // an end, not a reset
    ::close(s);
    const std::string body = body_of(out);
    EXPECT_EQ(body.size(), data_.size());
    EXPECT_TRUE(body == data_);
}

TEST_F(ProxyTest, TakenPortGivesAnEphemeralOne) {
    const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
    const std::uint16_t taken = ntohs(a.sin_port);

    testing::internal::CaptureStdout();
    auto handle = start_proxy(ResolvedStream{server_->base() + "/media", "", 5000, 0}, taken);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(handle);
    EXPECT_NE((*handle)->port(), taken);
    EXPECT_NE(log.find("[Proxy] Port " + std::to_string(taken) + " unavailable ("), std::string::npos);
    EXPECT_EQ(log.find("Started HTTP streaming proxy"), std::string::npos);
    EXPECT_EQ(body_of(http_exchange((*handle)->port(), "GET /video HTTP/1.1\r\n\r\n")), data_);
    ::close(blocker);
}

TEST_F(ProxyTest, FiftyClientsAtOnce) {
    auto proxy = start(5000);
    std::vector<std::thread> clients;
    std::atomic<int> good{0};
    for (int i = 0; i < 50; ++i) {
        clients.emplace_back([&, i] {
            const std::string range = "bytes=" + std::to_string(i * 10) + "-";
            if (body_of(http_exchange(proxy->port(), "GET /video HTTP/1.1\r\nRange: " + range + "\r\n\r\n")) ==
                data_.substr(static_cast<std::size_t>(i) * 10)) {
                ++good;
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(good.load(), 50);
}

TEST_F(ProxyTest, ClientThatLeavesMidBodyLeavesNoCurlBehind) {
    ResolvedStream s{server_->base() + "/big", "", 64 * 1024 * 1024, 0};
    auto proxy = *start_proxy(s, 0);
    const int sock = connect_to(proxy->port());
    const std::string request = "GET /video HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(sock, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    char buf[65536];
    std::size_t got = 0;
    while (got < 1024 * 1024) {
        const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(curl_children(), 1);
    ::close(sock);
    for (int i = 0; i < 200 && curl_children() > 0; ++i) std::this_thread::sleep_for(25ms);
    EXPECT_EQ(curl_children(), 0);
}

// A head whose bytes come one at a time, slower than any per-read time-out,
// still has three seconds in all.
TEST_F(ProxyTest, TheHeadHasOneDeadlineHoweverSlowItsBytes) {
    auto proxy = start(5000);
    const int sock = connect_to(proxy->port());
    ASSERT_GE(sock, 0);
    const auto t0 = std::chrono::steady_clock::now();
    const std::string head = "GET /video HTTP/1.1\r\nX-Slow: ";
    (void)::send(sock, head.data(), head.size(), MSG_NOSIGNAL);
    std::thread dribble([sock] {
        for (int i = 0; i < 16; ++i) {
            std::this_thread::sleep_for(500ms);
            if (::send(sock, "a", 1, MSG_NOSIGNAL) != 1) return;
        }
    });
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::recv(sock, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    const auto took = std::chrono::steady_clock::now() - t0;
    ::shutdown(sock, SHUT_RDWR);
    dribble.join();
    ::close(sock);
    EXPECT_EQ(out, std::string(kTimeoutHead));
    EXPECT_LT(took, 6s);  // the dribble alone lasts 8 s
}

// Reads from the socket until `marker` has arrived: true, or the
// connection ended first: false.
bool read_until(int sock, const std::string& marker) {
    std::string got;
    char buf[4096];
    while (got.find(marker) == std::string::npos) {
        const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
        if (n <= 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// Connections beyond the bound are closed at once; the proxy serves again
// once the others are done. The 64 held connections are relays of a stalled
// upstream, each seen running before the next ones come.
TEST_F(ProxyTest, ConnectionsAreBounded) {
    ResolvedStream s{server_->base() + "/stalled", "", 1000, 0};
    auto proxy = *start_proxy(s, 0);
    testing::internal::CaptureStdout();
    const std::string request = "GET /video HTTP/1.1\r\n\r\n";
    std::vector<int> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(connect_to(proxy->port()));
        (void)::send(held.back(), request.data(), request.size(), MSG_NOSIGNAL);
    }
    for (int sock : held) ASSERT_TRUE(read_until(sock, "ssssssssss"));
    int refused = 0;
    for (int i = 0; i < 8; ++i) {
        const int sock = connect_to(proxy->port());
        ASSERT_GE(sock, 0);
        // A connection the proxy took in would wait on the stalled upstream
        // for ever: bound the wait so that shows as a failure, not a hang.
        const timeval bound{10, 0};
        (void)::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        char c;
        const ssize_t got = ::recv(sock, &c, 1, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ++refused;  // closed, no answer
        ::close(sock);
    }
    for (int sock : held) ::close(sock);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(refused, 8);
    EXPECT_NE(log.find("[Proxy] Too many connections; refused one\n"), std::string::npos);
    // The held relays end once their clients have gone; then the proxy
    // serves again.
    proxy->source()->replace(ResolvedStream{server_->base() + "/media", "", 5000, 0});
    for (int i = 0; i < 500 && curl_children() > 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(curl_children(), 0);
    EXPECT_EQ(body_of(http_exchange(proxy->port(), request)), data_);
}

// A client that leaves while the upstream sends nothing ends its relay and
// its curl at once.
TEST_F(ProxyTest, ClientThatLeavesAStalledRelayLeavesNoCurlBehind) {
    ResolvedStream s{server_->base() + "/stalled", "", 1000, 0};
    auto proxy = *start_proxy(s, 0);
    const int sock = connect_to(proxy->port());
    const std::string request = "GET /video HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(sock, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string got;
    char buf[4096];
    while (got.find("ssssssssss") == std::string::npos) {
        const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(curl_children(), 1);
    ::close(sock);
    // Gone is told from a half-close once the upstream has stayed quiet for
    // two seconds after the client's end.
    for (int i = 0; i < 500 && curl_children() > 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(curl_children(), 0);  // the upstream is still stalled for 30 s
}

// Reads the connection to its end: the bytes it brought.
std::size_t drain(int sock) {
    std::size_t got = 0;
    char buf[65536];
    for (ssize_t n; (n = ::recv(sock, buf, sizeof buf, 0)) > 0;) got += static_cast<std::size_t>(n);
    return got;
}

// Another local process that opens relays and reads nothing: each relay
// ends once its client has taken nothing for the bound, except while the
// player is paused (its pipeline reads nothing then), and the proxy's stop
// ends every relay, its curl and its worker however its client behaves.
TEST_F(ProxyTest, ClientsThatReadNothingAreEndedAfterTheBoundOutsideAPauseAndAtTheStop) {
    ResolvedStream s{server_->base() + "/big", "", 64 * 1024 * 1024, 0};
    auto proxy = *start_proxy(s, 0);
    const auto source = proxy->source();
    source->set_client_read_bound(1s);
    const std::string request = "GET /video HTTP/1.1\r\n\r\n";
    const auto wait_for = [](const auto& done) {
        for (int i = 0; i < 1500 && !done(); ++i) std::this_thread::sleep_for(20ms);
        return done();
    };
    testing::internal::CaptureStdout();
    const int idle = connect_to(proxy->port());
    (void)::send(idle, request.data(), request.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(wait_for([] { return curl_children() == 1; }));
    EXPECT_TRUE(wait_for([] { return curl_children() == 0; }));
    EXPECT_LT(drain(idle), 64u * 1024 * 1024);  // cut: the relay ended
    ::close(idle);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[Proxy] Client took nothing for 1 s; ending the relay\n"),
              std::string::npos);
    // Paused: the relay waits past the bound and brings the whole body once
    // the client reads again.
    source->set_paused(true);
    const int paused = connect_to(proxy->port());
    (void)::send(paused, request.data(), request.size(), MSG_NOSIGNAL);
    const std::uint64_t before = source->paused_waits().load();
    ASSERT_TRUE(wait_for([&] { return source->paused_waits().load() >= before + 4; }));  // two seconds of slices
    EXPECT_EQ(curl_children(), 1);
    source->set_paused(false);
    EXPECT_EQ(drain(paused),
              64u * 1024 * 1024 + head_of(http_exchange(proxy->port(), "HEAD /video HTTP/1.1\r\n\r\n")).size());
    ::close(paused);
    // The stop: eight clients that read nothing, in a pause that would keep
    // them for ever.
    source->set_paused(true);
    std::vector<int> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(connect_to(proxy->port()));
        (void)::send(held.back(), request.data(), request.size(), MSG_NOSIGNAL);
    }
    ASSERT_TRUE(wait_for([] { return curl_children() == 8; }));
    proxy->stop();
    EXPECT_TRUE(wait_for([] { return curl_children() == 0; }));
    for (int sock : held) {
        EXPECT_LT(drain(sock), 64u * 1024 * 1024);
        ::close(sock);
    }
    EXPECT_TRUE(wait_for([&] { return source.use_count() == 2; }));  // the handle's and this test's: no worker left
}

// A head longer than the buffer: the rest is read and dropped before the
// connection closes, so the close is no reset and the body arrives whole.
TEST_F(ProxyTest, OverlongHeadStillGetsTheWholeBody) {
    auto proxy = start(5000);
    std::string head = "GET /video HTTP/1.1\r\nX-Long: " + std::string(6000, 'a') + "\r\n\r\n";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(body_of(http_exchange(proxy->port(), head)), data_) << i;
}

TEST_F(ProxyTest, StopIsIdempotentAndRefusesNewConnections) {
    auto proxy = start(5000);
    const auto port = proxy->port();
    testing::internal::CaptureStdout();
    proxy->stop();
    proxy->stop();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[Proxy] Listener terminated on port " + std::to_string(port) + "\n"), std::string::npos);
    EXPECT_EQ(connect_to(port), -1);
}

// Bytes that differ from their neighbours' at every offset, so that a piece
// relayed twice or out of order shows.
std::string counting_bytes(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; i += 4) {
        const auto word = static_cast<std::uint32_t>(i / 4);
        for (std::size_t b = 0; b < 4 && i + b < n; ++b) out[i + b] = static_cast<char>(word >> (8 * b));
    }
    return out;
}

std::vector<std::string> ranges_asked(const test::LocalHttpServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r["headers"].value("Range", "none"));
    return out;
}

TEST(ProxyUpstream, LongAnswersComeInChunksAsOneBody) {
    test::TempDir dir;
    const std::size_t size = 25u << 20;
    const std::string data = counting_bytes(size);
    dir.write("big.bin", data);
    test::LocalHttpServer server(Json{{"/big", {{"file", dir.file("big.bin")}, {"ranges", true}}}});
    ASSERT_TRUE(server.ok());
    auto proxy = start_proxy(ResolvedStream{server.base() + "/big", "", size, 0}, 0);
    ASSERT_TRUE(proxy);
    const auto port = (*proxy)->port();

    const std::string whole = http_exchange(port, "GET /video HTTP/1.1\r\n\r\n");
    EXPECT_NE(head_of(whole).find("Content-Length: 26214400\r\n"), std::string::npos);
    EXPECT_TRUE(body_of(whole) == data) << body_of(whole).size();
    EXPECT_EQ(ranges_asked(server),
              (std::vector<std::string>{"bytes=0-10485759", "bytes=10485760-20971519", "bytes=20971520-26214399"}));

    const std::string tail = http_exchange(port, "GET /video HTTP/1.1\r\nRange: bytes=5000000-\r\n\r\n");
    EXPECT_TRUE(body_of(tail) == data.substr(5000000)) << body_of(tail).size();
    const auto asked = ranges_asked(server);
    EXPECT_EQ(
        std::vector<std::string>(asked.begin() + 3, asked.end()),
        (std::vector<std::string>{"bytes=5000000-15485759", "bytes=15485760-25971519", "bytes=25971520-26214399"}));
}

// The second chunk of one curl's batch is refused: the client has exactly
// the first chunk and a reset, the refusal is kept and the cut counted.
TEST(ProxyUpstream, ARefusedChunkEndsTheRelayAfterTheChunksBeforeIt) {
    test::TempDir dir;
    const std::size_t size = 25u << 20;
    const std::string data = counting_bytes(size);
    dir.write("big.bin", data);
    const Json media = {{"file", dir.file("big.bin")}, {"ranges", true}};
    test::LocalHttpServer server(Json{{"/big", Json::array({media, {{"status", 403}, {"body", "expired"}}})}});
    ASSERT_TRUE(server.ok());
    auto proxy = start_proxy(ResolvedStream{server.base() + "/big", "", size, 0}, 0);
    ASSERT_TRUE(proxy);
    testing::internal::CaptureStdout();
    const std::string got = http_exchange((*proxy)->port(), "GET /video HTTP/1.1\r\n\r\n");
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(body_of(got) == data.substr(0, kUpstreamChunk)) << body_of(got).size();
    EXPECT_EQ(ranges_asked(server), (std::vector<std::string>{"bytes=0-10485759", "bytes=10485760-20971519"}));
    EXPECT_EQ((*proxy)->source()->refusal(), (UpstreamRefusal{403, "/video", kUpstreamChunk}));
    EXPECT_EQ((*proxy)->source()->cuts(), 1u);
}

TEST(ProxyUpstream, ARequestThatStopsIsAskedAgainOnceFromWhereItStopped) {
    test::TempDir dir;
    const std::string data = counting_bytes(5000);
    dir.write("media.bin", data);
    const Json media = {{"file", dir.file("media.bin")}, {"ranges", true}};
    Json cut_once = media, cut_at_1000 = media, cut_at_500 = media;
    cut_once["cut_after"] = 3000;
    cut_at_1000["cut_after"] = 1000;
    cut_at_500["cut_after"] = 500;
    test::LocalHttpServer server(
        Json{{"/once", Json::array({cut_once, media})}, {"/twice", Json::array({cut_at_1000, cut_at_500, media})}});
    ASSERT_TRUE(server.ok());

    auto once = start_proxy(ResolvedStream{server.base() + "/once", "", 5000, 0}, 0);
    ASSERT_TRUE(once);
    testing::internal::CaptureStdout();
    const std::string healed = http_exchange((*once)->port(), "GET /video HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(body_of(healed) == data) << body_of(healed).size();
    EXPECT_EQ(ranges_asked(server), (std::vector<std::string>{"none", "bytes=3000-4999"}));

    // A second stop in the same stretch ends the relay: the client sees a
    // short body and a closed connection.
    auto twice = start_proxy(ResolvedStream{server.base() + "/twice", "", 5000, 0}, 0);
    ASSERT_TRUE(twice);
    const std::string cut = http_exchange((*twice)->port(), "GET /video HTTP/1.1\r\nRange: bytes=100-\r\n\r\n");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(body_of(cut) == data.substr(100, 1500)) << body_of(cut).size();
    const auto asked = ranges_asked(server);
    EXPECT_EQ(std::vector<std::string>(asked.begin() + 2, asked.end()),
              (std::vector<std::string>{"bytes=100-4999", "bytes=1100-4999"}));
    EXPECT_NE(log.find("[Proxy] Upstream stopped at byte 3000 of /video; asking again from there\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[Proxy] Upstream stopped again at byte 1600 of /video; ending the relay\n"), std::string::npos)
        << log;
}

// An address the upstream refuses: nothing of its error page reaches the
// client, the refusal is kept for the player, and new addresses on the same
// port start a clean generation.
TEST(ProxyUpstream, RefusalsAreKeptAndNeverRelayed) {
    test::TempDir dir;
    const std::string data = counting_bytes(5000);
    dir.write("media.bin", data);
    Json expiring = {{"file", dir.file("media.bin")}, {"ranges", true}, {"cut_after", 2000}};
    test::LocalHttpServer server(Json{
        {"/old", Json::array({expiring, {{"status", 403}, {"body", "<html>Forbidden</html>"}}})},
        {"/new", {{"file", dir.file("media.bin")}, {"ranges", true}}},
    });
    ASSERT_TRUE(server.ok());
    auto proxy = start_proxy(ResolvedStream{server.base() + "/old", "", 5000, 0}, 0);
    ASSERT_TRUE(proxy);
    const auto port = (*proxy)->port();
    const auto& source = (*proxy)->source();

    testing::internal::CaptureStdout();
    const std::string refused = http_exchange(port, "GET /video HTTP/1.1\r\nRange: bytes=0-\r\n\r\n");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(body_of(refused) == data.substr(0, 2000)) << body_of(refused).size();
    EXPECT_EQ(source->refusal(), (UpstreamRefusal{403, "/video", 2000}));
    EXPECT_NE(log.find("[Proxy] Upstream refused /video with HTTP 403; ending the relay\n"), std::string::npos) << log;

    const auto old_generation = source->snapshot().generation;
    source->replace(ResolvedStream{server.base() + "/new", "", 5000, 0});
    EXPECT_FALSE(source->refusal());
    source->record_refusal(old_generation, UpstreamRefusal{403, "/video"});  // a late worker of the old addresses
    EXPECT_FALSE(source->refusal());
    EXPECT_TRUE(body_of(http_exchange(port, "GET /video HTTP/1.1\r\n\r\n")) == data);
    EXPECT_FALSE(source->refusal());
}

// The same bytes for every range whether the upstream honours Range or
// answers every request with the whole stream (as RFC 9110 allows).
TEST(ProxyUpstream, AnUpstreamThatIgnoresRangesGivesTheSameBytes) {
    test::TempDir dir;
    const std::size_t size = 25u << 20;
    const std::string data = counting_bytes(size);
    dir.write("big.bin", data);
    test::LocalHttpServer server(Json{{"/honours", {{"file", dir.file("big.bin")}, {"ranges", true}}},
                                      {"/ignores", {{"file", dir.file("big.bin")}}}});
    ASSERT_TRUE(server.ok());
    const std::pair<std::string, std::string> cases[] = {
        {"", data},
        {"bytes=0-", data},
        {"bytes=15000000-", data.substr(15000000)},
        {"bytes=10485000-10486000", data.substr(10485000, 1001)},
        {"bytes=20000000-20000099", data.substr(20000000, 100)},
        {"bytes=-1000", data.substr(size - 1000)},
    };
    for (const char* upstream : {"/honours", "/ignores"}) {
        auto proxy = start_proxy(ResolvedStream{server.base() + upstream, "", size, 0}, 0);
        ASSERT_TRUE(proxy);
        for (const auto& [range, want] : cases) {
            const std::string head = range.empty() ? "" : "Range: " + range + "\r\n";
            const std::string got = body_of(http_exchange((*proxy)->port(), "GET /video HTTP/1.1\r\n" + head + "\r\n"));
            EXPECT_TRUE(got == want) << upstream << " " << range << ": " << got.size() << " bytes";
        }
    }
}

// Ranges as a real client sends them, answered as RFC 9110 says.
TEST(ProxyUpstream, RangesAnsweredToCurl) {
    test::TempDir dir;
    const std::string data = counting_bytes(5000);
    dir.write("media.bin", data);
    test::LocalHttpServer server(Json{{"/media", {{"file", dir.file("media.bin")}, {"ranges", true}}}});
    ASSERT_TRUE(server.ok());
    auto proxy = start_proxy(ResolvedStream{server.base() + "/media", "", 5000, 0}, 0);
    ASSERT_TRUE(proxy);
    struct Case {
        const char* range;
        const char* status;
        const char* content_range;  // "" when none
        std::string body;
    };
    const Case cases[] = {
        {"bytes=100-199", "206", "bytes 100-199/5000", data.substr(100, 100)},
        {"bytes=4000-", "206", "bytes 4000-4999/5000", data.substr(4000)},
        {"bytes=-500", "206", "bytes 4500-4999/5000", data.substr(4500)},
        {"bytes=4990-9999", "206", "bytes 4990-4999/5000", data.substr(4990)},
        {"bytes=5000-", "416", "bytes */5000", ""},
        {"bytes=-0", "416", "bytes */5000", ""},
        {"bytes=9-8", "200", "", data},
        {"bytes=0-1,5-6", "200", "", data},
        {"items=0-1", "200", "", data},
        {"", "200", "", data},
    };
    for (const auto& c : cases) {
        const auto out = real_machine().capture({"curl", "-s", "-D", "-", "-H", std::string("Range: ") + c.range,
                                                 "http://127.0.0.1:" + std::to_string((*proxy)->port()) + "/video"},
                                                1 << 20);
        ASSERT_TRUE(out);
        const std::string head = head_of(out->out);
        EXPECT_EQ(head.substr(9, 3), c.status) << c.range;
        const auto at = head.find("Content-Range: ");
        const std::string content_range =
            at == std::string::npos ? "" : head.substr(at + 15, head.find("\r\n", at) - at - 15);
        EXPECT_EQ(content_range, c.content_range) << c.range;
        EXPECT_TRUE(body_of(out->out) == c.body) << c.range << ": " << body_of(out->out).size();
    }
}

// A client that ends its sending side after a whole head still gets the
// body; a body of unknown length that stops short ends with a reset.
TEST(ProxyUpstream, HalfClosedClientsGetTheBodyAndCutBodiesReset) {
    test::TempDir dir;
    const std::string data = counting_bytes(5000);
    dir.write("media.bin", data);
    test::LocalHttpServer server(Json{{"/media", {{"file", dir.file("media.bin")}, {"ranges", true}}},
                                      {"/cut", {{"file", dir.file("media.bin")}, {"cut_after", 1000}}}});
    ASSERT_TRUE(server.ok());
    auto proxy = start_proxy(ResolvedStream{server.base() + "/media", server.base() + "/cut", 5000, 0}, 0);
    ASSERT_TRUE(proxy);
    auto exchange = [&](const std::string& request, bool half_close, int& error) {
        const int s = connect_to((*proxy)->port());
        (void)::send(s, request.data(), request.size(), MSG_NOSIGNAL);
        if (half_close) ::shutdown(s, SHUT_WR);
        std::string out;
        char buf[65536];
        ssize_t n;
        while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
        error = n < 0 ? errno : 0;
        ::close(s);
        return out;
    };
    int error = 0;
    EXPECT_TRUE(body_of(exchange("GET /video HTTP/1.1\r\n\r\n", true, error)) == data);
    EXPECT_EQ(error, 0);
    const std::string cut = exchange("GET /audio HTTP/1.1\r\n\r\n", false, error);
    EXPECT_TRUE(body_of(cut) == data.substr(0, 1000)) << body_of(cut).size();
    EXPECT_EQ(error, ECONNRESET);
    EXPECT_GE((*proxy)->source()->cuts(), 1u);
}

// The refusal kept is the one that tells the player most: an address
// refusal over a passing server error, and never a 416 the proxy caused.
TEST(ProxyUpstream, TheMostTellingRefusalIsKept) {
    using R = UpstreamRefusal;
    const std::vector<std::vector<R>> orders = {
        {{503, "/video"}, {403, "/video"}},
        {{403, "/video"}, {503, "/audio"}},
        {{416, "/video"}, {403, "/video"}, {500, "/audio"}},
    };
    for (const auto& order : orders) {
        StreamSource source(ResolvedStream{});
        for (const auto& r : order) source.record_refusal(0, r);
        EXPECT_EQ(source.refusal(), (R{403, "/video"})) << order.front().status;
    }
    StreamSource source(ResolvedStream{});
    source.record_refusal(0, R{416, "/video"});
    EXPECT_FALSE(source.refusal());
    source.record_refusal(0, R{503, "/video"});
    EXPECT_EQ(source.refusal(), (R{503, "/video"}));
}

TEST(ActiveProxySlot, ReuseRegisterAndRelease) {
    test::FakeMachine sys;
    ActiveProxy slot;
    EXPECT_FALSE(slot.reuse("a"));
    auto first = start_proxy(ResolvedStream{"http://127.0.0.1:1/v", "http://127.0.0.1:1/a", 0, 0}, 0);
    ASSERT_TRUE(first);
    const auto first_port = (*first)->port();
    slot.register_proxy("a", std::move(*first));
    ASSERT_TRUE(slot.reuse("a"));
    EXPECT_EQ(slot.reuse("a")->port, first_port);
    EXPECT_TRUE(slot.separate_audio("a"));  // as its addresses say
    EXPECT_FALSE(slot.reuse("A"));          // byte for byte

    auto second = start_proxy(ResolvedStream{"http://127.0.0.1:1/v", "", 0, 0}, 0);
    slot.register_proxy("b", std::move(*second));
    EXPECT_EQ(connect_to(first_port), -1);  // the earlier proxy was stopped
    EXPECT_FALSE(slot.reuse("a"));
    EXPECT_FALSE(slot.separate_audio("a"));  // none kept
    EXPECT_FALSE(slot.separate_audio("b"));

    // Renewal: the same port, new addresses, their own age.
    EXPECT_FALSE(slot.renew("a", ResolvedStream{"http://127.0.0.1:1/w", "x", 0, 0}, std::chrono::hours(2)));
    EXPECT_TRUE(
        slot.renew("b", ResolvedStream{"http://127.0.0.1:1/w", "http://127.0.0.1:1/a", 0, 0}, std::chrono::hours(2)));
    EXPECT_TRUE(slot.separate_audio("b"));
    EXPECT_EQ(slot.resolved_at("b"), std::chrono::hours(2));
    EXPECT_FALSE(slot.resolved_at("a"));

    slot.release();
    EXPECT_TRUE(slot.empty());
    slot.release();                     // empty: nothing to do
    EXPECT_TRUE(sys.commands.empty());  // nothing is signalled by name
}

// The relays' curl runs through the runner the proxy was started with: its
// command line is the one the proxy builds, its output is what is relayed,
// its refusal is kept for the player, and a curl that cannot start ends the
// relay short.
TEST(ProxyRunner, RelaysRunCurlThroughTheGivenRunner) {
    const std::string body(100, 'r');
    test::FakeMachine machine;
    machine.readings = {
        {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-199/5000\r\n\r\n" + body, 0},
        {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", 22},
    };
    const std::string upstream = "https://media.example/v?id=1";
    auto proxy = *start_proxy(ResolvedStream{upstream, "", 5000, 0}, 0, machine);
    const auto ask = [&](const char* range) {
        return http_exchange(proxy->port(), std::string("GET /video HTTP/1.1\r\nRange: bytes=") + range + "\r\n\r\n");
    };

    const std::string served = ask("100-199");
    EXPECT_EQ(head_of(served), partial_head("video/mp4", "100-199", 5000));
    EXPECT_EQ(body_of(served), body);
    CurlArgs words = {"curl"};
    for (const auto& w : proxy_upstream_args("100-199", upstream, std::nullopt)) words.push_back(w);
    ASSERT_EQ(machine.reading_commands().size(), 1u);
    EXPECT_EQ(machine.reading_commands()[0], test::FakeMachine::join(words));
    EXPECT_FALSE(proxy->source()->refusal());

    EXPECT_EQ(body_of(ask("0-99")), "");
    EXPECT_EQ(proxy->source()->refusal(), (UpstreamRefusal{403, "/video"}));
    EXPECT_EQ(body_of(ask("0-99")), "");  // no script left: curl cannot start
    EXPECT_EQ(machine.reading_commands().size(), 3u);
    EXPECT_EQ(proxy->source()->cuts(), 2u);
}

// The proxy asks only the service's own hosts, over https, and never itself:
// an address from a hostile answer naming the loopback, a metadata or a
// private address, plain http or the proxy's own port is not relayed, and
// no curl runs for it.
TEST(ProxyUpstreams, OnlyTheServicesHostsAndNeverTheProxyItself) {
    const int free_port = test::refused_port();
    ASSERT_GT(free_port, 0);
    const std::string itself = "http://127.0.0.1:" + std::to_string(free_port) + "/video";
    for (const std::string& upstream :
         {std::string("https://127.0.0.1:9999/v"), std::string("https://169.254.169.254/latest/meta-data"),
          std::string("https://192.168.1.1/"), std::string("http://rr1---sn-x.googlevideo.com/v"),
          std::string("https://rr1---sn-x.googlevideo.com@127.0.0.1/v"), itself}) {
        // The service's media hosts; for the proxy's own address, the
        // loopback too, as the tests' plain host.
        const std::vector<std::string> plain =
            upstream == itself ? std::vector<std::string>{"127.0.0.1"} : std::vector<std::string>{};
        std::vector<std::string> hosts = {"*.googlevideo.com"};
        hosts.insert(hosts.end(), plain.begin(), plain.end());
        const test::FixedTrust trust({"", hosts, plain});
        test::FakeMachine machine;
        auto proxy = start_proxy(ResolvedStream{upstream, "", 5000, 0}, static_cast<std::uint16_t>(free_port), machine);
        ASSERT_TRUE(proxy) << upstream;
        if (upstream == itself && (*proxy)->port() != free_port) continue;  // the port was taken meanwhile
        testing::internal::CaptureStdout();
        const std::string served = http_exchange((*proxy)->port(), "GET /video HTTP/1.1\r\nRange: bytes=0-9\r\n\r\n");
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(served.rfind("HTTP/1.1 404", 0), 0u) << upstream << ": " << served;
        EXPECT_TRUE(machine.commands.empty()) << upstream;
    }
}

// A relay's upstream over https: only the right certificate is relayed;
// each wrong one ends the relay unanswered, its reason noted for the screen
// (the relays' curl says its failure on a pipe of its own).
TEST(ProxyUpstreams, AWrongCertificateEndsTheRelayWithItsReason) {
    const test::TestCertificates certs;
    ASSERT_TRUE(certs.ok());
    const test::FixedTrust trust({certs.authority(), {"127.0.0.1"}, {}});
    for (const auto& c : test::tls_cases()) {
        test::LocalHttpServer server(Json{{"*", {{"fill", "m"}, {"size", 5000}, {"ranges", true}}}},
                                     certs.pair(c.cert));
        ASSERT_TRUE(server.ok()) << c.cert;
        auto proxy = start_proxy(ResolvedStream{server.base() + "/v", "", 5000, 0}, 0);
        ASSERT_TRUE(proxy);
        (void)take_secure_failure();
        testing::internal::CaptureStdout();
        const std::string served = http_exchange((*proxy)->port(), "GET /video HTTP/1.1\r\n\r\n");
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(body_of(served), c.reason ? "" : std::string(5000, 'm')) << c.cert;
        EXPECT_EQ(take_secure_failure(), c.reason) << c.cert;
        if (c.reason) {
            EXPECT_NE(log.find("[Proxy] Upstream of /video refused: " + *c.reason + "\n"), std::string::npos) << log;
        }
    }
}

// A relay's upstream that redirects: curl follows nothing itself; the proxy
// asks the new address once it is the service's (relative ones read against
// the address asked), and never one off the list, another protocol, or past
// five redirects.
TEST(ProxyUpstreams, ARedirectIsAskedOnlyOnceItsAddressIsTheServices) {
    test::LocalHttpServer elsewhere(Json{{"*", {{"fill", "e"}, {"size", 100}}}});
    ASSERT_TRUE(elsewhere.ok());
    const std::string other = "http://localhost:" + elsewhere.base().substr(elsewhere.base().rfind(':') + 1);
    test::LocalHttpServer server(Json{{"/media", {{"fill", "m"}, {"size", 100}, {"ranges", true}}},
                                      {"/a/hop", {{"status", 302}, {"location", "../media"}}},
                                      {"/off", {{"status", 302}, {"location", other + "/x"}}},
                                      {"/ftp", {{"status", 302}, {"location", "ftp://127.0.0.1:21/x"}}},
                                      {"/loop", {{"status", 302}, {"location", "/loop"}}}});
    ASSERT_TRUE(server.ok());
    const test::FixedTrust trust({"", {"127.0.0.1"}, {"127.0.0.1"}});
    const struct {
        const char* path;
        bool relayed;
        std::size_t asked;
    } cases[] = {{"/a/hop", true, 2}, {"/off", false, 1}, {"/ftp", false, 1}, {"/loop", false, 6}};
    std::size_t before = 0;
    for (const auto& c : cases) {
        auto proxy = start_proxy(ResolvedStream{server.base() + c.path, "", 100, 0}, 0);
        ASSERT_TRUE(proxy);
        testing::internal::CaptureStdout();
        const std::string served = http_exchange((*proxy)->port(), "GET /video HTTP/1.1\r\n\r\n");
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(body_of(served), c.relayed ? std::string(100, 'm') : "") << c.path;
        EXPECT_EQ(server.requests().size() - before, c.asked) << c.path << log;
        before = server.requests().size();
        if (!c.relayed) {
            EXPECT_TRUE(contains(log, "[Proxy] Redirect of /video not followed: ")) << log;
        }
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

}  // namespace
}  // namespace mirabel
