/*
 * Exercises a search from request text to video cards. search_body and continuation_body build
 * what is sent, collect_videos and find_continuation_token read what comes back, and fetch_videos,
 * search_online and fetch_more_videos join the two. The early tests use the pieces on JSON alone,
 * one puts a FakeMachine where curl would run, and the FetchTest group sends real requests to a
 * local server. A search files its token in SharedState under the query text and fetch_more_videos
 * looks it up there, so the order of calls inside those tests matters.
 */
#include "youtube/search.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/fake_machine.hpp"
#include "support/fixed_trust.hpp"
#include "support/http_server.hpp"
#include "test_util.hpp"
#include "youtube/categories.hpp"
#include "youtube/curl.hpp"

namespace mirabel {
namespace {

// Fixtures kept in the source tree, unlike the recorded answers under fixtures_dir(), which may be
// absent. The closing slash lets a file name be appended directly.
const std::string kFixtures = MIRABEL_SOURCE_DIR "/tests/youtube/fixtures/";

// Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one. A missing or malformed file therefore marks the test failed and hands
// back a null Json, and the caller goes on.
Json load(const std::string& path) {
    auto text = read_file(path, SIZE_MAX);
    EXPECT_TRUE(text) << path;
    auto j = parse_json_bytes(text ? *text : "");
    EXPECT_TRUE(j) << path;
    return j ? *j : Json();
}

using test::ids;

TEST(SearchBody, ExactBytes) {
    // The whole text is compared, so key order counts: context, params, query. The region also
    // picks the language: GLOBAL goes out as US with en, VI as VN with vi.
    EXPECT_EQ(search_body("latest videos news today", "GLOBAL"),
              R"({"context":{"client":{"clientName":"MWEB","clientVersion":"2.20240901.01.00","gl":"US","hl":"en"}},)"
              R"("params":"CAI%3D","query":"latest videos news today"})");
    EXPECT_EQ(search_body("video moi nhat viet nam hom nay", "VI"),
              R"({"context":{"client":{"clientName":"MWEB","clientVersion":"2.20240901.01.00","gl":"VN","hl":"vi"}},)"
              R"("params":"CAI%3D","query":"video moi nhat viet nam hom nay"})");
    // Quotes and control characters are escaped while the Vietnamese letters stay as raw UTF-8.
    // This query gets no params, and then the key is left out rather than sent empty.
    EXPECT_EQ(search_body("Latest \"Nhạc\"\n\x01", "JP"),
              R"({"context":{"client":{"clientName":"MWEB","clientVersion":"2.20240901.01.00","gl":"JP","hl":"en"}},)"
              R"("query":"Latest \"Nhạc\"\n\u0001"})");
    // The filters' params take the place of the "latest" rule.
    EXPECT_EQ(search_body("latest cats", "US", "EgQIAxgB"),
              R"({"context":{"client":{"clientName":"MWEB","clientVersion":"2.20240901.01.00","gl":"US","hl":"en"}},)"
              R"("params":"EgQIAxgB","query":"latest cats"})");
    // A continuation carries the context and the token only; neither the query nor its params are
    // repeated.
    EXPECT_EQ(continuation_body("TOK=", "KR"),
              R"({"context":{"client":{"clientName":"MWEB","clientVersion":"2.20240901.01.00","gl":"KR","hl":"en"}},)"
              R"("continuation":"TOK="})");
}

TEST(CleanTitle, DropsSymbolsAndFoldsWhiteSpace) {
    // Dropping a symbol leaves the blanks on both sides of it, so folding has to come after: "Trẻ
    // ★ 2025" would otherwise keep two spaces. Zero-width characters vanish without a gap (abc),
    // whereas no-break, ideographic and line-separator characters count as white space and become
    // one plain space. A title of symbols alone ends up empty.
    const std::pair<std::string, std::string> cases[] = {
        {"\tHello  world ", "Hello world"},
        {"🔥🔥🔥", ""},
        {"Nhạc ➡️ Trẻ ★ 2025 ✅", "Nhạc Trẻ 2025"},
        {"a\u200Bb\uFEFFc", "abc"},
        {"日本語 한국어 Tiếng Việt", "日本語 한국어 Tiếng Việt"},
        {"x\u00A0\u3000y\u2028z", "x y z"},
        {"⌚ ⬛ ← ⃝ end", "end"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(clean_title(in), want) << in;
}

TEST(CollectVideos, MobileShapeWalkOrderFieldsAndFallbacks) {
    const Json answer = load(kFixtures + "mweb_search.json");
    std::vector<VideoItem> videos;
    collect_videos(answer, videos, "https://t");
    ASSERT_EQ(ids(videos),
              (std::vector<std::string>{"aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc", "ddddddddddd", "eeeeeeeeeee"}));
    // The braces fill id, title, author, views, duration, thumbnail address, in that order. All
    // are strings, so swapping views and duration would still compile. The thumbnail address is
    // made from the host passed in and the id.
    EXPECT_EQ(videos[0], (VideoItem{"aaaaaaaaaaa", "Đà Lạt mùa hoa", "Kênh Du Lịch", "1,2 N lượt xem", "10:05",
                                    "https://t/vi/aaaaaaaaaaa/mqdefault.jpg"}));
    // An empty title is a possible result of its own, distinct from "Untitled Video" in the next
    // entry. A card without a known length has an empty duration, while the author gets a default
    // text.
    EXPECT_EQ(videos[1], (VideoItem{"bbbbbbbbbbb", "", "YouTube Creator", "12K views", "",
                                    "https://t/vi/bbbbbbbbbbb/mqdefault.jpg"}));
    EXPECT_EQ(videos[2].title, "Untitled Video");
    EXPECT_EQ(videos[2].author, "Fallback Simple");
    EXPECT_EQ(videos[2].views, "Popular");
    EXPECT_EQ(videos[2].duration, "1:02:03");
    EXPECT_EQ(videos[3].title, "Untitled Video");  // a renderer nested in a renderer is walked too
    EXPECT_EQ(videos[4], (VideoItem{"eeeeeeeeeee", "Desktop shape", "Owner", "5 views", "0:42",
                                    "https://t/vi/eeeeeeeeeee/mqdefault.jpg"}));
    EXPECT_EQ(find_continuation_token(answer), "TOKEN-MWEB-1");
    // A document with no token anywhere gives nullopt; arrays and null values on the way are
    // walked without trouble.
    EXPECT_EQ(find_continuation_token(Json::parse(R"({"a":[1,{"b":null}]})")), std::nullopt);
}

// An answer of 20,000 distinct entries (well under the answer cap) with a
// repeat of each: walk order and the first-id-wins rule hold, and the walk
// stays linear (each entry was compared with every one before: 17 s of the
// main thread).
TEST(CollectVideos, LargeAnswerKeepsOrderAndFirstIdWins) {
    // The second pass repeats the same ids under another title, 40,000 entries in all, so a repeat
    // that replaced the earlier card would show as "second".
    Json contents = Json::array();
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 20000; ++i) {
            Json entry;
            entry["videoRenderer"]["videoId"] = "id" + std::to_string(i);
            entry["videoRenderer"]["title"]["runs"] = Json::array({{{"text", pass == 0 ? "first" : "second"}}});
            contents.push_back(entry);
        }
    }
    // The list is handed over with one card in it. collect_videos adds to what is there and counts
    // those ids as seen, so both id7 entries are passed over: 1 + 19,999 makes the 20,000 expected
    // below.
    std::vector<VideoItem> videos = {VideoItem{"id7", "kept", "", "", "", ""}};
    collect_videos(Json{{"contents", contents}}, videos, "https://t");
    ASSERT_EQ(videos.size(), 20000u);
    EXPECT_EQ(videos[0].title, "kept");  // already listed before the walk
    EXPECT_EQ(videos[1].id, "id0");
    EXPECT_EQ(videos.back().id, "id19999");
    // Starts at the second card because the first is the one put in by hand, whose title is
    // "kept".
    EXPECT_TRUE(std::all_of(videos.begin() + 1, videos.end(), [](const VideoItem& v) { return v.title == "first"; }));
}

// The recorded desktop answers, as they are.
TEST(CollectVideos, RecordedSearchPages) {
    const std::string dir = test::fixtures_dir();
    if (dir.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    struct Case {
        const char* file;
        std::size_t count;
        const char* first;
        const char* last;
        const char* token_start;  // null: no token
    };
    // No videos does not mean no token: the channels-only and playlists-only answers have none to
    // show, yet can be continued. Only the last page lacks both. Where the count is 0 the ids are
    // null, and the check on c.count keeps them from being compared.
    const Case cases[] = {
        {"search_web_cirque_du_soleil.json", 20, "o8Yc-v_2k-8", "tbvduREHx8g", "EqkDEhBjaXJx"},
        {"search_continuation_1_cirque_du_soleil.json", 20, "mYvs4Avhgp0", "Lo6uPmCzIDg", "EqkDEhBjaXJx"},
        {"search_web_test_unfiltered.json", 30, "6GDBMbMU0ew", "Z8KYabgkMbw", "EqEDEgR0ZXN0"},
        {"search_continuation_2_test_unfiltered.json", 24, "aRyI5VtJcSQ", "Mv70uh16iUY", "Eq8DEgR0ZXN0"},
        {"search_web_UCO6AK_few_results.json", 1, "MkPQ9bXNjkM", "MkPQ9bXNjkM", "EtcCEgZVQ082"},
        {"search_continuation_3_last_page.json", 0, nullptr, nullptr, nullptr},
        {"search_web_multiple_uploaders.json", 1, "Nxk6aRHi664", "Nxk6aRHi664", "Ej0SC054azZh"},
        {"search_web_channels_only.json", 0, nullptr, nullptr, "EvEFEgR0ZXN0"},
        {"search_web_playlists_only.json", 0, nullptr, nullptr, "Eu0HEgR0ZXN0"},
        // 20 videos and a shelf of 6 more in the older grid.
        {"search_web_corrected_query.json", 26, "lJIvq7jmHxA", "zBTO5HeHGYc", "EqIDEglwZXdk"},
    };
    for (const auto& c : cases) {
        const Json answer = load(dir + "/innertube/" + c.file);
        std::vector<VideoItem> videos;
        // No host is passed, so thumbnails take the default one seen in the full card compared
        // further down. The playlist choice is left out too, which passes over playlists and
        // channels.
        collect_videos(answer, videos);
        ASSERT_EQ(videos.size(), c.count) << c.file;
        if (c.count) {
            EXPECT_EQ(videos.front().id, c.first) << c.file;
            EXPECT_EQ(videos.back().id, c.last) << c.file;
        }
        const auto token = find_continuation_token(answer);
        if (c.token_start) {
            ASSERT_TRUE(token) << c.file;
            // Just the first 12 characters are compared, the length of the token_start texts in
            // the table.
            EXPECT_EQ(token->substr(0, 12), c.token_start) << c.file;
        } else {
            EXPECT_FALSE(token) << c.file;
        }
        for (const auto& v : videos) {
            // Cleaning a title a second time must change nothing, which shows that collect_videos
            // has already done it.
            EXPECT_EQ(v.title, clean_title(v.title)) << c.file;
            EXPECT_FALSE(v.author.empty()) << c.file;
        }
    }

    std::vector<VideoItem> cirque;
    collect_videos(load(dir + "/innertube/search_web_cirque_du_soleil.json"), cirque);
    EXPECT_EQ(cirque[0], (VideoItem{"o8Yc-v_2k-8", "60 minutes spécial | Cirque du Soleil | ALEGRÍA, BAZZAR, ECHO",
                                    "Cirque du Soleil", "1,440,528 views", "59:45",
                                    "https://i.ytimg.com/vi/o8Yc-v_2k-8/mqdefault.jpg", "UCPiWIjwDZQo3UobMqvi4ggg"}));
    // Several uploaders: the byline opens a dialog, not a channel.
    std::vector<VideoItem> shared_upload;
    collect_videos(load(dir + "/innertube/search_web_multiple_uploaders.json"), shared_upload);
    ASSERT_EQ(shared_upload.size(), 1u);
    EXPECT_EQ(shared_upload[0].channel_id, "");
    // Playlists as lockups are no videos.
    std::vector<VideoItem> playlists;
    collect_videos(load(dir + "/innertube/search_web_playlists_only.json"), playlists);
    EXPECT_TRUE(playlists.empty());
    const auto live = std::find_if(cirque.begin(), cirque.end(), [](auto& v) { return v.id == "typxqJU-pFQ"; });
    // Stops the test here when the video is missing, since the lines below read through the
    // iterator.
    ASSERT_NE(live, cirque.end());
    // On air now: the LIVE mark where the length goes, and how many watch.
    EXPECT_EQ(live->title, "LIVE with Cirque du Soleil");
    EXPECT_EQ(live->views, "46 watching");
    EXPECT_EQ(live->duration, "LIVE");
}

// The search request as curl receives it, through the command-runner seam.
TEST(SearchRequest, CurlArgumentsThroughTheRunner) {
    const test::FixedTrust trust;
    test::FakeMachine runner;
    CapturedOutput answer;
    answer.out = R"({"contents":[{"videoRenderer":{"videoId":"abc","title":{"runs":[{"text":"T"}]}}}]})";
    // One answer for one expected command; the count of recorded commands below confirms that a
    // search which finds videos runs curl once.
    runner.captures = {answer};
    SharedState shared;
    shared.region->set("US");
    const auto videos = fetch_videos(shared, "cats", YouTubeHosts{}, runner);
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0].id, "abc");
    ASSERT_EQ(runner.commands.size(), 1u);
    // The runner's record is the arguments joined by blanks without quoting, hence the bare
    // Content-Type header. The expected text ends at the host, so the path after it is not pinned
    // here.
    const std::string expected_start =
        "curl -4 -s -S " + std::string(test::kTrustArgs) +
        " --connect-timeout 6 --max-time 18 -X POST -H Content-Type: application/json -d " + search_body("cats", "US") +
        " -D - https://www.youtube.com/";
    EXPECT_EQ(runner.commands[0].substr(0, expected_start.size()), expected_start);
}

// fetch_videos and fetch_more_videos through the real curl against a local
// server standing in for the web API.
class FetchTest : public ::testing::Test {
protected:
    // The prefix becomes the first part of the path, so one server can hold several scenarios side
    // by side: "/ok" leads to /ok/youtubei/v1/search. The image host stays fixed whatever port the
    // server got.
    YouTubeHosts hosts_for(const test::LocalHttpServer& server, const std::string& prefix) {
        return YouTubeHosts{server.base() + prefix, "https://t"};
    }
    // gtest builds a new fixture object for each test, so tokens and region last for the calls of
    // one test and do not leak into the next.
    SharedState shared_;
};

TEST_F(FetchTest, AnswersFallbacksAndTokens) {
    const std::string dir = test::fixtures_dir();
    const std::string page =
        dir.empty() ? kFixtures + "mweb_search.json" : dir + "/innertube/search_web_cirque_du_soleil.json";
    // Beside the good page stand the ways an answer can be of no use: an error page with status
    // 404, no bytes, JSON cut in the middle, 5,000 opening brackets that would nest as deep, and
    // 30 MiB of blanks.
    test::LocalHttpServer server(Json{
        {"/ok/youtubei/v1/search", {{"file", page}}},
        {"/html404/youtubei/v1/search", {{"status", 404}, {"body", "<html><body>404</body></html>"}}},
        {"/empty/youtubei/v1/search", {{"body", ""}}},
        {"/novideos/youtubei/v1/search", {{"file", kFixtures + "no_videos_with_token.json"}}},
        {"/notjson/youtubei/v1/search", {{"body", "{\"contents\": [1, 2"}}},
        {"/deep/youtubei/v1/search", {{"fill", "["}, {"size", 5000}}},
        {"/huge/youtubei/v1/search", {{"fill", " "}, {"size", 30 * 1024 * 1024}}},
    });
    ASSERT_TRUE(server.ok());
    shared_.region->set("GLOBAL");

    auto videos = fetch_videos(shared_, "cirque du soleil", hosts_for(server, "/ok"));
    // The bundled page holds 5 videos and the recorded one 20, depending on which was chosen
    // above.
    EXPECT_EQ(videos.size(), dir.empty() ? 5u : 20u);
    EXPECT_TRUE(shared_.continuations->get().count("cirque du soleil"));
    const auto first = server.requests().at(0);
    // The server matches its routes without the query string, but records the path with it.
    EXPECT_EQ(first["path"], "/ok/youtubei/v1/search?prettyPrint=false");
    EXPECT_EQ(first["body"], search_body("cirque du soleil", "GLOBAL"));

    const auto fallback_ids = ids(fallback_videos("breaking news"));
    // These failures all look alike to the caller: fetch_videos returns no error, it gives the
    // built-in list for the query.
    for (const char* bad : {"/html404", "/empty", "/notjson", "/deep", "/huge"}) {
        EXPECT_EQ(ids(fetch_videos(shared_, "breaking news", hosts_for(server, bad))), fallback_ids) << bad;
    }
    // Here curl itself fails to connect, so there is no answer to judge at all; the result has to
    // be the same list.
    const YouTubeHosts refused{"http://127.0.0.1:" + std::to_string(test::refused_port()), "https://t"};
    EXPECT_EQ(ids(fetch_videos(shared_, "breaking news", refused)), fallback_ids);
    // The same query was used for all six failures, so this one check shows that none of them left
    // an entry behind.
    EXPECT_FALSE(shared_.continuations->get().count("breaking news"));

    // Valid JSON without videos: the fallback list, but its token is kept.
    EXPECT_EQ(ids(fetch_videos(shared_, "channels", hosts_for(server, "/novideos"))), ids(fallback_videos("channels")));
    // The token is read apart from the videos, so a later fetch_more_videos can still go on from
    // an answer that had nothing to show.
    EXPECT_EQ(shared_.continuations->get().at("channels").token, "TOKEN-EMPTY");
}

TEST_F(FetchTest, ContinuationPagesThenAFreshSearchOfQueryPlusVideo) {
    // An array of answers is served one per request, in order: first page, second page, last page,
    // then the fresh search. An extra or missing request would shift the rest and break the checks
    // below.
    test::LocalHttpServer server(Json{
        {"/yt/youtubei/v1/search", Json::array({{{"file", kFixtures + "mweb_search.json"}},
                                                {{"file", kFixtures + "web_page2.json"}},
                                                {{"file", kFixtures + "web_last_page.json"}},
                                                {{"file", kFixtures + "mweb_search.json"}}})},
    });
    ASSERT_TRUE(server.ok());
    const auto hosts = hosts_for(server, "/yt");
    shared_.region->set("VI");

    EXPECT_EQ(fetch_videos(shared_, "q", hosts).size(), 5u);
    EXPECT_EQ(shared_.continuations->get().at("q").token, "TOKEN-MWEB-1");

    shared_.region->set("JP");  // a region change keeps the token; the new context goes with it
    // Returns the cards of the new page only. "aaaaaaaaaaa" was on the first page as well and
    // comes again, so ids are not compared across pages.
    EXPECT_EQ(ids(fetch_more_videos(shared_, "q", hosts)), (std::vector<std::string>{"fffffffffff", "aaaaaaaaaaa"}));
    EXPECT_EQ(server.requests().at(1)["body"], continuation_body("TOKEN-MWEB-1", "JP"));
    EXPECT_EQ(shared_.continuations->get().at("q").token, "TOKEN-2");

    // The last page has no token: the entry goes.
    EXPECT_EQ(ids(fetch_more_videos(shared_, "q", hosts)), (std::vector<std::string>{"ggggggggggg"}));
    EXPECT_FALSE(shared_.continuations->get().count("q"));

    // Nothing to continue: a search for "q video", whose token is kept under that text.
    EXPECT_EQ(fetch_more_videos(shared_, "q", hosts).size(), 5u);
    // Four requests: the first search, two continuations and the fresh search. None was spent on
    // trying to continue after the last page.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3]["body"], search_body("q video", "JP"));
    EXPECT_FALSE(shared_.continuations->get().count("q"));
    EXPECT_EQ(shared_.continuations->get().at("q video").token, "TOKEN-MWEB-1");
}

// A filtered search keeps the channels it finds on its later pages too;
// an unfiltered one passes over them on every page.
TEST_F(FetchTest, AFilteredSearchsLaterPagesKeepItsChannels) {
    const auto channel = [](const char* id, const char* name) {
        return Json{{"channelRenderer", {{"channelId", id}, {"title", {{"simpleText", name}}}}}};
    };
    const Json first{
        {"contents",
         Json::array({channel("UCaaaaaaaaaaaaaaaaaaaaaa", "First"),
                      Json{{"continuationItemRenderer",
                            {{"continuationEndpoint", {{"continuationCommand", {{"token", "TOKEN-F"}}}}}}}}})}};
    // A later page lists its entries under "items" instead of "contents" and has no token here, so
    // the entry for "q" ends with it.
    const Json later{{"items", Json::array({channel("UCbbbbbbbbbbbbbbbbbbbbbb", "Second")})}};
    // The same two bodies are served twice, so the filter is the only thing that differs between
    // the two rounds.
    test::LocalHttpServer server(Json{{"/yt/youtubei/v1/search", Json::array({{{"body", first.dump()}},
                                                                              {{"body", later.dump()}},
                                                                              {{"body", first.dump()}},
                                                                              {{"body", later.dump()}}})}});
    ASSERT_TRUE(server.ok());
    const auto hosts = hosts_for(server, "/yt");
    // These are the params of a filter on channels alone.
    const auto filtered = search_online(shared_, "q", hosts, real_machine(), "EgIQAg%3D%3D");
    ASSERT_TRUE(filtered);
    EXPECT_EQ(ids(*filtered), std::vector<std::string>{"UCaaaaaaaaaaaaaaaaaaaaaa"});
    // No filter is passed here. Whether channels are kept is remembered with the token, in the
    // entry's channels flag, so a continuation follows the search that began it.
    const auto more = fetch_more_videos(shared_, "q", hosts);
    ASSERT_EQ(ids(more), std::vector<std::string>{"UCbbbbbbbbbbbbbbbbbbbbbb"});
    EXPECT_EQ(more[0].kind, VideoItem::Kind::Channel);

    // The search replaces what is stored for "q". Unlike fetch_videos, search_online reports an
    // answer without videos as a success with an empty list, not as the built-in one.
    const auto unfiltered = search_online(shared_, "q", hosts, real_machine(), "");
    ASSERT_TRUE(unfiltered);
    EXPECT_TRUE(unfiltered->empty());
    EXPECT_FALSE(shared_.continuations->get().at("q").channels);
    // Only the kind of the cards is checked, not how many there are, so an empty list passes too.
    for (const auto& card : fetch_more_videos(shared_, "q", hosts)) EXPECT_NE(card.kind, VideoItem::Kind::Channel);
}

TEST_F(FetchTest, FailedContinuationKeepsTheTokenAndSearchesAgain) {
    // One fixed answer serves both requests, so the continuation fails and so does the search that
    // follows it.
    test::LocalHttpServer server(Json{{"/yt/youtubei/v1/search", {{"status", 500}, {"body", "oops"}}}});
    ASSERT_TRUE(server.ok());
    // The entry is planted by hand with only its token set, which spares the test a successful
    // search first.
    shared_.continuations->with([](auto& m) { m["latest videos news today"] = {"OLD"}; });
    const auto videos = fetch_more_videos(shared_, "latest videos news today", hosts_for(server, "/yt"));
    EXPECT_EQ(ids(videos), ids(fallback_videos("latest videos news today video")));
    // A failure says nothing about the token's worth, so it stays and the next call can try it
    // again; compare the last page above, where the entry goes.
    EXPECT_EQ(shared_.continuations->get().at("latest videos news today").token, "OLD");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The second request is the search for the query plus " video". That text still falls under
    // the "latest" rule, so the upload-date order is kept on this path too.
    EXPECT_NE(requests[1]["body"].get<std::string>().find("\"params\":\"CAI%3D\""), std::string::npos);
}

}  // namespace
}  // namespace mirabel
