#include "youtube/playlist.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/http_server.hpp"
#include "support/recorded_answer.hpp"
#include "test_util.hpp"
#include "youtube/search.hpp"

namespace mirabel {
namespace {

TEST(PlaylistBodies, ExactBytesAndIds) {
    // A playlist is browsed under "VL" plus its id and needs no params. A channel's playlists are
    // browsed under the channel id as it stands, with params choosing the tab.
    EXPECT_EQ(playlist_browse_body("PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj", "US"),
              R"({"browseId":"VLPLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj","context":{"client":{"clientName":"WEB",)"
              R"("clientVersion":"2.20260519.10.00","gl":"US","hl":"en"}}})");
    EXPECT_EQ(channel_playlists_body("UC2DjFE7Xf11URZqWBigcVOQ", "US"),
              R"({"browseId":"UC2DjFE7Xf11URZqWBigcVOQ","context":{"client":{"clientName":"WEB",)"
              R"("clientVersion":"2.20260519.10.00","gl":"US","hl":"en"}},"params":"EglwbGF5bGlzdHPyBgQKAkIA"})");
    // Known prefixes such as PL, OLAK5uy_ and UU are accepted. A bare prefix is not enough, a mix
    // (RD) is refused, and so is an id that already has "VL", which would otherwise get it twice.
    // Characters that belong to a path or to another query parameter are refused too.
    const std::pair<const char*, bool> ids[] = {
        {"PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj", true},
        {"OLAK5uy_kZ0rb3cN8XwG2bG4", true},
        {"UUsXVk37bltHxD1rDPwtNM8Q", true},
        {"PLAD454F0807B6CB80", true},
        {"RDQMgEzdN5RuCXE", false},
        {"PL", false},
        {"PL../../etc/passwd", false},
        {"PL-Kfoo&list=x", false},
        {"VLPLMC9KNkIncKtPzgY", false},
    };
    for (const auto& [id, ok] : ids) EXPECT_EQ(is_playlist_id(id), ok) << id;
}

// The recorded answers: a search filtered to playlists (19 playlists; the
// podcast among them is not one), a channel's Playlists tab (30, owned by
// the channel), and a playlist's two pages (100 videos each, the first
// with the token of the second).
TEST(PlaylistReaders, RecordedAnswers) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const auto search = read_playlist_cards(test::recorded_answer("search_web_playlists_only.json"), "https://t");
    ASSERT_EQ(search.size(), 19u);
    EXPECT_EQ(search.front(),
              (PlaylistCard{"PLAD454F0807B6CB80", "Tests du grenier", "Joueur Du Grenier", "UC_yP2DpIgs5Y1uWC0T03Chw",
                            "102 videos", "https://t/vi/Zw6s3g1VpUc/mqdefault.jpg"}));
    for (const auto& card : search) {
        EXPECT_FALSE(card.title.empty()) << card.id;
        EXPECT_NE(card.count.find(" video"), std::string::npos) << card.id;
    }
    // A search's cards: the same playlists as cards of their own kind; the
    // other lists skip them.
    std::vector<VideoItem> items;
    collect_videos(test::recorded_answer("search_web_playlists_only.json"), items, "https://t", Playlists::Kept);
    ASSERT_EQ(items.size(), 19u);
    EXPECT_TRUE(items.front().is_playlist());
    EXPECT_EQ(items.front().id, "PLAD454F0807B6CB80");
    EXPECT_EQ(items.front().duration, "102 videos");
    std::vector<VideoItem> skipped;
    collect_videos(test::recorded_answer("search_web_playlists_only.json"), skipped, "https://t");
    EXPECT_TRUE(skipped.empty());
    // A filtered search's channels become channel cards; other searches
    // skip them.
    std::vector<VideoItem> channels;
    collect_videos(test::recorded_answer("search_web_channels_only.json"), channels, "https://t",
                   Playlists::KeptWithChannels);
    ASSERT_EQ(channels.size(), 20u);
    EXPECT_TRUE(channels.front().is_channel());
    EXPECT_EQ(channels.front().id, "UCZRcA_nO3Kt-SOml2mY8D9g");
    EXPECT_EQ(channels.front().channel_id, "UCZRcA_nO3Kt-SOml2mY8D9g");
    EXPECT_EQ(channels.front().title, "test");
    EXPECT_EQ(channels.front().author, "@tutorialismic");
    EXPECT_EQ(channels.front().views, "234k subscribers");
    std::vector<VideoItem> unfiltered;
    collect_videos(test::recorded_answer("search_web_channels_only.json"), unfiltered, "https://t", Playlists::Kept);
    EXPECT_TRUE(unfiltered.empty());

    const auto tab = read_playlist_cards(test::recorded_answer("browse_channel_playlists_tab.json"), "https://t");
    ASSERT_EQ(tab.size(), 30u);
    EXPECT_EQ(tab.front().id, "PLvOlSehNtuHtAlWfU05ycHQdkSoE0rR20");
    EXPECT_EQ(tab.front().title, "uTimer Project");
    EXPECT_EQ(tab.front().count, "2 videos");
    EXPECT_TRUE(tab.front().owner.empty());

    const auto first = read_playlist_page(test::recorded_answer("browse_playlist_page_1.json"), "https://t");
    ASSERT_EQ(first.videos.size(), 100u);
    EXPECT_EQ(first.skipped, 0u);
    ASSERT_TRUE(first.token);
    const VideoItem& v = first.videos.front();
    EXPECT_EQ(v.id, "euCqAq6BRa4");
    EXPECT_EQ(v.title, "DJ Snake - Let Me Love You ft. Justin Bieber");
    EXPECT_EQ(v.author, "DJ Snake");
    EXPECT_EQ(v.channel_id, "UC_x8HoD18XJkILQBreVENUQ");
    EXPECT_EQ(v.duration, "3:26");
    const auto second = read_playlist_page(test::recorded_answer("browse_playlist_page_2.json"), "https://t");
    EXPECT_EQ(second.videos.size(), 100u);
    EXPECT_FALSE(second.token);
    EXPECT_EQ(playlist_title(test::recorded_answer("browse_playlist_header.json")),
              "Pop Music Playlist - Timeless Pop Songs (Updated Weekly 2026)");
}

// The same playlist recorded in July in the newer shape: video lockups, 100
// a page, the first with the token of the second. A video both recordings
// hold reads as the same card either way (its title was changed between).
TEST(PlaylistReaders, RecordedLockupPages) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const auto first = read_playlist_page(test::recorded_answer("browse_playlist_lockup_page_1.json"), "https://t");
    ASSERT_EQ(first.videos.size(), 100u);
    EXPECT_EQ(first.skipped, 0u);
    ASSERT_TRUE(first.token);
    EXPECT_EQ(first.token->rfind("4qmFsgKBARIkVkxQTE1DOUtOa0luY0t0UHpnWS01", 0), 0u);
    const VideoItem& v = first.videos.front();
    EXPECT_EQ(v.id, "kPa7bsKwL-c");
    EXPECT_EQ(v.title, "Lady Gaga, Bruno Mars - Die With A Smile (Official Music Video)");
    EXPECT_EQ(v.author, "Lady Gaga");
    EXPECT_EQ(v.channel_id, "UCNL1ZadSjHpjm4q9j2sVtOA");
    EXPECT_EQ(v.duration, "4:13");
    EXPECT_EQ(v.views, "1.7bn views");  // what the answer gives, not where the card is
    EXPECT_EQ(v.thumbnail_url, "https://t/vi/kPa7bsKwL-c/mqdefault.jpg");
    // A video of several channels links none of them ("ROSÉ and Bruno Mars").
    for (const auto& video : first.videos) {
        EXPECT_FALSE(video.duration.empty()) << video.id;
        EXPECT_EQ(video.channel_id.empty(), test::contains(video.author, " and ")) << video.id;
    }
    const auto second = read_playlist_page(test::recorded_answer("browse_playlist_lockup_page_2.json"), "https://t");
    EXPECT_EQ(second.videos.size(), 100u);
    EXPECT_FALSE(second.token);

    const auto older = read_playlist_page(test::recorded_answer("browse_playlist_page_1.json"), "https://t");
    const auto find = [](const PlaylistPage& page, const std::string& id) {
        const auto it = std::find_if(page.videos.begin(), page.videos.end(), [&](auto& x) { return x.id == id; });
        return it == page.videos.end() ? VideoItem{} : *it;
    };
    const VideoItem then = find(older, "euCqAq6BRa4");
    const VideoItem now = find(first, "euCqAq6BRa4");
    ASSERT_FALSE(now.id.empty());
    EXPECT_EQ(now.title, "DJ Snake - Let Me Love You (Official Music Video) ft. Justin Bieber");
    EXPECT_EQ(now.author, then.author);
    EXPECT_EQ(now.channel_id, then.channel_id);
    EXPECT_EQ(now.duration, then.duration);
    // Each recording gives the views of its day.
    EXPECT_EQ(now.views, "2bn views");
    EXPECT_EQ(then.views, "1.8bn views");
    EXPECT_EQ(now.thumbnail_url, then.thumbnail_url);
}

// What the recorded answers do not hold: the older playlistRenderer, and
// entries that cannot be played (private, deleted, no id) skipped and
// counted; a length from lengthSeconds when there is no lengthText; an
// entry without its views says "Playlist".
TEST(PlaylistReaders, OlderCardsAndEntriesThatCannotBePlayed) {
    const Json cards = Json::parse(R"({"contents":[
        {"playlistRenderer":{"playlistId":"PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj","title":{"simpleText":"Hits"},
          "videoCount":"42","shortBylineText":{"runs":[{"text":"Redlist",
          "navigationEndpoint":{"browseEndpoint":{"browseId":"UCs72iRpTEuwV3y6pdWYLgiw"}}}]},
          "thumbnails":[{"thumbnails":[{"url":"https://i.ytimg.com/vi/euCqAq6BRa4/hqdefault.jpg"}]}]}},
        {"playlistRenderer":{"playlistId":"RDMM","title":{"simpleText":"A mix"}}},
        {"lockupViewModel":{"contentId":"PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj","contentType":"LOCKUP_CONTENT_TYPE_PLAYLIST"}}
    ]})");
    const auto read = read_playlist_cards(cards, "https://t");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0],
              (PlaylistCard{"PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj", "Hits", "Redlist", "UCs72iRpTEuwV3y6pdWYLgiw",
                            "42 videos", "https://t/vi/euCqAq6BRa4/mqdefault.jpg"}));
    const Json page = Json::parse(R"({"contents":[
        {"playlistVideoRenderer":{"videoId":"aaaaaaaaaaa","title":{"runs":[{"text":"[Private video]"}]},"isPlayable":false}},
        {"playlistVideoRenderer":{"videoId":"bbbbbbbbbbb","title":{"runs":[{"text":"[Deleted video]"}]}}},
        {"playlistVideoRenderer":{"title":{"runs":[{"text":"No id"}]}}},
        {"playlistVideoRenderer":{"videoId":"ccccccccccc","title":{"runs":[{"text":"Long one"}]},"lengthSeconds":"3723"}},
        {"playlistVideoRenderer":{"videoId":"ccccccccccc","title":{"runs":[{"text":"Again"}]}}}
    ]})");
    const auto videos = read_playlist_page(page, "https://t");
    ASSERT_EQ(videos.videos.size(), 1u);
    EXPECT_EQ(videos.videos[0].duration, "1:02:03");
    EXPECT_EQ(videos.videos[0].views, "Playlist");  // no videoInfo: where it is
    EXPECT_EQ(videos.skipped, 3u);
    EXPECT_FALSE(videos.token);
}

// A playlist page by page through real curl: the first request browses
// "VL" + the id, the second sends the first answer's token; in either of
// the shapes the service has sent.
class PlaylistPages : public ::testing::TestWithParam<const char*> {};

TEST_P(PlaylistPages, FetchedPageByPage) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const std::string dir = test::fixtures_dir() + "/innertube/";
    const std::string shape = GetParam();
    test::LocalHttpServer server(Json{
        {"/youtubei/v1/browse",
         {{"by_body",
           {{"\"browseId\":\"VLPLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj\"",
             {{"file", dir + "browse_playlist_" + shape + "page_1.json"}}},
            {"\"continuation\"", {{"file", dir + "browse_playlist_" + shape + "page_2.json"}}}}}}},
    });
    ASSERT_TRUE(server.ok());
    const YouTubeHosts hosts{server.base(), "https://t"};
    const auto first = fetch_playlist_page("PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj", "", "US", hosts);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->videos.size(), 100u);
    ASSERT_TRUE(first->token);
    const auto second = fetch_playlist_page("PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj", *first->token, "US", hosts);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(second->videos.size(), 100u);
    EXPECT_FALSE(second->token);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(test::contains(requests[1].value("body", ""), "\"continuation\":\"" + *first->token + "\""));
    EXPECT_FALSE(fetch_playlist_page("PL../../x", "", "US", hosts));
    EXPECT_EQ(server.requests().size(), 2u);  // an id of another form is never asked
}

INSTANTIATE_TEST_SUITE_P(Shapes, PlaylistPages, ::testing::Values("", "lockup_"));

}  // namespace
}  // namespace mirabel
