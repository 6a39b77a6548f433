/*
 * Finds out from the JSON entry behind a card whether it is a live or a coming stream, by walking
 * the entry's members for a live mark or a start time, and writes the outcome over the card's
 * length and view text. No state is kept between calls. The card must already hold its view text,
 * since that text is itself one of the live signs.
 */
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

// The first member under `value` (an entry of an answer) for which
// `match(name, member)` holds, or none.
template <typename Match>
const Json* find_in(const Json& value, const Match& match, int depth = 0) {
    // The entry itself is depth 0, so containers down to depth 16 are opened and one at 17 ends
    // its branch.
    if (depth > kMaxDepth || !(value.is_object() || value.is_array())) return nullptr;
    const bool object = value.is_object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Array elements have no key, and asking for one would throw, so the match is tried in
        // objects only. A member is tested before the walk goes into it.
        if (object && match(std::string_view(it.key()), *it)) return &*it;
        if (const Json* found = find_in(*it, match, depth + 1)) return found;
    }
    return nullptr;
}

// A live badge's style, or `isLive` true.
bool live_mark(std::string_view name, const Json& member) {
    if (member.is_string() && (name == "style" || name == "badgeStyle")) {
        const auto& style = member.get_ref<const std::string&>();
        return style == "BADGE_STYLE_TYPE_LIVE_NOW" || style == "THUMBNAIL_OVERLAY_BADGE_STYLE_LIVE";
    }
    return name == "isLive" && member.is_boolean() && member.get<bool>();
}

}  // namespace

bool marks_live(const Json& entry, const std::string& views) {
    return std::string_view(views).ends_with(" watching") || find_in(entry, live_mark);
}

std::optional<std::int64_t> upcoming_start(const Json& entry) {
    const Json* event = find_in(entry, [](std::string_view name, const Json&) { return name == "upcomingEventData"; });
    // The first member of that name decides: if it is no object, the search does not go on to
    // another.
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
    // Even the longest int values need only 47 bytes with the closing zero, so the text is never
    // cut.
    char text[48];
    std::snprintf(text, sizeof text, "Starts %d %s %02d:%02d", local.tm_mday, kMonths[local.tm_mon], local.tm_hour,
                  local.tm_min);
    return text;
}

std::string starts_text(std::int64_t start) {
    // Where time_t has 32 bits, a start after January 2038 does not fit and the cast below would
    // change it.
    if (start > std::numeric_limits<std::time_t>::max()) return "Starts soon";
    const auto seconds = static_cast<std::time_t>(start);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return "Starts soon";
    return starts_text(local);
}

void mark_card(const Json& entry, VideoItem& card) {
    // Live is asked first: an entry with both a live mark and a start time gets LIVE and keeps its
    // view text.
    if (marks_live(entry, card.views)) {
        card.duration = kLiveDuration;
    } else if (const auto start = upcoming_start(entry)) {
        card.duration = kUpcomingDuration;
        card.views = starts_text(*start);
    }
}

}  // namespace mirabel
