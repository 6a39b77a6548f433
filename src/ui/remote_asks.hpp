// What the handheld does for a phone's asks, on the main thread (the main
// loop's turn, or the player's loop through the remote's feature): plays
// and the queue's changes, each said on the screen as the pad's own would
// be; and the state the phone's page follows.
#pragma once

#include <string>

#include "player/engine/now_playing.hpp"
#include "remote/phone_remote.hpp"
#include "ui/screens.hpp"

namespace mirabel {

// The ask carried out but for a play that must start a session: the toast
// to show ("" for none). With `playing` (a session plays), Play now puts the
// video first in the queue and `skip` is set: the caller moves the session
// on to it. Without, Play now is left to play_remote_now.
std::string apply_remote_ask(ScreenContext& ctx, const RemoteAsk& ask, bool playing, bool& skip);
// Play now with nothing playing in full screen: the video first in the
// queue, and the queue played from it.
void play_remote_now(ScreenContext& ctx, const RemoteAsk& ask);

// What the page shows: what plays, the queue, the choices.
RemoteState remote_state(ScreenContext& ctx, const NowPlaying& now, std::uint32_t volume);

}  // namespace mirabel
