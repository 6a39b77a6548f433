// The player's on-screen display: the top bar (not paused), a centre message
// and the control bar with the progress bar and the button hints.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace mirabel
