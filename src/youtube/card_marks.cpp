#include "youtube/card_marks.hpp"

#include <array>
#include <cstdio>
#include <limits>
#include <string_view>

#include "base/text.hpp"

namespace mirabel {

namespace {

// Entries are small; anything nested deeper than this is not a mark.
constexpr int kMaxDepth = 16;

bool live_member(const Json& value, int depth) {
    if (depth > kMaxDepth) return false;
    if (value.is_array()) {
        for (const auto& element : value) {
            if (live_member(element, depth + 1)) return true;
        }
        return false;
    }
    if (!value.is_object()) return false;
    for (const auto& [name, member] : value.items()) {
        if (member.is_string() && (name == "style" || name == "badgeStyle")) {
            const auto& style = member.get_ref<const std::string&>();
            if (style == "BADGE_STYLE_TYPE_LIVE_NOW" || style == "THUMBNAIL_OVERLAY_BADGE_STYLE_LIVE") return true;
        } else if (name == "isLive" && member.is_boolean() && member.get<bool>()) {
            return true;
        } else if ((member.is_object() || member.is_array()) && live_member(member, depth + 1)) {
            return true;
        }
    }
    return false;
}

const Json* find_member(const Json& value, std::string_view wanted, int depth) {
    if (depth > kMaxDepth) return nullptr;
    if (value.is_array()) {
        for (const auto& element : value) {
            if (const Json* found = find_member(element, wanted, depth + 1)) return found;
        }
        return nullptr;
    }
    if (!value.is_object()) return nullptr;
    for (const auto& [name, member] : value.items()) {
        if (name == wanted) return &member;
        if (member.is_object() || member.is_array()) {
            if (const Json* found = find_member(member, wanted, depth + 1)) return found;
        }
    }
    return nullptr;
}

}  // namespace

bool marks_live(const Json& entry, const std::string& views) {
    return std::string_view(views).ends_with(" watching") || live_member(entry, 0);
}

std::optional<std::int64_t> upcoming_start(const Json& entry) {
    const Json* event = find_member(entry, "upcomingEventData", 0);
    if (!event || !event->is_object()) return std::nullopt;
    const auto it = event->find("startTime");
    if (it == event->end() || !it->is_string()) return std::nullopt;
    // Up to the year 9999: a start past that is damage.
    const auto start = parse_unsigned(it->get_ref<const std::string&>(), 253402300799);
    if (!start) return std::nullopt;
    return static_cast<std::int64_t>(*start);
}

std::string starts_text(const std::tm& local) {
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (local.tm_mon < 0 || local.tm_mon > 11) return "Starts soon";
    char text[48];
    std::snprintf(text, sizeof text, "Starts %d %s %02d:%02d", local.tm_mday, kMonths[local.tm_mon], local.tm_hour,
                  local.tm_min);
    return text;
}

std::string starts_text(std::int64_t start) {
    if (start > std::numeric_limits<std::time_t>::max()) return "Starts soon";
    const auto seconds = static_cast<std::time_t>(start);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return "Starts soon";
    return starts_text(local);
}

void mark_card(const Json& entry, VideoItem& card) {
    if (marks_live(entry, card.views)) {
        card.duration = kLiveDuration;
    } else if (const auto start = upcoming_start(entry)) {
        card.duration = kUpcomingDuration;
        card.views = starts_text(*start);
    }
}

}  // namespace mirabel
