#include "youtube/home_feed.hpp"

#include <gtest/gtest.h>

#include "storage/files.hpp"
#include "support/http_server.hpp"
#include "test_util.hpp"
#include "youtube/categories.hpp"

namespace mirabel {
namespace {

// Offline, the refresh keeps the feed cached before; it used to save the
// built-in list over it.
TEST(HomeFeed, OfflineRefreshKeepsTheCachedFeed) {
    test::TempDir dir;
    const std::vector<VideoItem> before = {VideoItem{"old", "t", "a", "v", "d", "u"}};
    save_home_feed(before, dir.path());
    SharedState shared;
    shared.region->set("US");
    // A port that refuses connections makes each request fail at once, without waiting for curl's
    // time limits.
    const YouTubeHosts offline{"http://127.0.0.1:" + std::to_string(test::refused_port()), "https://t"};
    refresh_home_feed(shared, offline, dir.path());
    EXPECT_EQ(load_home_feed(dir.path()), before);
}

// A start that cannot reach the service shows the built-in picks, says it
// is offline and keeps them out of the cache (the next start asks again);
// an answer without videos is not offline, and not saved either.
TEST(HomeFeed, InitialFetchOfflineShowsThePicksWithoutSavingThem) {
    test::TempDir dir;
    SharedState shared;
    shared.region->set("US");
    const YouTubeHosts offline{"http://127.0.0.1:" + std::to_string(test::refused_port()), "https://t"};
    const InitialFeed feed = fetch_initial_feed(shared, offline, dir.path());
    EXPECT_TRUE(feed.offline);
    EXPECT_EQ(feed.videos, fallback_videos(""));
    EXPECT_TRUE(load_home_feed(dir.path()).empty());

    test::LocalHttpServer server(Json{{"/yt/youtubei/v1/search", {{"body", "{}"}}}});
    ASSERT_TRUE(server.ok());
    const InitialFeed empty = fetch_initial_feed(shared, YouTubeHosts{server.base() + "/yt", "https://t"}, dir.path());
    EXPECT_FALSE(empty.offline);
    EXPECT_EQ(empty.videos, fallback_videos(""));
    EXPECT_TRUE(load_home_feed(dir.path()).empty());
}

TEST(HomeFeed, InitialFetchSavesWhatItShows) {
    test::TempDir dir;
    test::LocalHttpServer server(
        Json{{"/yt/youtubei/v1/search", {{"file", MIRABEL_SOURCE_DIR "/tests/youtube/fixtures/mweb_search.json"}}}});
    ASSERT_TRUE(server.ok());
    SharedState shared;
    shared.region->set("VI");
    const auto [videos, offline] =
        fetch_initial_feed(shared, YouTubeHosts{server.base() + "/yt", "https://t"}, dir.path());
    EXPECT_FALSE(offline);
    EXPECT_EQ(videos.size(), 5u);
    EXPECT_EQ(load_home_feed(dir.path()), videos);
    EXPECT_EQ(server.requests().at(0)["body"], R"({"context":{"client":{"clientName":"MWEB","clientVersion":)"
                                               R"("2.20240901.01.00","gl":"VN","hl":"vi"}},"params":"CAI%3D",)"
                                               R"("query":"video moi nhat viet nam hom nay"})");
    EXPECT_EQ(shared.continuations->get().at("video moi nhat viet nam hom nay").token, "TOKEN-MWEB-1");
}

}  // namespace
}  // namespace mirabel
