/*
 * Checks how profile_from picks a device from the file's text, the environment value and the
 * revision, then the fallback sizes and the variable that forces simulator mode. Only the
 * simulator test touches the real environment.
 */
#include "core/device_profile.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mirabel {
namespace {

TEST(DeviceProfile, FileThenEnvironmentThenDefault) {
    using P = DeviceProfile;
    using O = std::optional<std::string>;
    struct Case {
        O file, env;
        Revision revision;
        P want;
    };
    // Under R144 the name may stand inside longer text, so "my-brick-2" gives Brick. Under R143
    // the whole value must match, though case is still ignored: "Brick" passes, "TrimUI Brick"
    // falls to SmartPro.
    const std::vector<Case> cases = {
        {"  TrimUI BRICK \n", {}, Revision::R144, P::Brick},
        {"trimui smart pro\n", "BRICK", Revision::R144, P::SmartPro},  // the file wins
        {{}, "BRICK", Revision::R144, P::Brick},
        {{}, "my-brick-2", Revision::R144, P::Brick},
        {{}, "smartpro", Revision::R144, P::SmartPro},
        {{}, {}, Revision::R144, P::SmartPro},
        {std::string("\xff brick"), "brick", Revision::R144, P::Brick},  // unreadable as text: environment
        {{}, std::string("\xff brick"), Revision::R144, P::SmartPro},
        // Release 1.4.3: the file is not read and the variable must be exactly brick.
        {"TrimUI Brick", {}, Revision::R143, P::SmartPro},
        {{}, "Brick", Revision::R143, P::Brick},
        {{}, "TrimUI Brick", Revision::R143, P::SmartPro},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(profile_from(c.file, c.env, c.revision), c.want)
            << c.file.value_or("-") << " / " << c.env.value_or("-") << " / " << static_cast<int>(c.revision);
    }
    EXPECT_EQ(fallback_geometry(P::Brick).width, 1024u);
    EXPECT_EQ(fallback_geometry(P::SmartPro).height, 720u);
}

TEST(SimulatorMode, ForcedOnlyByOneOrTrueInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"true", true}, {"TRUE", true}, {"True", true}, {"yes", false}, {"0", false}, {"", false},
    };
    // Each turn overwrites the variable, so simulator_forced must read it afresh on every call; an
    // answer kept from "1" would fail at "yes".
    for (auto [value, forced] : cases) {
        ::setenv("TRIMUI_SIMULATOR", value, 1);
        EXPECT_EQ(simulator_forced(), forced) << value;
    }
    ::unsetenv("TRIMUI_SIMULATOR");
    // Unset is checked apart from the empty value above.
    EXPECT_FALSE(simulator_forced());
}

}  // namespace
}  // namespace mirabel
