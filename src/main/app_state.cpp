/*
 * Resets a background-audio session and derives its playing position from clock instants.
 */
#include "main/app_state.hpp"

namespace mirabel {

void MiniPlayerState::reset(Clock::time_point now) {
    *this = MiniPlayerState{};
    started_at = now;
    paused_at = now;
}

std::uint32_t elapsed_seconds(const MiniPlayerState& m, Clock::time_point now) {
    if (!m.active) return 0;
    const Clock::time_point reference = m.paused ? m.paused_at : now;
    // Started at 10 s, paused at 25 s, 4 s of earlier pauses, offset 60: 11 + 60 = 71.
    const auto played = reference - m.started_at - m.paused_total;
    const auto whole = std::chrono::floor<std::chrono::seconds>(played).count();
    const std::uint64_t seconds = whole < 0 ? 0 : static_cast<std::uint64_t>(whole);
    return static_cast<std::uint32_t>(seconds + m.seek_offset);
}

}  // namespace mirabel
