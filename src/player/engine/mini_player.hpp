// The state of a background-audio session: the video whose sound goes on
// while the grid is shown, and the playback it goes on with (its
// audio-only child, its clock and its stream's watch). Owned by the main
// thread.
#pragma once

#include <cstdint>

#include "player/engine/playback.hpp"
#include "storage/records.hpp"

namespace mirabel {

struct MiniPlayerState {
    using Clock = PlayClock::Clock;

    // The card of the video, whole: back to full screen and into the
    // history with every text it had.
    VideoItem video;
    PlaybackState play;
    bool active = false;
    bool watching = false;  // the relay cuts so far were looked at once

    bool paused() const { return play.clock.paused(); }
    // Inactive: no child, empty texts, numbers 0, the clock started at 0 now.
    void reset(Clock::time_point now);
};

// The playing position in whole seconds: 0 when inactive, otherwise the
// clock's position.
std::uint32_t elapsed_seconds(const MiniPlayerState& m, MiniPlayerState::Clock::time_point now);

}  // namespace mirabel
