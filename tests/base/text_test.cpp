/*
 * Checks clock_time and percent_encode against tables of exact outputs.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace mirabel {
namespace {

TEST(Text, ClockTimeGrowsHoursFromAnHourOn) {
    // Hours are not padded, minutes after them are: 36061 is 10 * 3600 + 61, so "10:01:01".
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "00:00"}, {40, "00:40"}, {3599, "59:59"}, {3600, "1:00:00"}, {3720, "1:02:00"}, {36061, "10:01:01"},
    };
    for (const auto& [seconds, want] : cases) EXPECT_EQ(clock_time(seconds), want) << seconds;
}

TEST(Text, PercentEncodingKeepsOnlyTheUnreservedBytes) {
    // Escapes are made per byte, not per character: ı is C4 B1 in UTF-8 and becomes %C4%B1.
    const std::pair<std::string, std::string> cases[] = {
        {"hello kitty", "hello%20kitty"},   {"a&b=c?d#e/f+g%h", "a%26b%3Dc%3Fd%23e%2Ff%2Bg%25h"},
        {"-._~AZaz09", "-._~AZaz09"},       {"kıds", "k%C4%B1ds"},
        {std::string("\0\n", 2), "%00%0A"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(percent_encode(text), want) << text;
}

}  // namespace
}  // namespace mirabel
