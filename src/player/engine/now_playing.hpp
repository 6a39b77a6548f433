// What is playing, as one value: written once per turn of the loop that
// plays it (the player's loop in full screen, the main loop while the sound
// goes on in the background) under its guard, read by any thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/shared_state.hpp"
#include "storage/records.hpp"

namespace mirabel {

struct NowPlaying {
    bool playing = false;  // false: nothing plays (the rest is empty)
    VideoItem card;
    std::uint32_t position = 0;  // seconds
    std::uint32_t length = 0;    // seconds; 0 when unknown (a live stream)
    bool paused = false;
    bool live = false;
    bool background = false;  // the sound alone, while the grid shows
    std::uint32_t speed_percent = 100;
    std::uint32_t quality_height = 0;  // the picture's lines; 0 when not known (or the sound alone)
    std::string captions = "Off";      // the track shown, "Off" for none
    std::string chapter;               // the chapter at the position; "" without chapters
    std::string sleep_left;            // the sleep timer's time left ("Sleep 14:59"), "" when off
};

// The published value: the player's and background audio's, one at a time.
using NowPlayingBoard = Guarded<NowPlaying>;

}  // namespace mirabel
