// The differences between the two releases, checked on whichever release
// this build carries: 1.4.4 (native, aarch64) or 1.4.3 (native-143, armv7).
#include "core/revision.hpp"

#include <gtest/gtest.h>
#include <linux/fb.h>
#include <linux/input.h>

#include <cstddef>
#include <cstring>

#include "core/device_profile.hpp"
#include "input/translate.hpp"
#include "player/engine/pipeline.hpp"

namespace mirabel {
namespace {

const bool kOld = kRevision == Revision::R143;

TEST(Revision, DifferencesOfThisBuild) {
    // Device profile: 1.4.3 reads no file and wants exactly "brick".
    EXPECT_EQ(profile_from(std::string("TrimUI Brick\n"), std::nullopt),
              kOld ? DeviceProfile::SmartPro : DeviceProfile::Brick);
    EXPECT_EQ(profile_from(std::nullopt, std::string("BRICK")), DeviceProfile::Brick);
    EXPECT_EQ(profile_from(std::nullopt, std::string("trimui brick")),
              kOld ? DeviceProfile::SmartPro : DeviceProfile::Brick);
    // The pan reset also resets the display mode in 1.4.3.
    EXPECT_EQ(shell_pan_reset_command().find("fbset") != std::string::npos, kOld);
}

// The kernel structures this build reads and writes, in the layout of its
// target: 64-bit ARM (and the desktop) or 32-bit ARM.
TEST(Revision, KernelStructureLayoutsOfThisTarget) {
    const bool wide = sizeof(long) == 8;
    EXPECT_EQ(sizeof(fb_var_screeninfo), 160u);
    EXPECT_EQ(offsetof(fb_var_screeninfo, xres), 0u);
    EXPECT_EQ(offsetof(fb_var_screeninfo, yres), 4u);
    EXPECT_EQ(offsetof(fb_var_screeninfo, xoffset), 16u);
    EXPECT_EQ(offsetof(fb_var_screeninfo, yoffset), 20u);
    EXPECT_EQ(sizeof(fb_fix_screeninfo), wide ? 80u : 68u);
    EXPECT_EQ(offsetof(fb_fix_screeninfo, smem_len), wide ? 24u : 20u);
    EXPECT_EQ(offsetof(fb_fix_screeninfo, line_length), wide ? 48u : 44u);
    EXPECT_EQ(kInputRecordSize, wide ? 24u : 16u);
    EXPECT_EQ(kInputRecordSize * kInputRecordsPerRead, wide ? 384u : 256u);
    EXPECT_EQ(offsetof(input_event, type), wide ? 16u : 8u);
    EXPECT_EQ(offsetof(input_event, value), wide ? 20u : 12u);

    // A 32-byte read: two events with 16-byte records, one with 24-byte ones.
    std::uint8_t bytes[32] = {};
    for (int i = 0; i < 2; ++i) {
        const std::uint16_t type = EV_KEY, code = BTN_EAST;
        const std::int32_t value = 1;
        std::memcpy(bytes + i * 16 + 8, &type, 2);
        std::memcpy(bytes + i * 16 + 10, &code, 2);
        std::memcpy(bytes + i * 16 + 12, &value, 4);
    }
    HatMemory hats;
    EXPECT_EQ(translate_records(bytes, sizeof bytes, hats).size(), wide ? 0u : 2u);
}

}  // namespace
}  // namespace mirabel
