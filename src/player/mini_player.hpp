// The state of a background-audio session: the video whose sound goes on
// while the grid is shown, its audio-only child and its playing position.
// Owned by the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/process.hpp"
#include "player/play_clock.hpp"

namespace mirabel {

struct MiniPlayerState {
    using Clock = PlayClock::Clock;

    std::string id;
    std::string title;
    std::string author;
    std::string duration;
    std::optional<Child> child;
    PlayClock clock;
    std::uint32_t total_secs = 0;
    std::uint16_t port = 0;
    std::string file;  // a downloaded file, played in place of the proxy
    bool active = false;
    bool has_separate_audio = false;
    // The proxy's relay cuts already seen (counted from the first look),
    // and the renewals made for this track.
    std::optional<std::uint64_t> seen_cuts;
    int renewals = 0;

    bool paused() const { return clock.paused(); }
    // Inactive: no child, empty texts, numbers 0, the clock started at 0 now.
    void reset(Clock::time_point now);
};

// The playing position in whole seconds: 0 when inactive, otherwise the
// clock's position.
std::uint32_t elapsed_seconds(const MiniPlayerState& m, MiniPlayerState::Clock::time_point now);

}  // namespace mirabel
