// Background audio: the sound of a minimised video goes on from the same
// proxy while the grid is shown, played by the same engine as the
// full-screen session with a sound-only output. These act on the main
// loop's MiniPlayerState; the proxy stays registered until the sound stops.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/machine.hpp"
#include "player/answer/resolution.hpp"
#include "player/engine/mini_player.hpp"
#include "player/engine/now_playing.hpp"
#include "player/engine/playback.hpp"
#include "player/engine/session.hpp"
#include "player/features/player_feature.hpp"
#include "player/proxy/active_proxy.hpp"

namespace mirabel {

// How the sound ended: the video, where it stood, and why it stopped short
// (empty when it played to its end).
struct BackgroundAudioEnd {
    VideoItem video;
    std::uint32_t position = 0;
    std::uint32_t total = 0;
    std::string failure;
    // B or Menu ended a renewal the sound waited for: the user stopped it.
    bool stopped = false;
};

// What plays in the background at `now`, as the one value background
// audio publishes and the banner and the history read.
NowPlaying background_now_playing(const MiniPlayerState& m, MiniPlayerState::Clock::time_point now);

// The verbs of background audio, bound to the machine, the proxy slot and
// the resolver they act through: what the screens and the main loop use.
class BackgroundAudio {
public:
    // `input`: the keys whose B or Menu end a renewal while it waits (null:
    // nothing does).
    BackgroundAudio(Machine& machine, ActiveProxy& proxy, StreamResolver resolve, InputQueue* input = nullptr)
        : machine_(machine), proxy_(proxy), resolve_(std::move(resolve)), input_(input) {}
    // Where what plays is published (null: nowhere).
    void publish_to(NowPlayingBoard* board) { board_ = board; }
    // The player's features, whose start, turn and end hooks the sound
    // calls (null: none). Of the commands a turn asks, pause, resume, stop
    // and a jump to a position apply to the sound.
    void use_features(PlayerFeatures* features) { features_ = features; }

    // Starts the audio-only pipeline from a Minimize result, with the
    // stream's watch as the session left it. A start error leaves no
    // child; the record is active all the same.
    void start(MiniPlayerState& m, const SessionResult& minimized, const VideoItem& video);
    void pause(MiniPlayerState& m);
    void resume(MiniPlayerState& m);
    // Ends the child, releases the proxy (which stops the media) and clears
    // the record.
    void stop(MiniPlayerState& m);
    // Back to full screen: ends the child but keeps the proxy; returns the
    // video and the position to play it from, and clears the record.
    std::pair<VideoItem, std::uint32_t> leave(MiniPlayerState& m);
    // Once per frame: how the sound ended, once it has, after releasing the
    // proxy and clearing the record. A pipeline that stops short is started
    // again where it stood (its refused or old addresses renewed first), as
    // in full screen and with the same limits.
    std::optional<BackgroundAudioEnd> finished(MiniPlayerState& m);

private:
    Playback engine(MiniPlayerState& m) {
        Playback playback(m.play, machine_, proxy_, resolve_, m.video.id, "[MiniPlayer]", sound_);
        playback.cut_short_by(input_);
        return playback;
    }

    Machine& machine_;
    ActiveProxy& proxy_;
    NowPlaying now_playing(const MiniPlayerState& m) const { return background_now_playing(m, machine_.now()); }
    void publish(const MiniPlayerState& m) const;
    // The features' turn: whether one asked the sound to stop.
    bool features_turn(MiniPlayerState& m);
    void ended(const MiniPlayerState& m) const {
        if (features_) features_->end(now_playing(m));
    }
    void unpublish() const {
        if (board_) board_->set(NowPlaying{});
    }

    StreamResolver resolve_;
    InputQueue* input_;
    NowPlayingBoard* board_ = nullptr;
    PlayerFeatures* features_ = nullptr;
    SoundOutput sound_;
};

}  // namespace mirabel
