/*
 * Decides which handheld's screen size to assume and whether the simulator is forced.
 * detect_device_profile gathers the inputs and hands them to profile_from, which touches neither
 * file nor environment, so its choice rests on its arguments alone. Input that does not name a
 * Brick ends as Smart Pro.
 */
#include "core/device_profile.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/file_io.hpp"
#include "base/read_bounds.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace mirabel {

namespace {

constexpr const char* kDeviceFile = "/etc/trimui_device.txt";

DeviceProfile brick_if(bool brick) { return brick ? DeviceProfile::Brick : DeviceProfile::SmartPro; }

}  // namespace

bool simulator_forced() {
    const char* v = std::getenv("TRIMUI_SIMULATOR");
    if (!v) return false;
    const std::string s = ascii_lower(v);
    return s == "1" || s == "true";
}

ScreenSize fallback_geometry(DeviceProfile profile) {
    return profile == DeviceProfile::Brick ? ScreenSize{1024, 768} : ScreenSize{1280, 720};
}

DeviceProfile profile_from(const std::optional<std::string>& file_text, const std::optional<std::string>& env,
                           Revision revision) {
    if (revision == Revision::R143) {
        // A whole match without trimming: "BRICK" counts, "brick " does not.
        return brick_if(env && utf8_valid(*env) && ascii_lower(*env) == "brick");
    }
    // Valid file text settles it, even when empty or without "brick"; the variable is then not
    // consulted.
    if (file_text && utf8_valid(*file_text)) {
        return brick_if(ascii_lower(trim_space(*file_text)).find("brick") != std::string::npos);
    }
    if (env && utf8_valid(*env)) {
        return brick_if(ascii_lower(*env).find("brick") != std::string::npos);
    }
    return DeviceProfile::SmartPro;
}

DeviceProfile detect_device_profile() {
    std::optional<std::string> file_text;
    if (kRevision != Revision::R143) {
        // When the read gives nothing, file_text stays unset and the variable decides.
        if (auto text = read_file(kDeviceFile, kSmallTextBytes)) file_text = std::move(*text);
    }
    std::optional<std::string> env;
    if (const char* v = std::getenv("TRIMUI_DEVICE")) env = v;
    return profile_from(file_text, env, kRevision);
}

}  // namespace mirabel
