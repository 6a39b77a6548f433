#include "base/process.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

TEST(Process, CapturesLargeOutputOnBothStreamsWithoutDeadlock) {
    auto r = run_capture({"sh", "-c", "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; exit 3"});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->out.size(), 3000000u);
    EXPECT_EQ(r->err.size(), 2000000u);
    EXPECT_EQ(r->exit_status, 3);
}

TEST(Process, ArgumentsReachTheChildUntouched) {
    auto r = run_capture({"printf", "%s|", "a b", "$(id)", "';rm -rf /'"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "a b|$(id)|';rm -rf /'|");
}

TEST(Process, StandardInputIsEmpty) {
    auto r = run_capture({"wc", "-c"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out.substr(r->out.find_first_not_of(' ')), "0\n");
}

TEST(Process, MissingProgramIsAnError) {
    auto r = run_quiet({"mirabel-no-such-program"});
    EXPECT_FALSE(r);
    EXPECT_FALSE(run_quiet({}));
}

TEST(Process, HangingCommandIsKilledAtItsTimeLimit) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = run_quiet({"sleep", "30"}, std::chrono::milliseconds(200));
    EXPECT_FALSE(r);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    auto quick = run_quiet({"true"}, std::chrono::milliseconds(5000));
    ASSERT_TRUE(quick);
    EXPECT_EQ(*quick, 0);
}

TEST(Process, SignalDeathIsReported) {
    auto r = run_quiet({"sh", "-c", "kill -9 $$"});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 128 + 9);
}

}  // namespace
}  // namespace mirabel
