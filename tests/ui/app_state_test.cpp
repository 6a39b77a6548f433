/*
 * Checks that a toast is visible only while it has both a text and frames left, and that clear()
 * resets the frame count.
 */
#include "ui/app_state.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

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

}  // namespace
}  // namespace mirabel
