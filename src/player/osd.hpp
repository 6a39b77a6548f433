// The player's on-screen display: the top bar (not paused), a centre message
// and the control bar with the progress bar and the button hints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/revision.hpp"
#include "graphics/painter.hpp"

namespace mirabel {

// "h:m:s" or "m:s" to seconds; any other form, "LIVE" or "" gives 0.
std::uint32_t parse_duration(const std::string& text);

// Not paused it clears the screen first; paused it keeps the back buffer
// (the captured frame) and adds only the message and the control bar.
// The caller presents.
void draw_player_osd(Painter p, const std::string& title, const std::string& duration, const std::string& author,
                     bool paused, const std::string& message, std::uint32_t position, Revision revision = kRevision);

// Why the video does not play: the player's bars around a box with the
// service's reason, its second line when there is one (each wrapped on at
// most two lines) and how to go back. The caller presents.
void draw_player_failure(Painter p, const std::string& title, const std::string& duration, const std::string& author,
                         const std::string& reason, const std::string& detail, Revision revision = kRevision);

// Greedy word wrap into lines no wider than `max_width` (a single longer
// word stands alone); past `max_lines` the last line ends in "...".
std::vector<std::string> wrap_lines(Painter p, const std::string& text, std::int32_t max_width, float size,
                                    std::size_t max_lines);

}  // namespace mirabel
