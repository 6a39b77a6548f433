// System volume and audio routing. The firmware keeps a level 0-20 in
// /mnt/UDISK/system.json; the program sets it through the firmware's tools
// and drives the codec's mixer for speaker or headphones. Nothing is run when
// /dev/fb0 is absent (the desktop simulator).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/machine.hpp"

namespace mirabel {

// The level 0-20 of the firmware's settings file, 8 when it cannot be read.
int parse_volume_level(const std::optional<std::string>& system_json);

// Codec attenuation for a level: 0 loudest (level 20) to 38.
int attenuation_for_level(int level);

// One press of a volume button: the next level 0-20 from `level`.
int step_volume_level(int level, bool up);

// Mutes or unmutes the handheld's speaker amplifier (a missing switch is
// not an error).
void set_speaker_mute(Machine& machine, bool muted);

class VolumeControl {
public:
    explicit VolumeControl(Machine& machine) : machine_(machine) {}

    int read_volume_level();
    // Records the percentage and applies it with the routing the headphone
    // switch asks for; `show_overlay` starts the firmware's volume message.
    void set_volume(int percent, bool show_overlay);
    // One step up or down from the firmware's level, applied with the
    // firmware's message; returns "Volume: {percent}%".
    std::string change_volume(bool up);
    // The sound at `percent` of the level set (a fade): only the codec's
    // attenuation changes, never the firmware's level; 100 applies the
    // level as set again.
    void fade(int percent);
    // Continues the key monitor, then applies the system level.
    void init_volume();

    int volume_level() const { return volume_level_.load(); }

private:
    bool on_device();

    Machine& machine_;
    std::atomic<int> volume_level_{100};
};

}  // namespace mirabel
