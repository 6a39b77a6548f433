// The panel's backlight through the Linux backlight class: the first
// device under /sys/class/backlight (by name) that has a `bl_power` switch
// or, lacking one, a `brightness`. Off powers it down (bl_power 4) or sets
// its brightness to 0; on brings back what it was. Only the main thread
// switches it.
#pragma once

#include <string>

#include "base/result.hpp"

namespace mirabel {

inline constexpr const char* kBacklightRoot = "/sys/class/backlight";

class Backlight {
public:
    explicit Backlight(std::string root = kBacklightRoot) : root_(std::move(root)) {}

    // The backlight off; the error says why none could be switched off.
    Status off();
    // The backlight as it was before off() (nothing when it is not off).
    Status on();
    bool is_off() const { return off_; }

private:
    Status find_device();

    std::string root_;
    std::string device_;       // the folder of the device switched off
    bool by_power_ = false;    // through bl_power, else brightness
    std::string saved_ = "0";  // what the switch held before
    bool off_ = false;
};

}  // namespace mirabel
