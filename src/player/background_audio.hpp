// Background audio: the sound of a minimised video goes on from the same
// proxy while the grid is shown. These operate on the main loop's
// MiniPlayerState; the proxy stays registered until the sound stops.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/machine.hpp"
#include "player/active_proxy.hpp"
#include "player/mini_player.hpp"
#include "player/proxy.hpp"
#include "player/resolution.hpp"
#include "player/session.hpp"

namespace mirabel {

// Starts the audio-only pipeline from a Minimize result. A start error
// leaves no child; the record is active all the same.
void start_background_audio_from(MiniPlayerState& m, const SessionResult& minimized, const VideoItem& video,
                                 Machine& machine);
void pause_background_audio(MiniPlayerState& m, Machine& machine);
void resume_background_audio(MiniPlayerState& m, Machine& machine);
// Kills the child, releases the proxy (which stops the media) and clears
// the record.
void stop_background_audio(MiniPlayerState& m, Machine& machine, ActiveProxy& proxy);
// Back to full screen: kills the child and the media but keeps the proxy;
// returns the video and the position to play it from, and clears the record.
std::pair<VideoItem, std::uint32_t> leave_background_audio(MiniPlayerState& m, Machine& machine);
// Once per frame: true when the sound has ended, after releasing the proxy
// and clearing the record. A poll error counts as still running. A track
// that stops short of its end (the child ended, or a relay of the proxy was
// cut) with refused or old addresses is resolved again with `resolve` and
// goes on where it stopped, up to five times a track.
bool background_audio_finished(MiniPlayerState& m, Machine& machine, ActiveProxy& proxy, const StreamResolver& resolve);

// The verbs above bound to the machine, the proxy slot and the resolver
// they act through: what the screens and the main loop use.
class BackgroundAudio {
public:
    BackgroundAudio(Machine& machine, ActiveProxy& proxy, StreamResolver resolve)
        : machine_(machine), proxy_(proxy), resolve_(std::move(resolve)) {}

    void start(MiniPlayerState& m, const SessionResult& minimized, const VideoItem& video) {
        start_background_audio_from(m, minimized, video, machine_);
    }
    void pause(MiniPlayerState& m) { pause_background_audio(m, machine_); }
    void resume(MiniPlayerState& m) { resume_background_audio(m, machine_); }
    void stop(MiniPlayerState& m) { stop_background_audio(m, machine_, proxy_); }
    std::pair<VideoItem, std::uint32_t> leave(MiniPlayerState& m) { return leave_background_audio(m, machine_); }
    bool finished(MiniPlayerState& m) { return background_audio_finished(m, machine_, proxy_, resolve_); }

private:
    Machine& machine_;
    ActiveProxy& proxy_;
    StreamResolver resolve_;
};

}  // namespace mirabel
