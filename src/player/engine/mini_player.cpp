/*
 * Resets the background-audio record, restarting its clock at 0, and reads the playing position
 * from that clock.
 */
#include "player/engine/mini_player.hpp"

namespace mirabel {

void MiniPlayerState::reset(Clock::time_point now) {
    *this = MiniPlayerState{};
    play.clock.start(0, now);
}

std::uint32_t elapsed_seconds(const MiniPlayerState& m, MiniPlayerState::Clock::time_point now) {
    return m.active ? m.play.clock.position(now) : 0;
}

}  // namespace mirabel
