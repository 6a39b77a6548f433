/*
 * Checks that a copied SharedState reaches the same region and redraw flag as its source.
 */
#include "core/shared_state.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

TEST(SharedState, CopiesShareTheSameHandles) {
    SharedState a;
    SharedState b = a;
    a.region->set("JP");
    b.needs_redraw->store(true);
    EXPECT_EQ(b.region->get(), "JP");
    // Takes the true stored through b.
    EXPECT_TRUE(a.needs_redraw->exchange(false));
    EXPECT_FALSE(b.needs_redraw->load());
}

}  // namespace
}  // namespace mirabel
