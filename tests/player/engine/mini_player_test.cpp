#include "player/engine/mini_player.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = PlayClock::Clock;

TEST(MiniPlayer, ElapsedSeconds) {
    const Clock::time_point t0 = Clock::time_point{} + seconds(1000);
    MiniPlayerState m;
    m.reset(t0);
    EXPECT_EQ(elapsed_seconds(m, t0 + seconds(50)), 0u);  // inactive

    m.active = true;
    m.play.clock.start(95, t0);
    EXPECT_EQ(elapsed_seconds(m, t0 + milliseconds(1999)), 96u);  // rounded down

    m.play.clock.pause(t0 + seconds(5));
    m.play.clock.resume(t0 + seconds(15));  // ten seconds paused
    EXPECT_EQ(elapsed_seconds(m, t0 + seconds(30)), 115u);

    m.play.clock.pause(t0 + seconds(40));
    EXPECT_TRUE(m.paused());
    EXPECT_EQ(elapsed_seconds(m, t0 + seconds(41)), 125u);
    EXPECT_EQ(elapsed_seconds(m, t0 + seconds(4000)), 125u);  // fixed while paused

    m.play.clock.resume(t0 + seconds(530));  // more pause than time: counts as 0
    EXPECT_EQ(elapsed_seconds(m, t0 + seconds(30)), 95u);
    m.play.clock.resume(t0 + seconds(600));  // not paused: no effect
    EXPECT_EQ(elapsed_seconds(m, t0 + seconds(530)), 125u);

    m.reset(t0);
    EXPECT_FALSE(m.active);
    EXPECT_FALSE(m.paused());
    EXPECT_EQ(m.play.clock.offset(), 0u);
    m.active = true;
    EXPECT_EQ(elapsed_seconds(m, t0 + seconds(7)), 7u);
}

// At another speed the position runs in the video's own seconds: the time
// played times the speed, pauses left out, from the offset.
TEST(MiniPlayer, PositionsAtEachSpeed) {
    const Clock::time_point t0 = Clock::time_point{} + seconds(1000);
    const struct {
        std::uint32_t percent;
        std::uint32_t after_10s;
        std::uint32_t after_1999ms;
    } cases[] = {{50, 105, 100},  {75, 107, 101},  {100, 110, 101}, {125, 112, 102},
                 {150, 115, 102}, {175, 117, 103}, {200, 120, 103}};
    for (const auto& c : cases) {
        PlayClock clock;
        clock.set_speed(c.percent);
        clock.start(100, t0);
        EXPECT_EQ(clock.position(t0 + milliseconds(1999)), c.after_1999ms) << c.percent;
        EXPECT_EQ(clock.position(t0 + seconds(10)), c.after_10s) << c.percent;
        clock.pause(t0 + seconds(10));
        clock.resume(t0 + seconds(70));
        EXPECT_EQ(clock.position(t0 + seconds(70)), c.after_10s) << c.percent;
        clock.start(200, t0 + seconds(70));  // a restart keeps the speed
        EXPECT_EQ(clock.position(t0 + seconds(80)), c.after_10s + 100) << c.percent;
    }
}

}  // namespace
}  // namespace mirabel
