/*
 * Checks read_channel_feed, which turns a channel's Atom document into a list of dated videos or
 * an error, and feed_views_text, which words a raw view count. Recorded answers are read where
 * fixtures_dir() names a place; hand-written documents cover empty, cut and entity-laden input and
 * need no files. The tests share nothing but the constant kHead, so they may run in any order.
 */
#include "youtube/feed.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace mirabel {
namespace {

// The feed tag is left open, so a document built on this has to add its own closing tag. The yt
// and media prefixes must be declared here for the elements that use them to parse.
const std::string kHead =
    R"(<?xml version="1.0" encoding="UTF-8"?><feed xmlns:yt="http://www.youtube.com/xml/schemas/2015" )"
    R"(xmlns:media="http://search.yahoo.com/mrss/" xmlns="http://www.w3.org/2005/Atom">)";

TEST(ChannelFeed, RecordedFeedAndItsMisbehavingRelatives) {
    const std::string dir = test::fixtures_dir();
    if (dir.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const auto feed = read_channel_feed(*read_file(dir + "/innertube/feed_user_kurzgesagt.xml", SIZE_MAX));
    ASSERT_TRUE(feed) << feed.error().message;
    ASSERT_EQ(feed->size(), 15u);
    const VideoItem& first = feed->front().video;
    EXPECT_EQ(first.id, "zg40FHOAqC0");
    EXPECT_EQ(first.title, "Jupiter Made Earth Possible");
    EXPECT_EQ(first.author, "Kurzgesagt – In a Nutshell");
    EXPECT_EQ(first.channel_id, "UCsXVk37bltHxD1rDPwtNM8Q");
    EXPECT_EQ(first.duration, "");  // feeds say none
    EXPECT_EQ(first.thumbnail_url, "https://i.ytimg.com/vi/zg40FHOAqC0/mqdefault.jpg");
    EXPECT_EQ(feed->front().published, "2026-01-22T15:01:42+00:00");
    for (std::size_t i = 0; i < feed->size(); ++i) {
        EXPECT_NE((*feed)[i].video.views.find(" view"), std::string::npos) << i;
        if (i > 0) {
            // Stamps are compared as text. That agrees with time order while they share one layout
            // and one offset, as in 2026-01-22T15:01:42+00:00.
            EXPECT_LE((*feed)[i].published, (*feed)[i - 1].published) << i;  // newest first
        }
    }

    const auto not_found = read_channel_feed(*read_file(dir + "/innertube/feed_channel_not_found_404.html", SIZE_MAX));
    ASSERT_FALSE(not_found);
    // With a start of 0, rfind can match at the front only, so this asks that the message begins
    // with the prefix.
    EXPECT_EQ(not_found.error().message.rfind("Feed: ", 0), 0u);
}

TEST(ChannelFeed, EmptyCutAndHostileDocuments) {
    // A feed without entries is a success with an empty list, not an error.
    const auto empty = read_channel_feed(kHead + "<title>Quiet</title></feed>");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    const std::string one = kHead +
                            "<entry><yt:videoId>abcdefghijk</yt:videoId><title>T &amp; U</title>"
                            "<author><name>N</name><uri>https://www.youtube.com/channel/UCsXVk37bltHxD1rDPwtNM8Q</uri>"
                            "</author><media:group><media:community><media:statistics views=\"1234\"/>"
                            "</media:community></media:group></entry></feed>";
    const auto read = read_channel_feed(one);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().video.title, "T & U");
    EXPECT_EQ(read->front().video.channel_id, "UCsXVk37bltHxD1rDPwtNM8Q");  // from the author's address
    EXPECT_EQ(read->front().video.views, "1,234 views");

    // In the entity document the text grows tenfold at each of seven steps, from 10 characters in
    // a to 100,000,000 in i, out of a few hundred bytes of input.
    const char* const refused[] = {
        "",
        "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry>",  // cut
        "<rss><channel/></rss>",                                // not Atom
        // Entities that expand a billion times.
        "<?xml version=\"1.0\"?><!DOCTYPE f [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY g \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
        "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>&i;</title></entry></feed>",
    };
    for (const char* doc : refused) EXPECT_FALSE(read_channel_feed(doc)) << doc;

    // An external entity is never fetched: the title stays empty.
    const auto external = read_channel_feed(
        "<?xml version=\"1.0\"?><!DOCTYPE f [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
        "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:yt=\"http://www.youtube.com/xml/schemas/2015\">"
        "<entry><yt:videoId>abcdefghijk</yt:videoId><title>&x;</title></entry></feed>");
    // Either outcome passes: the whole document refused, or one entry whose empty title became the
    // default text. The file's content as a title would fail.
    if (external) {
        ASSERT_EQ(external->size(), 1u);
        EXPECT_EQ(external->front().video.title, "Untitled Video");
    }
}

TEST(ChannelFeed, ViewCounts) {
    // Leading zeros go before the digits are grouped by threes, so 0012345 reads 12,345, and only
    // a count of 1 takes the singular. An empty count or one with a character that is no digit, a
    // minus sign included, gives no text.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0 views"},
        {"1", "1 view"},
        {"999", "999 views"},
        {"1000", "1,000 views"},
        {"0012345", "12,345 views"},
        {"1234567", "1,234,567 views"},
        {"", ""},
        {"12a", ""},
        {"-5", ""},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(feed_views_text(count), text) << count;
}

}  // namespace
}  // namespace mirabel
