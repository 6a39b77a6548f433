// Captions: the track a language setting picks from a player answer, and
// the reader of its timed text. The service answers a track's baseUrl in
// several formats; the player asks for "json3" (&fmt=json3): the rest of
// the program already reads JSON with a bounded, strict reader, and json3
// gives each cue's start and length in whole milliseconds and its text as
// plain UTF-8 runs, where WebVTT would need a reader of its own for times,
// cue settings and inline tags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/machine.hpp"
#include "base/result.hpp"
#include "player/answer/player_answer.hpp"

namespace mirabel {

// One caption on screen from `start_ms` until before `end_ms`: its lines.
// A cue of automatic captions whose words come at times of their own
// (json3's tOffsetMs) also keeps its text as written and the times its
// words are spoken: from each `at_ms` on, its first `bytes` of `text` show.
struct CueWord {
    std::uint32_t at_ms = 0;
    std::size_t bytes = 0;
    bool operator==(const CueWord&) const = default;
};
struct Cue {
    std::uint32_t start_ms = 0;
    std::uint32_t end_ms = 0;
    std::vector<std::string> lines;
    std::string text;            // "" when its words all show at its start
    std::vector<CueWord> words;  // in the order of their times

    // Two cues are the same caption when they show the same lines at the
    // same times.
    bool operator==(const Cue& o) const { return start_ms == o.start_ms && end_ms == o.end_ms && lines == o.lines; }
};

// A track's file is read up to this size; more cues than kMaxCues make the
// rest dropped.
inline constexpr std::size_t kMaxCaptionBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxCues = 20000;
// Lines shown at once, and the length of one line before it is cut.
inline constexpr std::size_t kMaxCaptionLines = 2;
inline constexpr std::size_t kMaxCaptionLineBytes = 300;

// The cues of a json3 file ({"events": [{"tStartMs", "dDurationMs",
// "segs": [{"utf8"}]}]}), in the order of their start. Events without text
// (window definitions, a lone line break) are skipped, and so are events
// that are not objects or lack a time. Lines are split at "\n", trimmed,
// empty ones dropped; a cue with no line left is skipped. An error when the
// file is not JSON or has no "events" list.
Result<std::vector<Cue>> read_json3_captions(std::string_view text);

// The lines to show at `ms`: those of the cues showing then, the latest
// cue's last, at most kMaxCaptionLines.
std::vector<std::string> caption_lines_at(const std::vector<Cue>& cues, std::uint32_t ms);
// The same as the viewer sees them: of a cue whose words have times of
// their own, the words spoken by `ms` (as the service's player reveals
// automatic captions), the lines rolling up as they do.
std::vector<std::string> caption_words_at(const std::vector<Cue>& cues, std::uint32_t ms);

// The track a language setting picks.
struct CaptionChoice {
    std::string url;          // the address to fetch, its format asked for
    std::string name;         // the track's own name ("English (auto-generated)")
    bool translated = false;  // the service translates another track
};

// For `language` ("en", "pt-BR"): that language's own track, else its
// automatic one, else a track translated into it when the answer offers
// that language: the service's default track, else an uploader's own, else
// the automatic one. A track (and a translation) of the same family
// ("pt-BR" for "pt", "zh" for "zh-Hans") counts after the exact code.
// Nothing for "off", an invalid code or a language the answer cannot give.
std::optional<CaptionChoice> choose_captions(const PlayerAnswer& answer, const std::string& language);

// The family of a language code, in lower case: its language ("pt-BR",
// "pt-PT" and "pt": "pt"; "es-419": "es"), Chinese by its script (zh,
// zh-Hans, zh-CN, zh-SG: "zh-hans"; zh-Hant, zh-TW, zh-HK, zh-MO:
// "zh-hant").
std::string caption_language_family(std::string_view code);

// A track the viewer picked, as it is.
CaptionChoice track_choice(const CaptionTrack& track);

// The cues of a chosen track, through one curl request (`cancel` can end
// it): an error when it cannot be fetched, is past kMaxCaptionBytes or
// cannot be read; a refused certificate's is the line the screen shows
// ("Could not reach YouTube securely: ...").
Result<std::vector<Cue>> fetch_captions(const std::string& url, CommandRunner& runner = real_machine(),
                                        CancelToken* cancel = nullptr);

}  // namespace mirabel
