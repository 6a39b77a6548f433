#include "youtube/channel.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/http_server.hpp"
#include "support/recorded_answer.hpp"
#include "test_util.hpp"
#include "youtube/curl.hpp"

namespace mirabel {
namespace {

// Whole strings are compared, so key order counts as well as content: the keys stand in
// alphabetical order at each level, such as browseId, context, params.
TEST(ChannelBodies, ExactBytes) {
    EXPECT_EQ(channel_browse_body("UCsXVk37bltHxD1rDPwtNM8Q", "US"),
              R"({"browseId":"UCsXVk37bltHxD1rDPwtNM8Q","context":{"client":{"clientName":"WEB",)"
              R"("clientVersion":"2.20260519.10.00","gl":"US","hl":"en"}},"params":"EgZ2aWRlb3PyBgQKAjoA"})");
    // The region "VI" becomes gl "VN" with hl "vi", while "US" maps to itself with "en". A
    // continuation carries the token in place of browseId and params, and a quote inside the token
    // must arrive escaped.
    EXPECT_EQ(browse_continuation_body("4qmF\"x", "VI"),
              R"({"context":{"client":{"clientName":"WEB","clientVersion":"2.20260519.10.00","gl":"VN",)"
              R"("hl":"vi"}},"continuation":"4qmF\"x"})");
    EXPECT_EQ(related_body("K4DyBUG242c", "US"),
              R"({"context":{"client":{"clientName":"WEB","clientVersion":"2.20260519.10.00","gl":"US",)"
              R"("hl":"en"}},"videoId":"K4DyBUG242c"})");
}

// The recorded channel pages in both shapes, the continuation, and the
// watch-next answer.
TEST(ChannelPages, RecordedAnswers) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    struct Case {
        const char* file;
        const char* channel;
        const char* title;  // the channel's name in the answer
        std::size_t count;
        const char* first;
        const char* last;
        const char* first_duration;
        const char* token_start;
    };
    const Case cases[] = {
        {"browse_channel_videos_UCTwECeGqMZee77BjdoYtI2Q.json", "UCTwECeGqMZee77BjdoYtI2Q", "Creative Commons", 30,
         "BD-LB23rRBE", "Wi5vPm56fzg", "1:07:34", "4qmFsgLZCRIY"},
        {"browse_channel_videos_continuation.json", "UCTwECeGqMZee77BjdoYtI2Q", "", 30, "CIFHx7_z3Vc", "9c1Kl8ElHug",
         "1:00:01", "4qmFsgLBGBIY"},
        {"browse_channel_home_UCsXVk37bltHxD1rDPwtNM8Q.json", "UCsXVk37bltHxD1rDPwtNM8Q", "Kurzgesagt – In a Nutshell",
         30, "D0WQK7cMJn8", "reSfF60-2S4", "3:03", "4qmFsgKJERIY"},
        // Past streams, one with a row of badges under its views.
        {"browse_channel_livestreams_tab.json", "UCR-DXc1voovS8nhAvccRZhg", "Jeff Geerling", 30, "27J-wwgZydE",
         "nLoJ2L0AzDY", "50:53", "4qmFsgKdCxIY"},
    };
    for (const auto& c : cases) {
        const Json answer = test::recorded_answer(c.file);
        EXPECT_EQ(channel_title(answer), c.title) << c.file;
        const VideoPage page = read_channel_page(answer, c.channel, "Known Name");
        ASSERT_EQ(page.videos.size(), c.count) << c.file;
        EXPECT_EQ(page.videos.front().id, c.first) << c.file;
        EXPECT_EQ(page.videos.back().id, c.last) << c.file;
        EXPECT_EQ(page.videos.front().duration, c.first_duration) << c.file;
        ASSERT_TRUE(page.token) << c.file;
        EXPECT_EQ(page.token->substr(0, 12), c.token_start) << c.file;
        for (const auto& v : page.videos) {
            EXPECT_EQ(v.channel_id, c.channel) << c.file;
            EXPECT_EQ(v.author, "Known Name") << c.file;
            EXPECT_NE(v.views, "Popular") << c.file << " " << v.id;
            EXPECT_FALSE(v.title.empty()) << c.file;
        }
    }

    // The older layout: videos of a grid in shelves, among albums and
    // playlists (which are no videos); their lengths on the thumbnails.
    const VideoPage music = read_channel_page(test::recorded_answer("browse_channel_grid_layout_music_topic.json"),
                                              "UC-9-kyTW8ZkZNDHQJ6FgpwQ", "Music");
    ASSERT_EQ(music.videos.size(), 24u);
    EXPECT_EQ(music.videos.front().id, "7sxVHYZ_PnA");
    EXPECT_EQ(music.videos.front().title, "Harry Styles - Aperture (Official Video)");
    EXPECT_EQ(music.videos.front().duration, "5:52");
    EXPECT_EQ(music.videos.front().views, "10,211,764 views");

    const auto related = read_related(test::recorded_answer("next_web_K4DyBUG242c.json"));
    ASSERT_EQ(related.size(), 20u);
    EXPECT_EQ(
        related.front(),
        (VideoItem{"hbK5C_DxiKk", "Top 30 NoCopyrightSounds Best of NCS 2H NoCopyrightSounds NCS The Best of all time",
                   "FlorianWirtz7", "1.1m views", "1:48:47", "https://i.ytimg.com/vi/hbK5C_DxiKk/mqdefault.jpg",
                   "UCl3rvvxLQKfTTauevCXZD5Q"}));
    EXPECT_EQ(related.back().id, "Fmji3wce4rc");
    // The watched video itself and the Shorts shelf are not among them.
    for (const auto& v : related) EXPECT_NE(v.id, "K4DyBUG242c");
    EXPECT_TRUE(read_related(Json::object()).empty());
}

// Both pages of a channel through real curl against a local server; a
// refused and an empty answer are errors, never an empty channel.
TEST(ChannelPages, FetchedPageByPage) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const std::string dir = test::fixtures_dir() + "/innertube/";
    test::LocalHttpServer server(Json{
        {"/one/youtubei/v1/browse", {{"file", dir + "browse_channel_videos_UCTwECeGqMZee77BjdoYtI2Q.json"}}},
        {"/two/youtubei/v1/browse", {{"file", dir + "browse_channel_videos_continuation.json"}}},
        {"/refused/youtubei/v1/browse", {{"status", 403}, {"body", "no"}}},
        {"/empty/youtubei/v1/browse", {{"body", "{\"contents\":{}}"}}},
        {"/one/youtubei/v1/next", {{"file", dir + "next_web_K4DyBUG242c.json"}}},
    });
    ASSERT_TRUE(server.ok());
    const auto hosts = [&](const char* prefix) { return YouTubeHosts{server.base() + prefix, "https://t"}; };
    const auto first = fetch_channel_page("UCTwECeGqMZee77BjdoYtI2Q", "Old Name", "", "US", hosts("/one"));
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->videos.size(), 30u);
    EXPECT_EQ(first->videos.front().author, "Creative Commons");  // the answer's name wins
    ASSERT_TRUE(first->token);
    const auto second =
        fetch_channel_page("UCTwECeGqMZee77BjdoYtI2Q", "Creative Commons", *first->token, "US", hosts("/two"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->videos.front().id, "CIFHx7_z3Vc");
    EXPECT_EQ(second->videos.front().author, "Creative Commons");
    EXPECT_FALSE(fetch_channel_page("UCTwECeGqMZee77BjdoYtI2Q", "x", "", "US", hosts("/refused")));
    EXPECT_EQ(fetch_channel_page("UCTwECeGqMZee77BjdoYtI2Q", "x", "", "US", hosts("/empty")).error().message,
              "no videos");
    const auto related = fetch_related("K4DyBUG242c", "US", hosts("/one"));
    ASSERT_TRUE(related);
    EXPECT_EQ(related->size(), 20u);
}

// Channels the service will not show, by their recorded answers: its own
// words, the age-gated channel's name, and an id it does not take (HTTP
// 400); the pages it shows hold no refusal.
TEST(ChannelRefusals, RecordedAnswers) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const std::pair<const char*, ChannelRefusal> cases[] = {
        {"browse_channel_removed_guidelines.json",
         {"This channel was removed because it violated our Community Guidelines.", ""}},
        {"browse_channel_terminated_tos.json",
         {"This account has been terminated for a violation of YouTube's Terms of Service.", ""}},
        {"browse_channel_does_not_exist.json", {"This channel does not exist.", ""}},
        {"browse_channel_invalid_id_400.json", {"This channel does not exist.", ""}},
        {"browse_channel_age_gate.json", {"Sign in to view this channel", "Laphroaig Whisky"}},
    };
    for (const auto& [file, want] : cases) EXPECT_EQ(read_channel_refusal(test::recorded_answer(file)), want) << file;
    for (const char* shown :
         {"browse_channel_videos_UCTwECeGqMZee77BjdoYtI2Q.json", "browse_channel_home_UCsXVk37bltHxD1rDPwtNM8Q.json",
          "browse_playlist_lockup_page_1.json", "next_web_K4DyBUG242c.json"}) {
        EXPECT_FALSE(read_channel_refusal(test::recorded_answer(shown))) << shown;
    }
    // Other errors of the service say nothing of the channel; an alert that
    // is no error is no refusal.
    EXPECT_FALSE(read_channel_refusal(Json::parse(R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED"}})")));
    EXPECT_FALSE(read_channel_refusal(
        Json::parse(R"({"alerts":[{"alertRenderer":{"type":"INFO","text":{"simpleText":"Hidden videos"}}}]})")));
    EXPECT_EQ(
        read_channel_refusal(Json::parse(
            R"({"alerts":[{"alertRenderer":{"type":"ERROR","text":{"runs":[{"text":"Gone"},{"text":" now"}]}}}]})")),
        (ChannelRefusal{"Gone now", ""}));
}

// Through real curl: a refusal is a page with no videos that says why,
// the 400 answer too.
TEST(ChannelRefusals, FetchedAsTheServiceAnswers) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const std::string dir = test::fixtures_dir() + "/innertube/";
    test::LocalHttpServer server(Json{
        {"/gate/youtubei/v1/browse", {{"file", dir + "browse_channel_age_gate.json"}}},
        {"/bad/youtubei/v1/browse", {{"status", 400}, {"file", dir + "browse_channel_invalid_id_400.json"}}},
    });
    ASSERT_TRUE(server.ok());
    const auto gate = fetch_channel_page("UCbfnHqxXs_K3kvaH-WlNlig", "x", "", "US",
                                         YouTubeHosts{server.base() + "/gate", "https://t"});
    ASSERT_TRUE(gate) << gate.error().message;
    EXPECT_TRUE(gate->videos.empty());
    EXPECT_FALSE(gate->token);
    EXPECT_EQ(gate->refusal, (ChannelRefusal{"Sign in to view this channel", "Laphroaig Whisky"}));
    const auto bad =
        fetch_channel_page("DOESNT-EXIST", "x", "", "US", YouTubeHosts{server.base() + "/bad", "https://t"});
    ASSERT_TRUE(bad) << bad.error().message;
    EXPECT_EQ(bad->refusal, (ChannelRefusal{"This channel does not exist.", ""}));
}

// A request through a runner with a token ends as soon as another thread
// cancels it, its curl killed, though the server never answers.
TEST(ChannelPages, ACancelledRequestEndsAtOnce) {
    test::LocalHttpServer server(Json{{"/youtubei/v1/browse", {{"stall", 600}, {"body", "{}"}}}});
    ASSERT_TRUE(server.ok());
    CancelToken cancel;
    // The runner is given a pointer to the token, so the token is declared first and outlives it.
    CancellableRunner runner(real_machine(), &cancel);
    // Waiting until the server has recorded the request makes sure that the cancel meets a running
    // curl, not one yet to be started.
    std::thread user([&] {
        while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancel.cancel();
    });
    const auto page =
        fetch_channel_page("UCTwECeGqMZee77BjdoYtI2Q", "x", "", "US", YouTubeHosts{server.base(), "https://t"}, runner);
    // The thread uses server and cancel by reference, and destroying a std::thread that was not
    // joined ends the program.
    user.join();
    EXPECT_FALSE(page);
    EXPECT_TRUE(server.answers().empty());  // nothing came back: curl was ended, not answered
}

}  // namespace
}  // namespace mirabel
