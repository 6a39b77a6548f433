// A video's chapters: the service's own list (the player bar's chapters or
// the chapter panel of its watch-next answer, the automatically made ones
// among them), else those read from its description the way uploaders
// write them: one line per chapter, with its time at the start ("0:00
// Intro", "1:02:03 - The end") or at the end ("Introduction 00:00"), the
// first at 0:00, at least three, each later than the one before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/machine.hpp"
#include "base/result.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

struct Chapter {
    std::uint32_t start = 0;  // seconds
    std::string title;

    bool operator==(const Chapter&) const = default;
};

// At most this many chapters are read; a description with more has none.
inline constexpr std::size_t kMaxChapters = 500;

// The chapters, or none when the description does not list them by the
// rules above. A time may stand in brackets ("[1:05]", "(1:05)"); the
// title is the rest of the line without one separator written between
// ("-", "–", "—", ":", "|"), its own punctuation kept.
std::vector<Chapter> read_chapters(std::string_view description);

// The service's chapters in a watch-next answer: the player bar's
// (markersMap, description or automatic chapters), else the engagement
// panel's macroMarkersListRenderer; none when it has neither, or a list
// that does not start at 0 and rise.
std::vector<Chapter> read_service_chapters(const Json& watch_next);

// The watch-next request for a video's chapters alone: the answer's
// player bar and panels asked for ($fields), the rest of it left out.
inline constexpr const char* kChaptersPath =
    "/youtubei/v1/next?prettyPrint=false&$fields=playerOverlays,engagementPanels";

// The service's chapters of a video, through one request of the WEB
// client (its runner may carry a cancel token): an empty list when the
// service has none, an error when there was no answer.
Result<std::vector<Chapter>> fetch_service_chapters(const std::string& video_id, const std::string& region,
                                                    const YouTubeHosts& hosts = YouTubeHosts{},
                                                    CommandRunner& runner = real_machine());

// The chapter `seconds` falls in; nothing without chapters.
std::optional<std::size_t> chapter_at(const std::vector<Chapter>& chapters, std::uint32_t seconds);

// Where L2 goes: the start of the chapter playing, or of the one before
// when the one playing began less than kChapterRestartGrace seconds ago.
inline constexpr std::uint32_t kChapterRestartGrace = 3;
std::uint32_t previous_chapter_start(const std::vector<Chapter>& chapters, std::uint32_t seconds);
// Where R2 goes: the next chapter's start; nothing in the last chapter.
std::optional<std::uint32_t> next_chapter_start(const std::vector<Chapter>& chapters, std::uint32_t seconds);

}  // namespace mirabel
