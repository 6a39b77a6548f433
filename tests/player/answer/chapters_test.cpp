/*
 * Checks how chapter lists are made and used: parsed from the text of a description, read out of a
 * watch-next answer, fetched over HTTP from a local server, and finally searched by playing time.
 * Both readers give a vector of start second and title, and the lookup functions work on such a
 * vector. A list that breaks a rule comes back empty rather than partly filled, while a failed
 * fetch is an error of its own.
 */
#include "player/answer/chapters.hpp"

#include <gtest/gtest.h>

#include "support/http_server.hpp"
#include "support/recorded_answer.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

TEST(Chapters, ReadFromDescriptions) {
    struct Case {
        const char* name;
        const char* description;
        std::vector<Chapter> chapters;
    };
    // Times are turned into seconds: 1:02:03 is 3600 + 120 + 3 = 3723. A list needs at least three
    // chapters, must begin at 0:00 and must rise strictly, so a repeated 1:00 empties it. A
    // malformed time costs only its own line: with 0:75 dropped, A, C and D still make a list. A
    // time with no title is kept with an empty one.
    const Case cases[] = {
        {"plain",
         "Watch to the end!\n\n0:00 Intro\n1:05 - The build\n12:30 \xE2\x80\x93 Results\n1:02:03 | Outro\nThanks",
         {{0, "Intro"}, {65, "The build"}, {750, "Results"}, {3723, "Outro"}}},
        {"brackets and padded zero",
         "[00:00] Start\n(0:45) Second\n  2:00: Third",
         {{0, "Start"}, {45, "Second"}, {120, "Third"}}},
        {"non-Latin titles", "0:00 Mở đầu\n0:30 本編\n1:00 Кінець", {{0, "Mở đầu"}, {30, "本編"}, {60, "Кінець"}}},
        {"a time without a title", "0:00\n0:10 B\n0:20 C", {{0, ""}, {10, "B"}, {20, "C"}}},
        {"two only", "0:00 A\n1:00 B", {}},
        {"not from 0:00", "0:05 A\n1:00 B\n2:00 C", {}},
        {"not rising", "0:00 A\n2:00 B\n1:00 C", {}},
        {"a repeated time", "0:00 A\n1:00 B\n1:00 C", {}},
        {"times inside lines are not chapters", "see 0:00 A\nand 1:00 B\nthen 2:00 C", {}},
        {"seconds past 59", "0:00 A\n0:75 B\n1:00 C\n2:00 D", {{0, "A"}, {60, "C"}, {120, "D"}}},
        {"a longer number is not a time", "0:00 A\n1:234 B\n2:00 C\n3:00 D", {{0, "A"}, {120, "C"}, {180, "D"}}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_chapters(c.description), c.chapters) << c.name;
}

// Descriptions that write the time after the title, in brackets or not,
// and titles whose own punctuation stays: one separator between time and
// title goes, nothing else.
TEST(Chapters, TheTimeAtEitherEndOfALine) {
    struct Case {
        const char* name;
        const char* description;
        std::vector<Chapter> chapters;
    };
    // A hyphen counts as a separator only when it stands apart from the title: "- (Part 2)" loses
    // it, "-5 degrees" keeps it, and "A - B - 2:30" loses just the last. Stray times do not end
    // the search: 18:00 comes before the 0:00 line and 1:30 falls below the 2:00 already reached,
    // yet the three between survive. "Intro0:00" and "A 0:00)" are no times, so those lists would
    // begin at 1:00 and come back empty.
    const Case cases[] = {
        {"after the title",
         "Introduction 00:00\nMood Disorders 1:15\nAnxiety: 3:40\nSleep - 10:02\nEnd (1:02:03)",
         {{0, "Introduction"}, {75, "Mood Disorders"}, {220, "Anxiety"}, {602, "Sleep"}, {3723, "End"}}},
        {"both ways in one list",
         "0:00 Intro\nThe build [1:05]\n2:10 - Results",
         {{0, "Intro"}, {65, "The build"}, {130, "Results"}}},
        {"the title's own punctuation",
         "0:00 What is it?\n0:30 -5 degrees: outside!\n1:00 :) Smiles...\n1:30 - (Part 2) Q&A\nWhy? Why not! 2:00\n"
         "A - B - 2:30\n(Live) 3:00",
         {{0, "What is it?"},
          {30, "-5 degrees: outside!"},
          {60, ":) Smiles..."},
          {90, "(Part 2) Q&A"},
          {120, "Why? Why not!"},
          {150, "A - B"},
          {180, "(Live)"}}},
        {"a time glued to a word is none", "Intro0:00\nA 1:00\nB 2:00", {}},
        {"a stray time at a line's end spoils no list",
         "Premiere at 18:00\n0:00 Intro\n1:00 Middle\n2:00 End\nFollow me! Live at 1:30",
         {{0, "Intro"}, {60, "Middle"}, {120, "End"}}},
        {"a track list of lengths is none", "Song one 3:45\nSong two 4:10\nSong three 2:58", {}},
        {"a bracket left open is none", "A 0:00)\nB 1:00\nC 2:00\nD 3:00", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_chapters(c.description), c.chapters) << c.name;
}

// The service's own chapters in a recorded watch-next answer (made by the
// service: the description lists none): the player bar's seven; the
// chapter panel's the same when the bar has none; a panel of key moments
// is not one of chapters; a list out of order is none.
TEST(Chapters, TheServicesOwnList) {
    const std::vector<Chapter> want = {
        {0, "Intro"},           {30, "Unboxing"},     {70, "Design"},  {170, "Facial Recognition"},
        {210, "Other Sensors"}, {275, "Selfie Test"}, {333, "Display"}};
    // Only this block needs the recorded answers; the hand-written ones below are checked even
    // where the recordings are absent.
    if (!test::fixtures_dir().empty()) {
        Json answer = test::recorded_answer("next_web_chapters_cV5TjZCJkuA.json");
        EXPECT_EQ(read_service_chapters(answer), want);
        // With the player bar's data erased, the same seven chapters can come only from the
        // engagement panel.
        answer.erase("playerOverlays");
        EXPECT_EQ(read_service_chapters(answer), want);  // from the panel
        EXPECT_TRUE(read_service_chapters(test::recorded_answer("next_web_K4DyBUG242c.json")).empty());
    }
    // The chapters sit in the second entry of markersMap, so a reader that looked only at the
    // first would find none. The two titles cover both text forms, a simpleText and runs that must
    // be joined ("Mid" + "dle"). The panel's single item starts at 0, so its start time alone does
    // not rule it out as a chapter.
    const Json bar = Json::parse(R"({"playerOverlays":{"playerOverlayRenderer":{"decoratedPlayerBarRenderer":{
        "decoratedPlayerBarRenderer":{"playerBar":{"multiMarkersPlayerBarRenderer":{"markersMap":[
          {"key":"HEATSEEKER","value":{"heatmap":{}}},
          {"key":"DESCRIPTION_CHAPTERS","value":{"chapters":[
            {"chapterRenderer":{"title":{"simpleText":"Start"},"timeRangeStartMillis":0}},
            {"chapterRenderer":{"title":{"runs":[{"text":"Mid"},{"text":"dle"}]},"timeRangeStartMillis":61500}}]}}]}}}}}},
      "engagementPanels":[{"engagementPanelSectionListRenderer":{
        "panelIdentifier":"engagement-panel-macro-markers-key-moments",
        "content":{"macroMarkersListRenderer":{"contents":[
          {"macroMarkersListItemRenderer":{"title":{"simpleText":"A moment"},
           "onTap":{"watchEndpoint":{"startTimeSeconds":0}}}}]}}}}]})");
    // Milliseconds are cut to whole seconds, 61500 giving 61. Two chapters are enough here, while
    // a description needs three.
    EXPECT_EQ(read_service_chapters(bar), (std::vector<Chapter>{{0, "Start"}, {61, "Middle"}}));
    // Without the bar, the panel of key moments is all that remains, and it must not stand in for
    // chapters.
    Json moments = bar;
    moments.erase("playerOverlays");
    EXPECT_TRUE(read_service_chapters(moments).empty());
    Json unordered = bar;
    // The second chapter now starts at 0 like the first. Equal starts already count as out of
    // order, and the whole list is dropped, not just the repeated entry.
    unordered["playerOverlays"]["playerOverlayRenderer"]["decoratedPlayerBarRenderer"]["decoratedPlayerBarRenderer"]
             ["playerBar"]["multiMarkersPlayerBarRenderer"]["markersMap"][1]["value"]["chapters"][1]["chapterRenderer"]
             ["timeRangeStartMillis"] = 0;
    EXPECT_TRUE(read_service_chapters(unordered).empty());
}

// Through real curl: the watch-next request of the WEB client for the
// answer's player bar and panels alone; a refused request is an error.
TEST(Chapters, TheServicesListFetched) {
    // The server below answers with the recorded file itself, so unlike the test above nothing
    // here can be checked without it.
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    test::LocalHttpServer server(Json{
        {"/youtubei/v1/next", {{"file", test::fixtures_dir() + "/innertube/next_web_chapters_cV5TjZCJkuA.json"}}},
    });
    ASSERT_TRUE(server.ok());
    const auto chapters = fetch_service_chapters("cV5TjZCJkuA", "US", YouTubeHosts{server.base(), "https://t"});
    ASSERT_TRUE(chapters) << chapters.error().message;
    EXPECT_EQ(chapters->size(), 7u);
    // Taken before the second fetch, so the count covers the successful one alone: one call, one
    // request.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value("path", ""),
              "/youtubei/v1/next?prettyPrint=false&$fields=playerOverlays,engagementPanels");
    EXPECT_TRUE(test::contains(requests[0].value("body", ""), "\"videoId\":\"cV5TjZCJkuA\""));
    // The changed base puts /gone in front of the path, which the server has no entry for. The
    // result must be an error, so that a caller can tell it from a video without chapters.
    EXPECT_FALSE(fetch_service_chapters("cV5TjZCJkuA", "US", YouTubeHosts{server.base() + "/gone", "https://t"}));
}

// L2 and R2 with chapters: back to the chapter's start (or the one before
// right after a start), on to the next; nothing past the last.
TEST(Chapters, JumpsAndTheChapterPlaying) {
    const std::vector<Chapter> ch = {{0, "A"}, {60, "B"}, {120, "C"}};
    // Each row gives the playing second, the index of the chapter playing, and where a jump back
    // and a jump on would land. A chapter includes its own first second, so 60 is already B.
    // Jumping back goes to the chapter before during the first three seconds: 62 is 2 seconds into
    // B and lands on 0, 63 is 3 seconds in and lands on 60. Inside the first chapter it stays at
    // 0. The last chapter has no end, so 5000 still plays C.
    const struct {
        std::uint32_t at;
        std::size_t playing;
        std::uint32_t previous;
        std::optional<std::uint32_t> next;
    } cases[] = {
        {0, 0, 0, 60},
        {1, 0, 0, 60},
        {59, 0, 0, 60},
        {60, 1, 0, 120},
        {62, 1, 0, 120},
        {63, 1, 60, 120},
        {119, 1, 60, 120},
        {121, 2, 60, std::nullopt},
        {5000, 2, 120, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chapter_at(ch, c.at), c.playing) << c.at;
        EXPECT_EQ(previous_chapter_start(ch, c.at), c.previous) << c.at;
        EXPECT_EQ(next_chapter_start(ch, c.at), c.next) << c.at;
    }
    // With no chapters there is no index to give; 0 would point a caller at an element that does
    // not exist.
    EXPECT_EQ(chapter_at({}, 10), std::nullopt);
    EXPECT_EQ(next_chapter_start({}, 10), std::nullopt);
}

}  // namespace
}  // namespace mirabel
