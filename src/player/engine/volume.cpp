#include "player/engine/volume.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/text.hpp"

namespace mirabel {

namespace {

constexpr const char* kSystemJson = "/mnt/UDISK/system.json";
constexpr const char* kHeadphoneSwitch = "/sys/class/switch/h2w/state";
constexpr int kDefaultLevel = 8;
constexpr int kMaxLevel = 20;

}  // namespace

int parse_volume_level(const std::optional<std::string>& system_json) {
    if (!system_json) return kDefaultLevel;
    auto j = parse_json_text(*system_json);
    if (!j || !j->is_object()) return kDefaultLevel;
    const auto it = j->find("vol");
    if (it == j->end()) return kDefaultLevel;
    if (it->is_number_unsigned()) return static_cast<int>(std::min<std::uint64_t>(it->get<std::uint64_t>(), kMaxLevel));
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        return static_cast<int>(std::min<std::int64_t>(it->get<std::int64_t>(), kMaxLevel));
    }
    return kDefaultLevel;
}

int attenuation_for_level(int level) { return (20 - level) * 38 / 20; }

int step_volume_level(int level, bool up) { return up ? std::min(level, kMaxLevel - 1) + 1 : std::max(level - 1, 0); }

void set_speaker_mute(Machine& machine, bool muted) {
    machine.run_waited(
        {"sh", "-c", std::string("echo ") + (muted ? "1" : "0") + " > /sys/class/speaker/mute 2>/dev/null || true"});
}

bool VolumeControl::on_device() { return machine_.file_exists("/dev/fb0"); }

int VolumeControl::read_volume_level() { return parse_volume_level(machine_.read_text(kSystemJson)); }

void VolumeControl::set_volume(int percent, bool show_overlay) {
    volume_level_ = percent;
    if (!on_device()) return;
    const int level = (4 * percent + 1) / 20;
    machine_.start_detached({"/usr/trimui/bin/systemval", "vol", std::to_string(level)});
    if (show_overlay) machine_.start_detached({"/usr/trimui/osd/show_volume_msg.sh", std::to_string(level)});
    if (percent < 5) {
        machine_.run_waited({"tinymix", "set", "3", "63"});
        machine_.run_waited({"tinymix", "set", "9", "7"});
        set_speaker_mute(machine_, true);
        return;
    }
    set_speaker_mute(machine_, false);
    const auto headphones = machine_.read_text(kHeadphoneSwitch);
    if (!headphones || trim_space(*headphones) == "0") {
        machine_.run_waited({"tinymix", "set", "14", "1"});
        machine_.run_waited({"tinymix", "set", "15", "1"});
        machine_.run_waited({"tinymix", "set", "10", "1"});
        machine_.run_waited({"tinymix", "set", "6", "31"});
    } else {
        machine_.run_waited({"tinymix", "set", "14", "0"});
        machine_.run_waited({"tinymix", "set", "13", "1"});
    }
    machine_.run_waited({"tinymix", "set", "9", "0"});
    machine_.run_waited({"tinymix", "set", "3", std::to_string(attenuation_for_level(level))});
    machine_.run_waited({"tinymix", "set", "16", "255", "255"});
    machine_.run_waited({"tinymix", "set", "7", "255", "255"});
}

std::string VolumeControl::change_volume(bool up) {
    const int level = read_volume_level();
    const int next = step_volume_level(level, up);
    set_volume(next * 5, true);
    return "Volume: " + std::to_string(next * 5) + "%";
}

void VolumeControl::fade(int percent) {
    if (!on_device()) return;
    if (percent >= 100) return set_volume(volume_level_.load(), false);
    const int set = attenuation_for_level((4 * volume_level_.load() + 1) / 20);
    const int silent = 63;
    const int attenuation = set + (silent - set) * (100 - std::max(percent, 0)) / 100;
    machine_.run_waited({"tinymix", "set", "3", std::to_string(attenuation)});
}

void VolumeControl::init_volume() {
    if (!on_device()) return;
    machine_.run_waited({"killall", "-CONT", "keymon"});
    const int level = read_volume_level();
    volume_level_ = level * 5;
    set_volume(level * 5, false);
}

}  // namespace mirabel
