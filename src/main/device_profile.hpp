// Which handheld this is. Its only effect is the screen size assumed when
// the framebuffer reports none (Brick 1024x768, Smart Pro 1280x720).
#pragma once

#include <optional>
#include <string>

#include "main/revision.hpp"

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

}  // namespace mirabel
