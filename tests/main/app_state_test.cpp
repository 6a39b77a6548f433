/*
 * Checks when a toast shows, how elapsed playback time follows from time points built by hand
 * instead of read from a clock, and that copies of the shared state act on the same objects.
 */
#include "main/app_state.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(Toast, ShowsOnlyWithTextAndFramesLeft) {
    Toast t;
    EXPECT_FALSE(t.visible());
    t.set("Added to Favorites", 0);
    EXPECT_FALSE(t.visible());
    t.set("", 90);
    EXPECT_FALSE(t.visible());
    t.set("Added to Favorites", 90);
    EXPECT_TRUE(t.visible());
    t.clear();
    EXPECT_FALSE(t.visible());
    EXPECT_EQ(t.frames_left, 0u);
}

TEST(MiniPlayer, ElapsedSeconds) {
    const Clock::time_point t0 = Clock::time_point{} + seconds(1000);
    MiniPlayerState m;
    m.reset(t0);
    EXPECT_EQ(elapsed_seconds(m, t0 + seconds(50)), 0u);  // inactive

    m.active = true;
    m.seek_offset = 95;
    m.started_at = t0;
    EXPECT_EQ(elapsed_seconds(m, t0 + milliseconds(1999)), 96u);  // rounded down

    m.paused_total = seconds(10);
    // Offset plus time since the start, less the time spent paused: 95 + 30 - 10 = 115.
    EXPECT_EQ(elapsed_seconds(m, t0 + seconds(30)), 115u);

    m.paused = true;
    m.paused_at = t0 + seconds(40);
    // While paused, time is counted up to paused_at and not to the moment asked about: 95 + 40 -
    // 10 = 125.
    EXPECT_EQ(elapsed_seconds(m, t0 + seconds(41)), 125u);
    EXPECT_EQ(elapsed_seconds(m, t0 + seconds(4000)), 125u);  // fixed while paused

    m.paused = false;
    m.paused_total = seconds(500);  // more pause than time: counts as 0
    EXPECT_EQ(elapsed_seconds(m, t0 + seconds(30)), 95u);

    m.reset(t0);
    EXPECT_FALSE(m.active);
    EXPECT_EQ(m.seek_offset, 0u);
    EXPECT_EQ(m.paused_total, Clock::duration{});
}

TEST(SharedState, CopiesShareTheSameHandles) {
    SharedState a;
    SharedState b = a;
    a.region->set("JP");
    b.needs_redraw->store(true);
    EXPECT_EQ(b.region->get(), "JP");
    // The exchange returns the true stored through `b` and clears the flag for both copies, which
    // the next line confirms.
    EXPECT_TRUE(a.needs_redraw->exchange(false));
    EXPECT_FALSE(b.needs_redraw->load());
}

}  // namespace
}  // namespace mirabel
