// The player's on-screen display: the top bar (not paused), a centre message
// and the control bar with the progress bar and the button hints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/revision.hpp"
#include "graphics/painter.hpp"
#include "player/answer/player_answer.hpp"
#include "player/engine/now_playing.hpp"
#include "storage/records.hpp"

namespace mirabel {

// "h:m:s" or "m:s" to seconds; any other form, "LIVE" or "" gives 0.
std::uint32_t parse_duration(const std::string& text);

// What the player's screen says of the video: its card's title and
// channel, its length and the picture's height that plays.
// A span marked on the position bar (a segment the viewer may want to
// know of), in seconds.
struct BarMark {
    std::uint32_t start = 0;
    std::uint32_t end = 0;

    bool operator==(const BarMark&) const = default;
};

struct OsdVideo {
    std::string title;
    std::string author;
    std::uint32_t total = 0;     // seconds; 0 when unknown (a live stream)
    std::string quality;         // "720p", "Live"; "" while it is not known
    std::vector<BarMark> marks;  // drawn over the bar when the length is known
};

// The length of a video: the player answer's when it gives one, else the
// card's text (parsed here, once).
std::uint32_t video_length(const VideoItem& card, const PlayerAnswer* answer);

// "720p" for a picture of 720 lines, "Live" for a live stream, "" for a
// height not known.
std::string quality_label(std::uint32_t height, bool live);

// The screen's words for `card` as it plays at `height` (0: not known)
// from `answer` (null: none at hand).
OsdVideo osd_video(const VideoItem& card, const PlayerAnswer* answer, std::uint32_t height = 0);

// The screen's words for what plays: the card, the length and the
// picture's height (or "Live") of the one published value.
OsdVideo osd_video(const NowPlaying& now);

// The line under the title: the channel ("YouTube Video" without one) and
// the height that plays, when known.
std::string osd_subtitle(const OsdVideo& video);

// Not paused it clears the screen first; paused it keeps the back buffer
// (the captured frame) and adds only the message and the control bar.
// The caller presents.
void draw_player_osd(Painter p, const OsdVideo& video, bool paused, const std::string& message, std::uint32_t position,
                     Revision revision = kRevision);

// Why the video does not play: the player's bars around a box with the
// service's reason, its second line when there is one (each wrapped on at
// most two lines) and how to go back. The caller presents.
void draw_player_failure(Painter p, const OsdVideo& video, const std::string& reason, const std::string& detail,
                         Revision revision = kRevision);

// Greedy word wrap into lines no wider than `max_width` (a single longer
// word stands alone); past `max_lines` the last line ends in "...".
std::vector<std::string> wrap_lines(Painter p, const std::string& text, std::int32_t max_width, float size,
                                    std::size_t max_lines);

}  // namespace mirabel
