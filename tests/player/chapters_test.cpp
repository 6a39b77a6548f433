/*
 * Checks how chapters are read from the lines of a video description, and how a playing position
 * maps to the current, previous and next chapter. Chapters are pairs of a start in seconds and a
 * title, and the jump functions are given them in rising order, as the reader returns them.
 */
#include "player/chapters.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

// A list counts only with at least three chapters, the first at 0:00 and each later than the one
// before; otherwise the result is empty. A line whose time is malformed, such as 0:75, is passed
// over without spoiling the list. Hours count too: 1:02:03 is 3600 + 120 + 3 = 3723.
TEST(Chapters, ReadFromDescriptions) {
    struct Case {
        const char* name;
        const char* description;
        std::vector<Chapter> chapters;
    };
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

// L2 and R2 with chapters: back to the chapter's start (or the one before
// right after a start), on to the next; nothing past the last.
TEST(Chapters, JumpsAndTheChapterPlaying) {
    const std::vector<Chapter> ch = {{0, "A"}, {60, "B"}, {120, "C"}};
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
    // Going back depends on how far into the chapter the position is: at 62, two seconds in, it
    // goes to 0, but at 63 it returns to 60. The first chapter has none before it, so the answer
    // there stays 0.
    for (const auto& c : cases) {
        EXPECT_EQ(chapter_at(ch, c.at), c.playing) << c.at;
        EXPECT_EQ(previous_chapter_start(ch, c.at), c.previous) << c.at;
        EXPECT_EQ(next_chapter_start(ch, c.at), c.next) << c.at;
    }
    // With no chapters there is no index or start to give, so the answer is empty and not 0, which
    // would mean the first chapter.
    EXPECT_EQ(chapter_at({}, 10), std::nullopt);
    EXPECT_EQ(next_chapter_start({}, 10), std::nullopt);
}

}  // namespace
}  // namespace mirabel
