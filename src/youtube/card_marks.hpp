// What a card says of a stream rather than a video: on air now (a LIVE
// mark where the length goes, how many watch as its view text) or yet to
// start (an Upcoming mark and when it starts, in the handheld's local
// time). Pure readers of one entry of an answer (a renderer or a lockup).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "storage/records.hpp"

namespace mirabel {

// What a card of a stream on air now says where the length goes.
inline constexpr const char* kLiveDuration = "LIVE";
// ... and of a stream or premiere still to come.
inline constexpr const char* kUpcomingDuration = "Upcoming";

// Whether the entry is on air now: a live badge (BADGE_STYLE_TYPE_LIVE_NOW,
// or the lockups' THUMBNAIL_OVERLAY_BADGE_STYLE_LIVE), `isLive` true, or
// a view text of those watching ("46 watching").
bool marks_live(const Json& entry, const std::string& views);

// The start (seconds since 1970) of an entry still to come: its
// upcomingEventData.startTime.
std::optional<std::int64_t> upcoming_start(const Json& entry);

// "Starts 14 Dec 20:00" for a start in local time.
std::string starts_text(const std::tm& local);
// The same for a start in seconds since 1970, in the handheld's zone.
std::string starts_text(std::int64_t start);

// Marks a card read from `entry`: a live one gets the LIVE mark, an
// upcoming one the Upcoming mark and its start as its view text; other
// cards are left as read.
void mark_card(const Json& entry, VideoItem& card);

}  // namespace mirabel
