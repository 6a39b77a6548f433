// Which handheld this is, and whether the simulator is forced. The profile's
// only effect is the screen size assumed when the framebuffer reports none
// (Brick 1024x768, Smart Pro 1280x720).
#pragma once

#include <optional>
#include <string>

#include "core/revision.hpp"

namespace mirabel {

enum class DeviceProfile { SmartPro, Brick };

struct ScreenSize {
    unsigned width;
    unsigned height;
};

ScreenSize fallback_geometry(DeviceProfile profile);

// The rule itself: `file_text` is /etc/trimui_device.txt when it could be
// read, `env` is TRIMUI_DEVICE when set. Release 1.4.3 reads no file and
// wants the variable to be exactly "brick" in any case.
DeviceProfile profile_from(const std::optional<std::string>& file_text, const std::optional<std::string>& env,
                           Revision revision = kRevision);

// Reads the file and the environment and applies profile_from.
DeviceProfile detect_device_profile();

// TRIMUI_SIMULATOR is "1" or, lower-cased, "true": no framebuffer device and
// no gamepad are opened even where they exist.
bool simulator_forced();

}  // namespace mirabel
