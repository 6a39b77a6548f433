// The tests' main: the spawner starts before any test starts a thread, as
// in the program, so that every child the tests start comes from it.
#include <gtest/gtest.h>

#include "base/spawner.hpp"

int main(int argc, char** argv) {
    (void)mirabel::spawner::start();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
