#include "youtube/curl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "support/fixed_trust.hpp"
#include "support/http_server.hpp"
#include "support/peak_memory.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

// The connection rules' arguments every request carries (a known bundle
// and the built-in hosts: https only); curl follows the redirects of those
// that have it do so ("-L").
CurlArgs with(CurlArgs head, const CurlArgs& tail) {
    const bool follows = std::find(head.begin(), head.end(), "-L") != head.end();
    CurlArgs trust = {"--globoff", "--proto", "=https"};
    if (follows) trust.insert(trust.end(), {"--proto-redir", "=https", "--max-redirs", "5"});
    trust.insert(trust.end(), {"--cacert", "/ca.pem"});
    head.insert(head.end(), trust.begin(), trust.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(CurlArguments, EveryRequestKindWordForWord) {
    const test::FixedTrust trust;
    const std::string body = R"({"query":"a \"b\"\nc ♥"})";
    const CurlArgs common = {"-4", "-s", "-S"};
    EXPECT_EQ(search_args(body, "https://h/s"),
              with(common, {"--connect-timeout", "6", "--max-time", "18", "-X", "POST", "-H",
                            "Content-Type: application/json", "-d", body, "https://h/s"}));
    EXPECT_EQ(
        thumbnail_args("https://t/vi/x/mqdefault.jpg"),
        with(common, {"--connect-timeout", "3", "--max-time", "6", "--tcp-nodelay", "https://t/vi/x/mqdefault.jpg"}));
    EXPECT_EQ(catalogue_args("https://u/api"),
              with(common, {"--connect-timeout", "6", "--max-time", "12", "https://u/api"}));
    EXPECT_EQ(player_args({"A: 1", "B: 2"}, body, "https://h/p"),
              with(common, {"--connect-timeout", "6", "--max-time", "25", "-X", "POST", "-H", "A: 1", "-H", "B: 2",
                            "-d", body, "https://h/p"}));
    // The proxy follows a relay's redirects itself, once checked: curl has
    // no "-L" there.
    const CurlArgs proxy = {"-s", "-S", "--fail", "-N", "-4"};
    const CurlArgs proxy_tail = {"--connect-timeout", "8", "-A", "Mozilla/5.0", "-D", "-"};
    const auto relay = [&](CurlArgs rest) {
        CurlArgs tail = proxy_tail;
        tail.insert(tail.end(), rest.begin(), rest.end());
        return with(proxy, tail);
    };
    EXPECT_EQ(proxy_upstream_args(std::nullopt, "https://m/v"), relay({"https://m/v"}));
    CurlArgs batch_of_two = {"--fail-early"};
    for (const char* range : {"0-9", "10-19"}) {
        if (batch_of_two.size() > 1) batch_of_two.push_back("--next");
        const CurlArgs one = relay({"-r", range, "https://m/v"});
        batch_of_two.insert(batch_of_two.end(), one.begin(), one.end());
    }
    EXPECT_EQ(proxy_upstream_batch_args({std::string("0-9"), std::string("10-19")}, "https://m/v"), batch_of_two);
    EXPECT_EQ(proxy_upstream_args(std::string("100-"), "https://m/v"), relay({"-r", "100-", "https://m/v"}));
    // A download gives up on a silent upstream, in every transfer of a batch.
    CurlArgs download = proxy_upstream_args(std::string("100-"), "https://m/v");
    download.insert(download.end() - 3, {"--speed-limit", "1", "--speed-time", "30"});
    EXPECT_EQ(proxy_upstream_args(std::string("100-"), "https://m/v", 30), download);
    const CurlArgs batch = proxy_upstream_batch_args({std::string("100-"), std::string("100-")}, "https://m/v", 30);
    EXPECT_EQ(std::count(batch.begin(), batch.end(), "--speed-time"), 2);
    // A download's pieces go straight into its part file, each resumed at
    // the file's end, with the options above.
    // A download's pieces, written by curl into the file, follow their
    // redirects in curl ("-L", each held to https).
    CurlArgs piece = {"-s",     "-S",           "--fail",  "-N",       "-L",
                      "-4",     "--globoff",    "--proto", "=https",   "--proto-redir",
                      "=https", "--max-redirs", "5",       "--cacert", "/ca.pem"};
    piece.insert(piece.end(), proxy_tail.begin(), proxy_tail.end());
    piece.insert(piece.end(), {"--speed-limit", "1", "--speed-time", "30"});
    piece.insert(piece.end(), {"-C", "-"});
    CurlArgs pieces = {"--fail-early"};
    pieces.insert(pieces.end(), piece.begin(), piece.end());
    pieces.insert(pieces.end(), {"-H", "Range: bytes=0-9", "-o", "/d/v.part", "https://m/v", "--next"});
    pieces.insert(pieces.end(), piece.begin(), piece.end());
    pieces.insert(pieces.end(), {"-H", "Range: bytes=10-19", "-o", "/d/v.part", "https://m/v"});
    EXPECT_EQ(download_pieces_args({"0-9", "10-19"}, "https://m/v", "/d/v.part", 30), pieces);
}

// Every argument list the program gives curl verifies its peer (no "-k",
// no "--insecure"), switches URL globbing off and limits the protocols, of
// each transfer of a batch and of the redirects it follows.
TEST(CurlArguments, NoRequestSkipsVerificationAndEveryOneLimitsItsProtocols) {
    for (const ConnectionTrust& rules : {ConnectionTrust{"/ca.pem", built_in_service_hosts(), {}},
                                         ConnectionTrust{"", {"127.0.0.1"}, {"127.0.0.1"}}}) {
        const test::FixedTrust trust(rules);
        const std::string u = "https://www.youtube.com/x";
        const std::pair<const char*, CurlArgs> lists[] = {
            {"search", search_args("{}", u)},
            {"thumbnail", thumbnail_args(u)},
            {"catalogue", catalogue_args(u)},
            {"suggest", suggest_args(u)},
            {"captions", captions_args(u)},
            {"live playlist", live_playlist_args(u)},
            {"player", player_args({"A: 1"}, "{}", u)},
            {"proxy", proxy_upstream_args(std::string("0-9"), u, 30)},
            {"proxy batch", proxy_upstream_batch_args({std::string("0-9"), std::nullopt}, u, 30)},
            {"download pieces", download_pieces_args({"0-9", "10-19"}, u, "/d/v.part", 30)},
            {"update catalogue", update_catalogue_args(u)},
            {"update download", update_download_args("/p.zip", u, true)},
        };
        for (const auto& [what, args] : lists) {
            for (const char* banned : {"-k", "--insecure"}) {
                EXPECT_EQ(std::count(args.begin(), args.end(), banned), 0) << what;
            }
            // One transfer per address (a batch separates them by --next).
            const auto transfers = std::count(args.begin(), args.end(), u);
            EXPECT_EQ(std::count(args.begin(), args.end(), "--globoff"), transfers) << what;
            EXPECT_EQ(std::count(args.begin(), args.end(), "--proto"), transfers) << what;
            const auto follows = std::count(args.begin(), args.end(), "-L");
            EXPECT_EQ(std::count(args.begin(), args.end(), "--proto-redir"), follows) << what;
            EXPECT_EQ(std::count(args.begin(), args.end(), "--cacert"), rules.ca_bundle.empty() ? 0 : transfers)
                << what;
            const auto limit = std::find(args.begin(), args.end(), "--proto");
            ASSERT_NE(limit, args.end()) << what;
            EXPECT_EQ(*(limit + 1), rules.plain_hosts.empty() ? "=https" : "=http,https") << what;
        }
    }
}

// The check is strict about the start of the text: lower-case scheme, no leading blank. Curl would
// take a value beginning with "-" as an option, and a file: address would read from the local
// disk.
TEST(CurlArguments, OnlyWebAddressesAreRequested) {
    for (const char* url : {"https://x", "http://127.0.0.1:1/a"}) EXPECT_TRUE(is_web_url(url)) << url;
    for (const char* url : {"", "-o/etc/passwd", "file:///etc/passwd", "HTTPS://x", " https://x", "ftp://x"}) {
        EXPECT_FALSE(is_web_url(url)) << url;
    }
}

TEST(ParseJsonBytes, OneDocumentWithWhiteSpaceOnly) {
    const std::pair<std::string, bool> cases[] = {
        {"{\"a\":1}\n", true},
        {" \t\r\n[1] ", true},
        {"{\"a\":1} x", false},
        {"", false},
        {"   ", false},
        {"<html></html>", false},
        {std::string(128, '[') + std::string(128, ']'), true},
        {std::string(129, '[') + std::string(129, ']'), false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(parse_json_bytes(text).ok(), ok) << text.substr(0, 20);
}

// The shape of an answer cannot take the memory its size would not: an
// answer of empty objects as large as answers may be is refused, having
// built no more than its bound (the peak resident memory the parse adds,
// measured in a child), while every recorded answer of the service parses.
// Not built under the sanitizers: their allocator has other costs.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(ParseJsonBytes, AnAnswersTreeIsBoundedByItsSize) {
    const std::size_t size = kMaxAnswerBytes - 16;
    const auto peak = test::peak_memory_of(
        [&] {
            std::string text = "[";
            while (text.size() + 4 < size) text += "{},";
            return text + "{}]";
        },
        [](const std::string& text) {
            if (parse_json_bytes(text)) ::_exit(3);  // not refused
        });
    ASSERT_TRUE(peak) << "the parse was not refused, or the child failed";
    std::cout << "16 MB of empty objects: the parse added " << *peak / (1024 * 1024) << " MiB at its peak ("
              << static_cast<double>(*peak) / size << " times the answer)\n";
    EXPECT_LE(*peak, 8 * size);
    for (const auto& entry : std::filesystem::directory_iterator(test::fixtures_dir() + "/innertube")) {
        if (entry.path().extension() != ".json") continue;
        const auto text = read_file(entry.path().string(), SIZE_MAX);
        ASSERT_TRUE(text);
        if (!parse_json_text(*text)) continue;
        EXPECT_TRUE(parse_json_bytes(*text)) << entry.path();
        EXPECT_LE(json_tree_cost(*text), std::max(kJsonMemoryFloor, text->size() * kMaxAnswerTreeRatio))
            << entry.path();
    }
}
#endif

TEST(RunCurl, BodyReachesTheServerAsOneArgumentAndAnErrorPageIsStillABody) {
    test::LocalHttpServer server(
        Json{{"/echo", {{"body", "{\"ok\":true}\n"}}}, {"/missing", {{"status", 404}, {"body", "<html>404</html>"}}}});
    ASSERT_TRUE(server.ok());
    // Quotes, $(id) and ";" would change or vanish if a shell ever saw the command line, so
    // finding them intact at the server shows that the body travels as a plain argument.
    const std::string body = "{\"query\":\"tôi \\\"yêu\\\" 'x' $(id) ;\\n line\"}";
    auto r = run_curl(search_args(body, server.base() + "/echo?prettyPrint=false"));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->succeeded());
    EXPECT_TRUE(parse_json_bytes(r->out));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["body"], body);
    EXPECT_EQ(requests[0]["headers"]["Content-Type"], "application/json");

    // catalogue_args has no --fail, so a 404 still exits with 0 and its page is the output.
    // Callers learn of the failure only when the page does not parse.
    auto missing = run_curl(catalogue_args(server.base() + "/missing"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->exit_status, 0);
    EXPECT_EQ(missing->out, "<html>404</html>");
    EXPECT_FALSE(parse_json_bytes(missing->out));
}

TEST(RunCurl, RefusedConnectionAndMissingCurl) {
    auto refused = run_curl(catalogue_args("http://127.0.0.1:" + std::to_string(test::refused_port()) + "/"));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->succeeded());
    // Curl's exit status for a failed connection.
    EXPECT_EQ(refused->exit_status, 7);

    // Copied into a string, because setenv may invalidate the pointer that getenv returned. PATH
    // is restored before the check, so that later tests find curl again.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", "/nonexistent", 1);
    auto missing = run_curl(catalogue_args("http://127.0.0.1:1/"));
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(missing);
}

TEST(RunCurl, OversizedAnswerIsDrainedAndFails) {
    test::LocalHttpServer server(Json{{"/big", {{"fill", "["}, {"size", 40 * 1024 * 1024}}}});
    ASSERT_TRUE(server.ok());
    auto r = run_curl(catalogue_args(server.base() + "/big"));
    ASSERT_TRUE(r);
    // Exit status 0 shows that curl was allowed to finish: the bytes past the cap are read and
    // dropped. Closing the pipe early would have made curl fail on its write.
    EXPECT_EQ(r->exit_status, 0);
    EXPECT_TRUE(r->too_large);
    EXPECT_FALSE(r->succeeded());
    // What was kept is cut exactly at the cap, so out alone does not show that anything is
    // missing; too_large does, and succeeded() takes it into account.
    EXPECT_EQ(r->out.size(), kMaxAnswerBytes);
}

}  // namespace
}  // namespace mirabel
