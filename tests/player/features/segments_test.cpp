#include "player/features/segments.hpp"

#include <gtest/gtest.h>

#include "support/http_server.hpp"

namespace mirabel {
namespace {

// The request names the video only by the first four hex digits of its
// id's SHA-256, and the categories asked as a percent-encoded JSON list.
TEST(Segments, RequestNamesOnlyTheHashPrefix) {
    EXPECT_EQ(segment_hash_prefix("dQw4w9WgXcQ"), "5f6b");
    EXPECT_EQ(segments_url("https://sponsor.ajay.app", "dQw4w9WgXcQ", {"sponsor", "intro"}),
              "https://sponsor.ajay.app/api/skipSegments/5f6b?categories=%5B%22sponsor%22%2C%22intro%22%5D");
    const std::string url = segments_url("https://s", "dQw4w9WgXcQ", {"sponsor"});
    EXPECT_EQ(url.find("dQw4w9WgXcQ"), std::string::npos);
}

std::string answer_with(const std::string& segments, const std::string& id = "dQw4w9WgXcQ") {
    return R"([{"videoID":"other000001","segments":[{"category":"sponsor","segment":[1,50]}]},)"
           R"({"videoID":")" +
           id + R"(","hash":"5f6b","segments":[)" + segments + "]}]";
}

// What the player acts on of a video's entry, and answers it cannot take.
TEST(Segments, ReaderTakesWhatThePlayerActsOn) {
    struct Case {
        const char* name;
        std::string segments;
        std::vector<Segment> want;
    };
    const std::vector<Case> cases = {
        {"two, sorted by start",
         R"({"category":"intro","segment":[120.5,130],"actionType":"skip"},{"category":"sponsor","segment":[10,40.25]})",
         {{"sponsor", 10000, 40250}, {"intro", 120500, 130000}}},
        {"shorter than a second", R"({"category":"sponsor","segment":[10,10.9]})", {}},
        {"exactly a second", R"({"category":"sponsor","segment":[10,11]})", {{"sponsor", 10000, 11000}}},
        {"past the video's end", R"({"category":"sponsor","segment":[400,410],"videoDuration":300})", {}},
        {"inside the video's length",
         R"({"category":"outro","segment":[290,300],"videoDuration":300})",
         {{"outro", 290000, 300000}}},
        {"an unknown category", R"({"category":"filler","segment":[10,40]})", {}},
        {"a mute, not a skip", R"({"category":"sponsor","segment":[10,40],"actionType":"mute"})", {}},
        {"a point, not a part", R"({"category":"poi_highlight","segment":[10,10]})", {}},
        {"ends before it starts", R"({"category":"sponsor","segment":[40,10]})", {}},
        {"negative", R"({"category":"sponsor","segment":[-5,10]})", {}},
        {"past a day", R"({"category":"sponsor","segment":[10,1e300]})", {}},
        {"times as text", R"({"category":"sponsor","segment":["10","40"]})", {}},
        {"three times", R"({"category":"sponsor","segment":[10,40,50]})", {}},
        {"not objects, then one",
         R"(1,"x",null,[],{"category":"selfpromo","segment":[5,9]})",
         {{"selfpromo", 5000, 9000}}},
    };
    for (const auto& c : cases) {
        const auto read = read_segments(answer_with(c.segments), "dQw4w9WgXcQ");
        ASSERT_TRUE(read) << c.name << ": " << read.error().message;
        EXPECT_EQ(*read, c.want) << c.name;
    }
    // The prefix's other videos are not this one's.
    const auto none =
        read_segments(answer_with(R"({"category":"sponsor","segment":[1,9]})", "xxxxxxxxxxx"), "dQw4w9WgXcQ");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(Segments, DamagedHugeAndHostileAnswersAreErrors) {
    const std::vector<std::string> bad = {
        "",
        "Not Found",
        R"([{"videoID":"dQw4w9WgXcQ","segments":[{"category":"sponsor")",
        R"({"videoID":"dQw4w9WgXcQ"})",
        R"([{"videoID":"dQw4w9WgXcQ","segments":{"category":"sponsor"}}])",
        std::string(200, '[') + std::string(200, ']'),
        "[]  trailing",
        "[\"" + std::string(kMaxSegmentsAnswer, 'a') + "\"]",
    };
    for (const auto& answer : bad) EXPECT_FALSE(read_segments(answer, "dQw4w9WgXcQ")) << answer.substr(0, 60);
    // Many segments: the first kMaxSegments by start.
    std::string many;
    for (int i = 999; i >= 0; --i)
        many += std::string(many.empty() ? "" : ",") + R"({"category":"sponsor","segment":[)" + std::to_string(i * 10) +
                "," + std::to_string(i * 10 + 5) + "]}";
    const auto read = read_segments(answer_with(many), "dQw4w9WgXcQ");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), kMaxSegments);
    EXPECT_EQ(read->front().start_ms, 0u);
    EXPECT_EQ(read->back().start_ms, (kMaxSegments - 1) * 10000);
}

// Against the tests' server: an answer, the service's 404 for none, a
// refusal, and an answer too slow to wait for.
TEST(Segments, FetchAsksOnceAndTellsFailures) {
    const std::string path = "/api/skipSegments/5f6b?categories=%5B%22sponsor%22%5D";
    test::LocalHttpServer server(
        Json{{path, Json::array({Json{{"body", answer_with(R"({"category":"sponsor","segment":[10,40]})")}},
                                 Json{{"status", 404}, {"body", "Not Found"}}, Json{{"status", 500}, {"body", "oops"}},
                                 Json{{"delay", 30}, {"body", "[]"}}})}});
    ASSERT_TRUE(server.ok());
    const auto found = fetch_segments("dQw4w9WgXcQ", {"sponsor"}, server.base());
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(*found, (std::vector<Segment>{{"sponsor", 10000, 40000}}));
    const auto none = fetch_segments("dQw4w9WgXcQ", {"sponsor"}, server.base());
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_TRUE(none->empty());
    const auto refused = fetch_segments("dQw4w9WgXcQ", {"sponsor"}, server.base());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "HTTP 500");
    EXPECT_FALSE(fetch_segments("dQw4w9WgXcQ", {"sponsor"}, server.base()));  // curl's time limit
    EXPECT_EQ(server.requests().size(), 4u);
    // Nothing asked: no request.
    const auto nothing = fetch_segments("dQw4w9WgXcQ", {}, server.base());
    ASSERT_TRUE(nothing);
    EXPECT_EQ(server.requests().size(), 4u);
}

}  // namespace
}  // namespace mirabel
