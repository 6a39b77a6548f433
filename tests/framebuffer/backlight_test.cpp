/*
 * Exercises Backlight against temporary folders shaped like the sysfs class, with one subfolder
 * per panel holding a bl_power switch, a brightness value or neither. The tests write those files
 * first, build a Backlight on the folder, then call off() and on() and read the files back. The
 * switching test also captures stdout, because the log lines are part of what it checks.
 */
#include "framebuffer/backlight.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace mirabel {
namespace {

using test::contains;

// The backlight class as sysfs lays it out, in a folder of the test's.
TEST(Backlight, PowersDownThePanelAndBringsBackWhatItWas) {
    test::TempDir sys;
    // The second panel shows that only one is switched: a-panel has the power switch and also
    // sorts first, and b-panel must keep its value.
    sys.write("b-panel/brightness", "255\n");
    sys.write("a-panel/bl_power", "0\n");
    sys.write("a-panel/brightness", "200\n");
    Backlight light(sys.path());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(light.off());
    EXPECT_TRUE(light.is_off());
    // Seeded values end in a newline and written ones do not, so reading "200\n" back below also
    // shows that the file was not rewritten.
    EXPECT_EQ(sys.read("a-panel/bl_power"), "4");
    EXPECT_EQ(sys.read("a-panel/brightness"), "200\n");  // untouched
    EXPECT_EQ(sys.read("b-panel/brightness"), "255\n");
    ASSERT_TRUE(light.off());  // already off: nothing written
    ASSERT_TRUE(light.on());
    EXPECT_EQ(sys.read("a-panel/bl_power"), "0");
    ASSERT_TRUE(light.on());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(log, "[Screen] Backlight off (" + sys.path() + "/a-panel/bl_power)\n"));
    EXPECT_EQ(log.find("Backlight on"), log.rfind("Backlight on"));  // once

    // A switch found blanked already is unblanked on waking, not left dark.
    test::TempDir blanked;
    blanked.write("panel/bl_power", "4\n");
    Backlight again(blanked.path());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(again.off());
    ASSERT_TRUE(again.on());
    EXPECT_EQ(blanked.read("panel/bl_power"), "0");
    (void)testing::internal::GetCapturedStdout();

    // Without a power switch the brightness goes to 0 and back.
    test::TempDir dim;
    dim.write("lcd/brightness", "180\n");
    Backlight brightness(dim.path());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(brightness.off());
    EXPECT_EQ(dim.read("lcd/brightness"), "0");
    ASSERT_TRUE(brightness.on());
    // The value comes back without the newline it was seeded with.
    EXPECT_EQ(dim.read("lcd/brightness"), "180");
    (void)testing::internal::GetCapturedStdout();
}

TEST(Backlight, SaysWhyNoneCanBeSwitched) {
    test::TempDir empty;
    test::TempDir bare;
    bare.write("panel/type", "raw\n");
    test::TempDir dark;
    // off() fails on a brightness of 0 and reports it as one that cannot be read.
    dark.write("panel/brightness", "0\n");
    struct Case {
        std::string root;
        std::string why;
    };
    const Case cases[] = {
        {empty.path(), "no backlight under " + empty.path()},
        {empty.file("missing"), "no backlight under " + empty.file("missing")},
        {bare.path(), "no backlight under " + bare.path() + " can be switched"},
        {dark.path(), dark.path() + "/panel/brightness: its brightness cannot be read"},
    };
    for (const Case& c : cases) {
        Backlight light(c.root);
        const Status off = light.off();
        ASSERT_FALSE(off) << c.root;
        EXPECT_EQ(off.message(), c.why);
        EXPECT_FALSE(light.is_off());
        EXPECT_TRUE(light.on());  // nothing to bring back
    }
    // The newline still being there shows that the failed off() wrote nothing.
    EXPECT_EQ(dark.read("panel/brightness"), "0\n");
}

}  // namespace
}  // namespace mirabel
