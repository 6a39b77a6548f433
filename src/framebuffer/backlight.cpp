#include "framebuffer/backlight.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace mirabel {

namespace {

// At most this many devices are looked at.
constexpr std::size_t kDeviceLimit = 16;
// FB_BLANK_POWERDOWN and FB_BLANK_UNBLANK of the backlight class.
constexpr const char* kPowerDown = "4";

// Writes `value` into the attribute at `path` (sysfs takes it whole, as
// the shell's redirection writes it).
Status write_attribute(const std::string& path, const std::string& value) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return Error{path + ": " + std::strerror(errno)};
    const ssize_t n = ::write(fd, value.data(), value.size());
    const int err = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(value.size())) return Error{path + ": " + std::strerror(n < 0 ? err : EIO)};
    return {};
}

std::optional<std::string> read_attribute(const std::string& path) {
    auto text = read_file(path, 64);
    if (!text) return std::nullopt;
    return std::string(trim_space(*text));
}

}  // namespace

Status Backlight::find_device() {
    std::error_code ec;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(root_, ec), end; !ec && it != end && names.size() < kDeviceLimit;
         it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (names.empty()) return Error{"no backlight under " + root_};
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string dir = root_ + "/" + name;
        if (::access((dir + "/bl_power").c_str(), W_OK) == 0) {
            device_ = dir, by_power_ = true;
            return {};
        }
        if (::access((dir + "/brightness").c_str(), W_OK) == 0) {
            device_ = dir, by_power_ = false;
            return {};
        }
    }
    return Error{"no backlight under " + root_ + " can be switched"};
}

Status Backlight::off() {
    if (off_) return {};
    if (Status found = find_device(); !found) return found;
    const std::string path = device_ + (by_power_ ? "/bl_power" : "/brightness");
    // The power switch comes back as unblanked whatever it held (a panel
    // already blanked would otherwise stay dark on waking); a brightness
    // comes back as it was.
    saved_ = by_power_ ? "0" : read_attribute(path).value_or("");
    // A brightness that cannot be read could not be brought back.
    if (saved_.empty() || (!by_power_ && saved_ == "0")) return Error{path + ": its brightness cannot be read"};
    if (Status written = write_attribute(path, by_power_ ? kPowerDown : "0"); !written) return written;
    off_ = true;
    log_line("[Screen] Backlight off (" + path + ")");
    return {};
}

Status Backlight::on() {
    if (!off_) return {};
    off_ = false;
    const std::string path = device_ + (by_power_ ? "/bl_power" : "/brightness");
    if (Status written = write_attribute(path, saved_); !written) return written;
    log_line("[Screen] Backlight on (" + path + ")");
    return {};
}

}  // namespace mirabel
