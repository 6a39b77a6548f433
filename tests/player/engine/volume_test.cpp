#include "player/engine/volume.hpp"

#include <gtest/gtest.h>

#include "support/fake_machine.hpp"

namespace mirabel {
namespace {

TEST(Volume, SystemLevelFromTheFirmwareFile) {
    const std::pair<std::optional<std::string>, int> cases[] = {
        {R"({"vol": 12})", 12},  {R"({"vol": 35})", 20}, {R"({"vol": -3})", 8}, {R"({"vol": 7.5})", 8},
        {R"({"volume": 3})", 8}, {"not json", 8},        {std::nullopt, 8},     {R"({"vol": 0})", 0},
    };
    for (const auto& [text, level] : cases) EXPECT_EQ(parse_volume_level(text), level) << text.value_or("-");
    EXPECT_EQ(attenuation_for_level(20), 0);
    EXPECT_EQ(attenuation_for_level(10), 19);
    EXPECT_EQ(attenuation_for_level(1), 36);
}

const std::vector<std::string> kTail = {"tinymix set 9 0", "tinymix set 3 19", "tinymix set 16 255 255",
                                        "tinymix set 7 255 255"};

TEST(Volume, RoutesToHeadphonesOrSpeakerAndMutesAtZero) {
    test::FakeMachine sys;
    sys.existing.insert("/dev/fb0");
    VolumeControl volume(sys);

    sys.files["/sys/class/switch/h2w/state"] = "1\n";
    volume.set_volume(50, false);
    std::vector<std::string> want = {"& /usr/trimui/bin/systemval vol 10",
                                     "sh -c echo 0 > /sys/class/speaker/mute 2>/dev/null || true", "tinymix set 14 0",
                                     "tinymix set 13 1"};
    want.insert(want.end(), kTail.begin(), kTail.end());
    EXPECT_EQ(sys.commands, want);

    sys.commands.clear();
    sys.files["/sys/class/switch/h2w/state"] = " 0 \n";
    volume.set_volume(50, true);
    want = {"& /usr/trimui/bin/systemval vol 10",
            "& /usr/trimui/osd/show_volume_msg.sh 10",
            "sh -c echo 0 > /sys/class/speaker/mute 2>/dev/null || true",
            "tinymix set 14 1",
            "tinymix set 15 1",
            "tinymix set 10 1",
            "tinymix set 6 31"};
    want.insert(want.end(), kTail.begin(), kTail.end());
    EXPECT_EQ(sys.commands, want);

    sys.commands.clear();
    volume.set_volume(4, false);
    EXPECT_EQ(sys.commands,
              (std::vector<std::string>{"& /usr/trimui/bin/systemval vol 0", "tinymix set 3 63", "tinymix set 9 7",
                                        "sh -c echo 1 > /sys/class/speaker/mute 2>/dev/null || true"}));
    EXPECT_EQ(volume.volume_level(), 4);
}

TEST(Volume, StepsStopAtTheEnds) {
    test::FakeMachine sys;
    sys.existing.insert("/dev/fb0");
    VolumeControl volume(sys);
    sys.files["/mnt/UDISK/system.json"] = R"({"vol": 20})";
    EXPECT_EQ(volume.change_volume(true), "Volume: 100%");
    sys.files["/mnt/UDISK/system.json"] = R"({"vol": 0})";
    sys.commands.clear();
    EXPECT_EQ(volume.change_volume(false), "Volume: 0%");
    EXPECT_EQ(sys.commands.back(), "sh -c echo 1 > /sys/class/speaker/mute 2>/dev/null || true");
}

TEST(Volume, NothingRunsWithoutTheFramebufferDevice) {
    test::FakeMachine sys;
    VolumeControl volume(sys);
    volume.init_volume();
    EXPECT_EQ(volume.change_volume(true), "Volume: 45%");
    EXPECT_TRUE(sys.commands.empty());
    EXPECT_EQ(volume.volume_level(), 45);

    sys.existing.insert("/dev/fb0");
    sys.files["/mnt/UDISK/system.json"] = R"({"vol": 10})";
    volume.init_volume();
    EXPECT_EQ(sys.commands.front(), "killall -CONT keymon");
    EXPECT_EQ(volume.volume_level(), 50);
    EXPECT_TRUE(sys.with_prefix("& /usr/trimui/osd").empty());  // no overlay at start
}

}  // namespace
}  // namespace mirabel
