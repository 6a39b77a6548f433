#include "youtube/subscription_feed.hpp"

#include <gtest/gtest.h>

#include "support/http_server.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

FeedVideo at(const std::string& id, const std::string& published) {
    FeedVideo v;
    v.video.id = id;
    v.published = published;
    return v;
}

std::vector<std::string> ids(const std::vector<FeedVideo>& videos) {
    std::vector<std::string> out;
    for (const auto& v : videos) out.push_back(v.video.id);
    return out;
}

TEST(SubscriptionFeed, MergedNewestFirstOnceEachAndBounded) {
    const std::vector<std::vector<FeedVideo>> feeds = {
        {at("a3", "2026-03-01T10:00:00+00:00"), at("a1", "2026-01-01T10:00:00+00:00")},
        {},
        {at("b2", "2026-02-01T10:00:00+00:00"), at("a3", "2026-03-01T10:00:00+00:00")},  // shared upload
    };
    // a3 stands in two feeds but comes out once, and the empty feed in the middle adds nothing. By
    // date the order is March, February, January.
    EXPECT_EQ(ids(merge_feeds(feeds)), (std::vector<std::string>{"a3", "b2", "a1"}));
    // The bound counts videos after duplicates are gone: were both copies of a3 counted, b2 would
    // not fit into the two places.
    EXPECT_EQ(ids(merge_feeds(feeds, 2)), (std::vector<std::string>{"a3", "b2"}));
    EXPECT_TRUE(merge_feeds({}).empty());
}

// Five channels through real curl: three feeds, a channel that no longer
// exists (an HTML 404) and one whose answer is cut; the good ones arrive
// merged, the two others are counted and keep their videos of the kept
// list, where the channels that answered are replaced and a channel no
// longer subscribed goes.
TEST(SubscriptionFeed, OneFailingFeedNeverDropsTheOthers) {
    const std::string dir = test::fixtures_dir();
    if (dir.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const std::string head = R"(<?xml version="1.0"?><feed xmlns:yt="http://www.youtube.com/xml/schemas/2015" )"
                             R"(xmlns="http://www.w3.org/2005/Atom">)";
    const auto feed = [&](const std::string& id, const std::string& published) {
        return head + "<entry><yt:videoId>" + id + "</yt:videoId><title>" + id + "</title><published>" + published +
               "</published></entry></feed>";
    };
    const std::vector<Channel> channels = {{"UCsXVk37bltHxD1rDPwtNM8Q", "K"},
                                           {"UCTwECeGqMZee77BjdoYtI2Q", "C"},
                                           {"UCPiWIjwDZQo3UobMqvi4ggg", "P"},
                                           {"UCTGjY2I-ZUGnwVoWAGRd7XQ", "gone"},
                                           {"UC0123456789abcdefghijkl", "cut"}};
    const std::string path = "/feeds/videos.xml?channel_id=";
    test::LocalHttpServer server(Json{
        {path + channels[0].id, {{"file", dir + "/innertube/feed_user_kurzgesagt.xml"}}},
        {path + channels[1].id, {{"body", feed("newestvideo", "2027-01-01T00:00:00+00:00")}}},
        {path + channels[2].id, {{"body", head + "</feed>"}}},
        {path + channels[3].id,
         {{"status", 404},
          {"file", dir + "/innertube/feed_channel_not_found_404.html"},
          {"content_type", "text/html"}}},
        {path + channels[4].id, {{"body", feed("cutvideo000", "2027-02-01T00:00:00+00:00")}, {"cut_after", 60}}},
    });
    ASSERT_TRUE(server.ok());
    const auto of = [](const std::string& id, const std::string& channel, const std::string& published) {
        FeedVideo v = at(id, published);
        v.video.channel_id = channel;
        return v;
    };
    const std::vector<FeedVideo> kept = {
        of("keptcut0001", channels[4].id, "2027-03-01T00:00:00+00:00"),
        of("replaced001", channels[1].id, "2026-12-01T00:00:00+00:00"),
        of("keptgone001", channels[3].id, "2000-01-01T00:00:00+00:00"),
        of("unsubscribe", "UCzzzzzzzzzzzzzzzzzzzzzz", "2027-04-01T00:00:00+00:00"),
    };
    FeedRefresh refresh = fetch_subscription_feeds(channels, kept, channels, YouTubeHosts{server.base(), "https://t"});
    EXPECT_EQ(refresh.channels, 5u);
    EXPECT_EQ(refresh.failed, 2u);
    EXPECT_EQ(refresh.failed_ids, (std::vector<std::string>{channels[3].id, channels[4].id}));
    ASSERT_EQ(refresh.videos.size(), 18u);
    EXPECT_EQ(refresh.videos.front().id, "keptcut0001");
    EXPECT_EQ(refresh.videos.back().id, "keptgone001");
    EXPECT_EQ(refresh.dated.size(), refresh.videos.size());
    refresh.videos.erase(refresh.videos.begin());
    EXPECT_EQ(refresh.videos[1].id, "zg40FHOAqC0");
    EXPECT_EQ(refresh.videos[1].thumbnail_url, "https://t/vi/zg40FHOAqC0/mqdefault.jpg");
}

}  // namespace
}  // namespace mirabel
