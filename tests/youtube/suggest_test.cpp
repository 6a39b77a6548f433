/*
 * Follows search suggestions from the address that is asked, through the parsing of the answer, to
 * a whole fetch over HTTP. The address and parsing tests need no network, so each rule can be
 * checked on plain strings. The last test joins both steps and shows which failures come from the
 * parser and which from the transfer.
 */
#include "youtube/suggest.hpp"

#include <gtest/gtest.h>

#include "support/http_server.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

TEST(Suggestions, AddressCarriesRegionAndEncodedText) {
    // The region argument sets both gl and hl, and they need not match it: VI gives gl=VN with
    // hl=vi, while DE gives gl=DE with hl=en.
    EXPECT_EQ(
        suggest_url("hel", "VI"),
        "https://suggestqueries-clients6.youtube.com/complete/search?client=youtube&ds=yt&gl=VN&hl=vi&q=hel&xhr=t");
    // Unencoded, the & would end the q parameter and the # would start a fragment, so the rest of
    // the text would be lost.
    EXPECT_EQ(suggest_url("tom & jerry?#1", "DE", "http://127.0.0.1:9"),
              "http://127.0.0.1:9/complete/search?client=youtube&ds=yt&gl=DE&hl=en&q=tom%20%26%20jerry%3F%231&xhr=t");
}

TEST(Suggestions, AnswersOfTheShapeAndOthers) {
    const std::string fixtures = test::fixtures_dir();
    // Without the recorded answers only this block is left out; the hand-written cases below still
    // run.
    if (!fixtures.empty()) {
        const auto recorded = read_suggestions(*read_file(fixtures + "/innertube/suggest_hello.json", SIZE_MAX));
        ASSERT_TRUE(recorded) << recorded.error().message;
        EXPECT_EQ(*recorded, (std::vector<std::string>{"hello", "hello kitty", "hello neighbor", "hello song",
                                                       "hello adele", "hello google"}));
    }
    // Only the first element of each entry is read, and whatever follows the list is ignored. An
    // empty list is a success with no suggestions, and the last case shows the cap: seven entries
    // in, six out.
    const std::pair<const char*, std::vector<std::string>> good[] = {
        {R"(["k",[["hello song for kıds",0,[512]],["kids",0]],{"k":1}])", {"hello song for kıds", "kids"}},
        {R"(["k",[["a",0],["a",0],[" ",0],["  b ",0]]])", {"a", "b"}},  // once each, trimmed, blanks skipped
        {R"(["k",[]])", {}},
        {R"(["k",[["1"],["2"],["3"],["4"],["5"],["6"],["7"]]])", {"1", "2", "3", "4", "5", "6"}},
    };
    for (const auto& [answer, want] : good) {
        const auto got = read_suggestions(answer);
        ASSERT_TRUE(got) << answer << ": " << got.error().message;
        EXPECT_EQ(*got, want) << answer;
    }
    // The messages tell three stages apart: text that does not parse, a wrong outer shape, and a
    // wrong entry. One bad entry fails the whole answer, so [["a"],[7]] does not yield "a".
    const std::pair<const char*, const char*> bad[] = {
        {"", "not JSON"},
        {"<html>Sorry</html>", "not JSON"},
        {R"(["k",[["a",0])", "not JSON"},
        {R"({"k":[]})", "not a suggestion list"},
        {R"(["k"])", "not a suggestion list"},
        {R"(["k","a"])", "not a suggestion list"},
        {R"([1,[["a"]]])", "not a suggestion list"},
        {R"(["k",[["a"],[7]]])", "a suggestion that is no text"},
        {R"(["k",["a"]])", "a suggestion that is no text"},
    };
    for (const auto& [answer, why] : bad) {
        const auto got = read_suggestions(answer);
        ASSERT_FALSE(got) << answer;
        EXPECT_EQ(got.error().message, why) << answer;
    }
}

// Through the real curl: the request as sent, then answers that fail.
TEST(Suggestions, FetchedThroughCurl) {
    // Each prefix selects one behaviour of the server. It is put into the suggestion host, and the
    // usual path and query are appended to it.
    test::LocalHttpServer server(Json{
        {"/ok/complete/search", {{"body", R"(["tom & j",[["tom & jerry",0]]])"}}},
        {"/refused/complete/search", {{"status", 500}, {"body", "no"}}},
        {"/html/complete/search", {{"body", "<html></html>"}}},
    });
    ASSERT_TRUE(server.ok());
    const auto hosts = [&](const char* prefix) {
        return YouTubeHosts{"https://w", "https://t", server.base() + prefix};
    };
    const auto got = fetch_suggestions("tom & j", "US", hosts("/ok"));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, std::vector<std::string>{"tom & jerry"});
    // Counted before the later fetches, which reach the same server and would raise the number.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0]["path"],
              "/ok/complete/search?client=youtube&ds=yt&gl=US&hl=en&q=tom%20%26%20j&xhr=t");
    EXPECT_FALSE(fetch_suggestions("x", "US", hosts("/refused")));
    // This answer arrives with a normal status, so it is the parser that refuses it. The refused
    // port below yields no answer to parse, hence the other message.
    EXPECT_EQ(fetch_suggestions("x", "US", hosts("/html")).error().message, "not JSON");
    const YouTubeHosts nobody{"https://w", "https://t", "http://127.0.0.1:" + std::to_string(test::refused_port())};
    EXPECT_EQ(fetch_suggestions("x", "US", nobody).error().message, "no answer");
}

}  // namespace
}  // namespace mirabel
