// The state of a background-audio session: the video whose sound goes on
// while the grid is shown, its audio-only child and its playing position.
// Owned by the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/process.hpp"
#include "player/play_clock.hpp"
#include "player/stream_watch.hpp"
#include "storage/records.hpp"

namespace mirabel {

struct MiniPlayerState {
    using Clock = PlayClock::Clock;

    // The card of the video, whole: back to full screen and into the
    // history with every text it had.
    VideoItem video;
    std::optional<Child> child;
    PlayClock clock;
    std::uint32_t total_secs = 0;
    std::uint16_t port = 0;
    std::string file;  // a downloaded file, played in place of the proxy
    bool active = false;
    bool has_separate_audio = false;
    // The stream's watch, as the full-screen session keeps it, and the
    // pipelines started again for this track.
    StreamWatchState watch;
    bool watching = false;  // the relay cuts so far were looked at once
    int restarts = 0;

    bool paused() const { return clock.paused(); }
    // Inactive: no child, empty texts, numbers 0, the clock started at 0 now.
    void reset(Clock::time_point now);
};

// The playing position in whole seconds: 0 when inactive, otherwise the
// clock's position.
std::uint32_t elapsed_seconds(const MiniPlayerState& m, MiniPlayerState::Clock::time_point now);

}  // namespace mirabel
