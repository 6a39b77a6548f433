#include "player/mini_player.hpp"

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

}  // namespace
}  // namespace mirabel
