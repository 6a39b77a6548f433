// What the player does with the segments of a video that the sponsor
// segments' service names, by the service's categories, in five groups of
// the settings (each skipped, shown as marks on the position bar, or left
// alone). settings.json keeps them as "segments": {"sponsor": "skip", ...}.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirabel {

enum class SegmentAction : std::uint8_t { Skip, Show, Off };

// A group of the settings: its row's label and the service's categories it
// holds (one or two).
struct SegmentGroup {
    const char* label;
    std::array<const char*, 2> categories;  // the second may be null
};

inline constexpr std::array<SegmentGroup, 5> kSegmentGroups = {{
    {"Sponsors", {"sponsor", nullptr}},
    {"Self-promotion", {"selfpromo", nullptr}},
    {"Interaction reminders", {"interaction", nullptr}},
    {"Intros / outros", {"intro", "outro"}},
    {"Off-topic music", {"music_offtopic", nullptr}},
}};

// The word a value has in settings.json and on its row.
inline const char* segment_action_name(SegmentAction action) {
    switch (action) {
        case SegmentAction::Skip: return "skip";
        case SegmentAction::Show: return "show";
        case SegmentAction::Off: return "off";
    }
    return "off";
}
inline std::optional<SegmentAction> segment_action_named(std::string_view name) {
    for (SegmentAction a : {SegmentAction::Skip, SegmentAction::Show, SegmentAction::Off}) {
        if (name == segment_action_name(a)) return a;
    }
    return std::nullopt;
}

struct SegmentSettings {
    // By group, in kSegmentGroups' order: sponsors skipped, the rest shown.
    std::array<SegmentAction, kSegmentGroups.size()> actions = {
        SegmentAction::Skip, SegmentAction::Show, SegmentAction::Show, SegmentAction::Show, SegmentAction::Show};

    bool operator==(const SegmentSettings&) const = default;

    // The group a category of the service belongs to, if any.
    static std::optional<std::size_t> group_of(std::string_view category) {
        for (std::size_t g = 0; g < kSegmentGroups.size(); ++g) {
            for (const char* c : kSegmentGroups[g].categories) {
                if (c && category == c) return g;
            }
        }
        return std::nullopt;
    }
    // Off for a category no group holds.
    SegmentAction action_for(std::string_view category) const {
        const auto group = group_of(category);
        return group ? actions[*group] : SegmentAction::Off;
    }
    // The categories to ask the service for (those not off), in the
    // groups' order.
    std::vector<std::string> asked() const {
        std::vector<std::string> out;
        for (std::size_t g = 0; g < kSegmentGroups.size(); ++g) {
            if (actions[g] == SegmentAction::Off) continue;
            for (const char* c : kSegmentGroups[g].categories) {
                if (c) out.emplace_back(c);
            }
        }
        return out;
    }
};

}  // namespace mirabel
