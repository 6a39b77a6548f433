#include "youtube/trust.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "support/fixed_trust.hpp"
#include "support/http_server.hpp"
#include "youtube/curl.hpp"

namespace mirabel {
namespace {

TEST(ServiceAddresses, OnlyHttpsOfTheServicesOwnHostsIsAsked) {
    const ConnectionTrust built_in{"", built_in_service_hosts(), {}};
    const std::pair<const char*, bool> cases[] = {
        {"https://www.youtube.com/youtubei/v1/player", true},
        {"https://rr3---sn-8qj-i5oed.googlevideo.com/videoplayback?x=1", true},
        {"https://RR3---SN-X.GoogleVideo.com:443/v", true},
        {"https://i.ytimg.com/vi/abc/mqdefault.jpg", true},
        {"https://manifest.googlevideo.com/api/manifest/hls_variant/x", true},
        {"http://www.youtube.com/x", false},  // plain http
        {"ftp://www.youtube.com/x", false},
        {"https://googlevideo.com/x", false},  // "*." needs a name before it
        {"https://evilgooglevideo.com/x", false},
        {"https://googlevideo.com.evil.example/x", false},
        {"https://www.youtube.com@127.0.0.1/x", false},  // user information
        {"https://www.youtube.com:pass@evil/x", false},
        {"https://evil.example/www.youtube.com", false},
        {"https://127.0.0.1:9999/seg.ts", false},
        {"https://169.254.169.254/latest/meta-data", false},
        {"https://192.168.1.1/", false},
        {"https://[::1]/x", false},
        {"https://www.youtube.com:99999/x", false},
        {"https://www.youtube.com\\@evil/x", false},
        {"https:///x", false},
        {"", false},
        {"-o/etc/passwd", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(is_service_url(url, built_in), ok) << url;
    EXPECT_EQ(url_host("https://A.Example:8080/p?q#f"), "a.example");
    EXPECT_EQ(url_host("http://h?x=@y"), "h");
}

// The tests' own host list adds to the built-in one; "http://" marks a
// host that may also be asked in plain http, and only such a host.
TEST(ServiceAddresses, TheEnvironmentsHostsAddToTheBuiltInOnes) {
    const auto never = [](const std::string&) { return false; };
    const ConnectionTrust t = trust_from(nullptr, " http://127.0.0.1 , cdn.example,,", "/app", never);
    EXPECT_TRUE(is_service_url("http://127.0.0.1:8080/x", t));
    EXPECT_TRUE(is_service_url("https://127.0.0.1:8080/x", t));
    EXPECT_TRUE(is_service_url("https://cdn.example/x", t));
    EXPECT_FALSE(is_service_url("http://cdn.example/x", t));
    EXPECT_TRUE(is_service_url("https://www.youtube.com/x", t));
    EXPECT_FALSE(is_service_url("http://www.youtube.com/x", t));
    EXPECT_FALSE(is_service_url("http://localhost/x", t));
    EXPECT_EQ(protocol_limit(t), "=http,https");
    EXPECT_EQ(protocol_limit(trust_from(nullptr, nullptr, "/app", never)), "=https");
    EXPECT_TRUE(is_url_on_host("https://apps.example/p.zip", "apps.example", t));
    EXPECT_FALSE(is_url_on_host("https://other.example/p.zip", "apps.example", t));
    EXPECT_FALSE(is_url_on_host("http://apps.example/p.zip", "apps.example", t));
}

// CURL_CA_BUNDLE first, then the package's bundle, then the firmware's.
TEST(ServiceAddresses, TheBundleOfTheEnvironmentThePackageOrTheFirmware) {
    std::set<std::string> files;
    const auto exists = [&](const std::string& path) { return files.contains(path); };
    EXPECT_EQ(trust_from(nullptr, nullptr, "/app", exists).ca_bundle, "");
    files.insert("/etc/ssl/certs/ca-certificates.crt");
    EXPECT_EQ(trust_from(nullptr, nullptr, "/app", exists).ca_bundle, "/etc/ssl/certs/ca-certificates.crt");
    files.insert("/app/certs/ca-bundle.pem");
    EXPECT_EQ(trust_from("", nullptr, "/app", exists).ca_bundle, "/app/certs/ca-bundle.pem");
    EXPECT_EQ(trust_from("/t/ca.pem", nullptr, "/app", exists).ca_bundle, "/t/ca.pem");
}

TEST(SecureFailure, TheReasonFromCurlsStatusAndLine) {
    const struct {
        int status;
        const char* err;
        std::optional<std::string> reason;
    } cases[] = {
        {60, "curl: (60) SSL certificate problem: unable to get local issuer certificate",
         "the certificate could not be verified"},
        {60, "curl: (60) SSL certificate problem: self-signed certificate in certificate chain",
         "the certificate could not be verified"},
        {60, "curl: (60) SSL certificate problem: certificate has expired", "the certificate has expired"},
        {60, "curl: (60) SSL certificate problem: certificate is not yet valid",
         "the handheld's clock is wrong (2020-01-01)"},
        {60, "curl: (60) SSL: no alternative certificate subject name matches target host name '127.0.0.1'",
         "the certificate is for another host"},
        {35, "curl: (35) error:0A000410:SSL routines::sslv3 alert handshake failure",
         "the certificate could not be verified"},
        {7, "curl: (7) Failed to connect", std::nullopt},
        {22, "curl: (22) The requested URL returned error: 404", std::nullopt},
        {0, "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(secure_failure_reason(c.status, c.err, "2020-01-01"), c.reason) << c.err;
    EXPECT_EQ(secure_failure_message("the certificate has expired"),
              "Could not reach YouTube securely: the certificate has expired");
}

TEST(SecureFailure, AClockBeforeTheBuildIsSaidOnce) {
    EXPECT_EQ(clock_behind_notice("2020-01-01", "2027-01-03"),
              "The handheld's clock is wrong (2020-01-01): connect to a network with time, or secure connections fail");
    EXPECT_EQ(clock_behind_notice("2027-01-03", "2027-01-03"), std::nullopt);
    EXPECT_EQ(clock_behind_notice("2031-05-01", "2027-01-03"), std::nullopt);
    EXPECT_EQ(build_date().size(), 10u);
    EXPECT_LE(build_date(), today_utc());
}

// Every request kind against the tests' own https server: only the
// certificate of the trusted authority, valid now and for the host asked,
// is answered; each other one fails with its reason, noted for the screen.
TEST(SecureFailure, EachRequestKindRefusesAWrongCertificateWithItsReason) {
    test::TempDir certs;
    const auto made = run_quiet({"python3", MIRABEL_SOURCE_DIR "/tests/support/make_certs.py", certs.path()});
    ASSERT_TRUE(made && *made == 0);
    const test::FixedTrust trust({certs.file("ca.pem"), {"127.0.0.1"}, {}});
    const struct {
        const char* cert;
        std::optional<std::string> reason;
    } cases[] = {
        {"good", std::nullopt},
        {"stranger", "the certificate could not be verified"},
        {"expired", "the certificate has expired"},
        {"wrong_host", "the certificate is for another host"},
        {"future", "the handheld's clock is wrong (" + today_utc() + ")"},
    };
    for (const auto& c : cases) {
        test::LocalHttpServer server(Json{{"*", {{"body", "{}"}}}}, {certs.file(std::string(c.cert) + ".pem"),
                                                                     certs.file(std::string(c.cert) + ".key")});
        ASSERT_TRUE(server.ok()) << c.cert;
        const std::string u = server.base() + "/x";
        const std::pair<const char*, CurlArgs> kinds[] = {
            {"search", search_args("{}", u)},
            {"player", player_args({}, "{}", u)},
            {"thumbnail", thumbnail_args(u)},
            {"captions", captions_args(u)},
            {"live playlist", live_playlist_args(u)},
            {"suggest", suggest_args(u)},
            {"feed", catalogue_args(u)},
            {"relay", proxy_upstream_args(std::nullopt, u)},
            {"update", update_catalogue_args(u)},
        };
        for (const auto& [kind, args] : kinds) {
            (void)take_secure_failure();
            auto r = run_curl(args);
            ASSERT_TRUE(r) << kind;
            EXPECT_EQ(r->exit_status == 0, !c.reason) << c.cert << " " << kind << ": " << r->err;
            // Only the requests that show curl's errors say why.
            const bool says = std::find(args.begin(), args.end(), "-S") != args.end();
            EXPECT_EQ(secure_failure_reason(r->exit_status, r->err, today_utc()).has_value(), c.reason.has_value())
                << c.cert << " " << kind;
            if (says) {
                EXPECT_EQ(take_secure_failure(), c.reason) << c.cert << " " << kind;
            }
        }
    }
    // A host that is not the service's (the update server) is refused as
    // well, with its own message: no note for the screen's YouTube line.
    test::LocalHttpServer update(Json{{"*", {{"body", "{}"}}}},
                                 {certs.file("stranger.pem"), certs.file("stranger.key")});
    ASSERT_TRUE(update.ok());
    const test::FixedTrust others({certs.file("ca.pem"), built_in_service_hosts(), {}});
    (void)take_secure_failure();
    auto refused = run_curl(update_catalogue_args(update.base() + "/x"));
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->exit_status, 0);
    EXPECT_EQ(take_secure_failure(), std::nullopt);
}

// A TCP port that counts the connections made to it (an FTP server, for
// curl, is one it connects to before anything is said).
class ListeningPort {
public:
    ListeningPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 16) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~ListeningPort() { ::close(fd_); }
    int port() const { return port_; }
    // Connections waiting to be accepted (made and not refused).
    int connections() {
        int n = 0;
        for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0; ++n) ::close(c);
        return n;
    }

private:
    int fd_;
    int port_ = 0;
};

// What a hostile service sends cannot steer curl elsewhere: an address with
// glob patterns is asked once as written, and a redirect to another
// protocol (ftp:) is not followed, whatever the request kind.
TEST(HostileAnswers, NoGlobbingAndNoRedirectToAnotherProtocol) {
    ListeningPort ftp;
    ASSERT_GT(ftp.port(), 0);
    test::LocalHttpServer server(
        Json{{"/moved", {{"status", 302}, {"location", "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/x"}}},
             {"*", {{"body", "{}"}}}});
    ASSERT_TRUE(server.ok());
    const test::FixedTrust trust({"", {"127.0.0.1"}, {"127.0.0.1"}});
    const std::string glob = server.base() + "/seg[1-100000].ts?{a,b,c,d,e,f,g,h}";
    const std::string moved = server.base() + "/moved";
    for (const auto& kind : {live_playlist_args(glob), captions_args(glob), thumbnail_args(glob)}) {
        ASSERT_TRUE(run_curl(kind));
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) EXPECT_EQ(r["path"], "/seg[1-100000].ts?{a,b,c,d,e,f,g,h}");
    for (const auto& kind : {live_playlist_args(moved), captions_args(moved), thumbnail_args(moved),
                             proxy_upstream_args(std::nullopt, moved), search_args("{}", moved)}) {
        auto r = run_curl(kind);
        ASSERT_TRUE(r);
        EXPECT_NE(r->exit_status, 0);
    }
    EXPECT_EQ(ftp.connections(), 0);
    EXPECT_EQ(server.requests().size(), 8u);
}

// The service's addresses follow their redirects one by one, each new
// address held to the connection rules before it is asked: relative and
// absolute ones of the service's hosts are followed, one off the list or to
// another protocol is never asked, and a sixth redirect is not followed.
TEST(HostileAnswers, EachRedirectIsCheckedAgainstTheServicesHosts) {
    test::LocalHttpServer elsewhere(Json{{"*", {{"body", "elsewhere"}}}});
    ASSERT_TRUE(elsewhere.ok());
    const std::string other = "http://localhost:" + elsewhere.base().substr(elsewhere.base().rfind(':') + 1);
    test::LocalHttpServer server(Json{{"/ok", {{"body", "fine"}}},
                                      {"/a/relative", {{"status", 302}, {"location", "../ok"}}},
                                      {"/absolute", {{"status", 301}, {"location", "/ok"}}},
                                      {"/off", {{"status", 302}, {"location", other + "/x"}}},
                                      {"/ftp", {{"status", 307}, {"location", "ftp://127.0.0.1:21/x"}}},
                                      {"/loop", {{"status", 302}, {"location", "/loop"}}}});
    ASSERT_TRUE(server.ok());
    const test::FixedTrust trust({"", {"127.0.0.1"}, {"127.0.0.1"}});
    const struct {
        const char* path;
        int status;
        const char* out;
        std::size_t asked;
    } cases[] = {
        {"/a/relative", 0, "fine", 2}, {"/absolute", 0, "fine", 2}, {"/off", 47, "", 1},
        {"/ftp", 47, "", 1},           {"/loop", 47, "", 6},
    };
    std::size_t before = 0;
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        auto r = run_curl(captions_args(server.base() + c.path));
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->exit_status, c.status) << c.path << ": " << r->err;
        EXPECT_EQ(r->out, c.out) << c.path;
        EXPECT_EQ(server.requests().size() - before, c.asked) << c.path;
        before = server.requests().size();
        if (c.status != 0) {
            EXPECT_TRUE(log.starts_with("[Net] Redirect not followed: ")) << log;
        }
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    // The update server's requests follow none.
    const test::FixedTrust none({"", {}, {"127.0.0.1"}});  // plain http, but no host of the service
    auto update = run_curl(update_catalogue_args(server.base() + "/absolute"));
    ASSERT_TRUE(update);
    EXPECT_EQ(server.requests().size() - before, 1u);
}

TEST(HostileAnswers, RedirectAddressesAndHeadsAsRead) {
    EXPECT_EQ(resolve_location("https://h/a/b?c", "d"), "https://h/a/d");
    EXPECT_EQ(resolve_location("https://h/a/b", "/e?f"), "https://h/e?f");
    EXPECT_EQ(resolve_location("https://h:8/a", "//g/x"), "https://g/x");
    EXPECT_EQ(resolve_location("https://h", "x"), "https://h/x");
    EXPECT_EQ(resolve_location("https://h/a", "ftp://x/y"), "ftp://x/y");
    EXPECT_EQ(resolve_location("https://h/a", ""), std::nullopt);
    std::string out = "HTTP/1.1 100 Continue\r\n\r\nHTTP/2 302\r\nLOCATION:  /n \r\nX: y\r\n\r\nbody";
    const auto head = split_answer_head(out);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 302);
    EXPECT_EQ(head->location, "/n");
    EXPECT_EQ(out, "body");
    std::string cut = "HTTP/1.1 200 OK\r\nX: y";
    EXPECT_EQ(split_answer_head(cut), std::nullopt);
    EXPECT_EQ(cut, "HTTP/1.1 200 OK\r\nX: y");
}

}  // namespace
}  // namespace mirabel
