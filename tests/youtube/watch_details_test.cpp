/*
 * Checks how answers in JSON become a WatchDetails record and how times and links are found in
 * plain text. Recorded answers go through details_from_player and details_from_watch_next, and
 * fill_details lays the second result over the first, the order in which a caller gets them. Small
 * hand-written answers cover turned-off comments, members of unexpected types and the description
 * bound. The last test gives find_text_marks one string mixing text to be marked with near misses,
 * then compares each mark's range, kind and value. The tests share no state, and the first two
 * need the recorded answers on disk.
 */
#include "youtube/watch_details.hpp"

#include <gtest/gtest.h>

#include "support/recorded_answer.hpp"
#include "test_util.hpp"
#include "youtube/text_marks.hpp"

namespace mirabel {
namespace {

// The recorded watch-next answers: the primary and secondary info and the
// comment section's first token.
TEST(WatchDetails, RecordedWatchNextAnswers) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    // The two _start fields are compared as prefixes and the others whole. Views, date and likes
    // are display text, so "561k" is expected as written and not as a number.
    struct Case {
        const char* file;
        const char* id;
        const char* title_start;
        const char* channel;
        const char* channel_id;
        const char* views;
        const char* date;
        const char* likes;
        const char* description_start;
    };
    // A new row must also meet the loop's shared checks: a description over 500 bytes, a comments
    // token with the common prefix and no comments message.
    const Case cases[] = {
        {"next_web_comments_start.json", "xaQJbozY_Is", "What Dinosaurs ACTUALLY Looked Like?",
         "Kurzgesagt – In a Nutshell", "UCsXVk37bltHxD1rDPwtNM8Q", "14,640,401 views", "12 Oct 2021", "561k",
         "The 12,022 Calendar is sold out check out more scienc-y products created with love here: "
         "https://kgs.link/shop-151\n\nSources & further reading:\n"},
        {"next_web_K4DyBUG242c.json", "K4DyBUG242c", "Cartoon", "NoCopyrightSounds", "UC_aEa8K-EOJ3D6gOs7HcyNg",
         "559,590,608 views", "9 Jul 2015", "7.6m", "NCS/NoCopyrightSounds: Empowering Creators"},
        {"next_web_chapters_cV5TjZCJkuA.json", "cV5TjZCJkuA", "This Smartphone Changes Everything", "Unbox Therapy",
         "UCsTcErHg8oDvUnTzoqsYeNw", "22,112,647 views", "19 Jun 2018", "348k", "The Oppo Find X may be"},
    };
    for (const auto& c : cases) {
        const WatchDetails d = details_from_watch_next(test::recorded_answer(c.file));
        EXPECT_EQ(d.video_id, c.id) << c.file;
        EXPECT_TRUE(d.title.starts_with(c.title_start)) << d.title;
        EXPECT_EQ(d.channel, c.channel) << c.file;
        EXPECT_EQ(d.channel_id, c.channel_id) << c.file;
        EXPECT_EQ(d.views, c.views) << c.file;
        EXPECT_EQ(d.date, c.date) << c.file;
        EXPECT_EQ(d.likes, c.likes) << c.file;
        EXPECT_TRUE(d.description.starts_with(c.description_start)) << d.description.substr(0, 80);
        // The prefix check alone would pass on a shortened description, so the length is checked
        // too.
        EXPECT_GT(d.description.size(), 500U) << c.file;
        EXPECT_TRUE(d.comments_token.starts_with("Eg0SC")) << c.file;
        EXPECT_EQ(d.comments_message, "") << c.file;
    }
    // One token is compared whole, which also shows that its closing %3D stays percent-encoded.
    EXPECT_EQ(details_from_watch_next(test::recorded_answer("next_web_comments_start.json")).comments_token,
              "Eg0SC3hhUUpib3pZX0lzGAYyJSIRIgt4YVFKYm96WV9JczAAeAJCEGNvbW1lbnRzLXNlY3Rpb24%3D");
}

// What the player answer gives at once, then the watch-next answer filling
// in what it adds over it.
TEST(WatchDetails, PlayerAnswerThenWatchNext) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    WatchDetails d = details_from_player(test::recorded_answer("player_web_signaturecipher_K4DyBUG242c.json"));
    EXPECT_EQ(d.video_id, "K4DyBUG242c");
    EXPECT_TRUE(d.title.starts_with("Cartoon, Jéja - On & On (feat. Daniel Levi)")) << d.title;
    EXPECT_EQ(d.channel, "NoCopyrightSounds");
    EXPECT_EQ(d.channel_id, "UC_aEa8K-EOJ3D6gOs7HcyNg");
    EXPECT_EQ(d.views, "510,528,627 views");
    EXPECT_EQ(d.date, "2015-07-09");
    // The player answer yields no likes, so this field stays empty until the watch-next answer
    // fills it.
    EXPECT_EQ(d.likes, "");
    EXPECT_TRUE(d.description.starts_with("NCS/NoCopyrightSounds: Empowering Creators")) << d.description;
    // Filling replaces values already set as well as empty ones: views go from 510,528,627 to
    // 559,590,608, and the date changes from 2015-07-09 to the display form.
    fill_details(d, details_from_watch_next(test::recorded_answer("next_web_K4DyBUG242c.json")));
    EXPECT_EQ(d.views, "559,590,608 views");
    EXPECT_EQ(d.date, "9 Jul 2015");
    EXPECT_EQ(d.likes, "7.6m");
    EXPECT_FALSE(d.comments_token.empty());
    // An answer without the video's details (the TV client's) leaves the
    // card's fields to the screen.
    const WatchDetails tv = details_from_player(test::recorded_answer("player_tvhtml5_M4gD1WSo5mA.json"));
    EXPECT_EQ(tv.title, "");
    EXPECT_EQ(tv.description, "");
}

TEST(WatchDetails, SmallAnswers) {
    // Comments turned off: the section's message, no token.
    const Json off = Json::parse(R"({"contents":{"twoColumnWatchNextResults":{"results":{"results":{"contents":[
        {"itemSectionRenderer":{"sectionIdentifier":"comment-item-section","contents":[
          {"messageRenderer":{"text":{"runs":[{"text":"Comments are turned off. "},{"text":"Learn more"}]}}}]}}]}}}}})");
    // The text runs are joined with nothing between them; the space before "Learn more" comes from
    // the end of the first run.
    EXPECT_EQ(details_from_watch_next(off).comments_message, "Comments are turned off. Learn more");
    EXPECT_EQ(details_from_watch_next(off).comments_token, "");
    // Members of other types, and no answer at all.
    const Json odd = Json::parse(R"({"videoDetails":{"title":7,"viewCount":"12x","shortDescription":["a"]},
        "microformat":{"playerMicroformatRenderer":{"uploadDate":"2020-01-02"}}})");
    // A numeric title reads as empty instead of throwing, while a count that is not all digits is
    // kept as it stands, without grouping or the word "views".
    const WatchDetails d = details_from_player(odd);
    EXPECT_EQ(d.title, "");
    EXPECT_EQ(d.views, "12x");
    EXPECT_EQ(d.date, "2020-01-02");
    // An answer that is not an object gives a default record, equal in every compared field.
    EXPECT_EQ(details_from_watch_next(Json::array()), WatchDetails{});
    EXPECT_EQ(details_from_player(Json("text")), WatchDetails{});
    // A description past the bound is cut at a character's start.
    Json big = Json::object();
    // Each é takes two bytes in UTF-8, so the first one straddles the bound. Cutting exactly there
    // would leave half a character, so the result ends one byte earlier.
    big["videoDetails"]["shortDescription"] = std::string(kMaxDescriptionBytes - 1, 'a') + "éé";
    const std::string cut = details_from_player(big).description;
    EXPECT_EQ(cut.size(), kMaxDescriptionBytes - 1);
    EXPECT_EQ(views_from_count("1"), "1 view");
    EXPECT_EQ(views_from_count("999"), "999 views");
    EXPECT_EQ(views_from_count("1000"), "1,000 views");
    EXPECT_EQ(views_from_count(""), "");
}

TEST(TextMarks, TimesAndLinks) {
    using K = TextMark::Kind;
    // The second line holds near misses: three or one digits after the colon, seconds above 59, a
    // letter touching either side, a comma for a colon, another scheme, and a user name before the
    // host. Only its final 100:00 is marked.
    const std::string text =
        "0:00 Intro\n1:02 part (at 1:02:03) https://Kgs.Link/shop-151, see (http://ncs.io/OnandOn). "
        "12:345 1:2 10:60 v1:02 1:02x 12,022 ftp://x.y https://user@evil.example/ 100:00";
    const auto marks = find_text_marks(text);
    // This stops the test on a wrong count, since the indexing below would otherwise run past the
    // end.
    ASSERT_EQ(marks.size(), 6U);
    const auto at = [&](const TextMark& m) { return text.substr(m.start, m.length); };
    EXPECT_EQ(marks[0].kind, K::Time);
    EXPECT_EQ(at(marks[0]), "0:00");
    EXPECT_EQ(marks[0].seconds, 0U);
    EXPECT_EQ(at(marks[1]), "1:02");
    EXPECT_EQ(marks[1].seconds, 62U);
    EXPECT_EQ(at(marks[2]), "1:02:03");
    // One hour, two minutes and three seconds: 3600 + 120 + 3.
    EXPECT_EQ(marks[2].seconds, 3723U);
    EXPECT_EQ(marks[3].kind, K::Link);
    // The link's text keeps its case and drops the comma after it, while host is lowercased. The
    // next link likewise leaves out the closing bracket and full stop.
    EXPECT_EQ(at(marks[3]), "https://Kgs.Link/shop-151");
    EXPECT_EQ(marks[3].host, "kgs.link");
    EXPECT_EQ(at(marks[4]), "http://ncs.io/OnandOn");
    EXPECT_EQ(marks[4].host, "ncs.io");
    EXPECT_EQ(at(marks[5]), "100:00");
    // Minutes may pass 59 when there is no hour part: 100 * 60 = 6000.
    EXPECT_EQ(marks[5].seconds, 6000U);
    // The port is not part of the host.
    EXPECT_EQ(link_host("https://www.youtube.com:443/x"), "www.youtube.com");
    EXPECT_EQ(link_host("javascript:alert(1)"), "");
    EXPECT_EQ(link_host("https://"), "");
    // Bounded however many there are.
    std::string many;
    // Every repeat is a valid time, so the count can equal the bound only while kMaxTextMarks is
    // at most 2000.
    for (int i = 0; i < 2000; ++i) many += "1:00 ";
    EXPECT_EQ(find_text_marks(many).size(), kMaxTextMarks);
}

}  // namespace
}  // namespace mirabel
