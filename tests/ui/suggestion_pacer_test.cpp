/*
 * Plays scripted typing timelines into SuggestionPacer with made-up times, so its 300 ms rest is
 * tested without waiting. Each script gets a fresh pacer; each step first reports an answer, if
 * one came, then polls with the current text and compares what is asked.
 */
#include "ui/suggestion_pacer.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

using std::chrono::milliseconds;

// Each step: at this time the text is this (an answer to the request out,
// if any, arrived just before); what is asked then.
struct Step {
    int ms;
    const char* text;
    bool answered;
    const char* asked;  // "" for nothing
};

TEST(SuggestionPacer, AsksOnceTheTextRestsOneRequestAtATime) {
    // In the third script "he" has rested 650 ms by 1000 but is held back; the answer at 1500
    // releases it in the same poll, with no new rest.
    const std::pair<const char*, std::vector<Step>> cases[] = {
        {"a resting text is asked once",
         {{0, "h", false, ""}, {299, "h", false, ""}, {300, "h", false, "h"}, {900, "h", true, ""}}},
        {"quick typing asks only after the last key",
         {{0, "h", false, ""},
          {200, "he", false, ""},
          {400, "hel", false, ""},
          {699, "hel", false, ""},
          {700, "hel", false, "hel"}}},
        {"no second request while one is out",
         {{0, "h", false, ""},
          {300, "h", false, "h"},
          {350, "he", false, ""},
          {1000, "he", false, ""},
          {1500, "he", true, "he"}}},
        {"an empty text or a closed dialog asks nothing",
         {{0, "", false, ""}, {1000, "", false, ""}, {1100, "x", false, ""}, {1400, "x", false, "x"}}},
        {"back to the text last asked: not again; another text is",
         {{0, "ab", false, ""},
          {300, "ab", false, "ab"},
          {400, "abc", true, ""},
          {500, "ab", false, ""},
          {2000, "ab", false, ""},
          {2100, "a", false, ""},
          {2400, "a", false, "a"}}},
    };
    for (const auto& [name, steps] : cases) {
        SuggestionPacer pacer;
        const SuggestionPacer::TimePoint start{};
        for (const Step& s : steps) {
            // Reported before the poll, because otherwise the request would still count as out and
            // the step at 1500 ms would ask nothing.
            if (s.answered) pacer.answered();
            const auto asked = pacer.poll(s.text, start + milliseconds(s.ms));
            EXPECT_EQ(asked.value_or(""), s.asked) << name << " at " << s.ms << " ms";
        }
    }
}

}  // namespace
}  // namespace mirabel
