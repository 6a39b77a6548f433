#include "base/text.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace mirabel {
namespace {

TEST(Text, ClockTimeGrowsHoursFromAnHourOn) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "00:00"}, {40, "00:40"}, {3599, "59:59"}, {3600, "1:00:00"}, {3720, "1:02:00"}, {36061, "10:01:01"},
    };
    for (const auto& [seconds, want] : cases) EXPECT_EQ(clock_time(seconds), want) << seconds;
}

}  // namespace
}  // namespace mirabel
