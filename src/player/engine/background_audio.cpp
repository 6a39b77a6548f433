/*
 * Carries on a minimised video's sound through a Playback that is built anew for each call over
 * the record in MiniPlayerState. start fills that record and launches the child; finished, called
 * once per frame, steps the playback, publishes what plays and gives the features their turn.
 * Every way out tells the features of the end while the record still holds the video, then stops
 * the child, resets the record and publishes an empty value.
 */
#include "player/engine/background_audio.hpp"

#include <algorithm>

#include "base/log.hpp"

namespace mirabel {

void BackgroundAudio::start(MiniPlayerState& m, const SessionResult& minimized, const VideoItem& video) {
    log_line("[Main] Minimizing video '" + video.title + "' to background audio at " +
             std::to_string(minimized.position) + "s...");
    // Comes first because it wipes the whole record; the input and the speed set below must be in
    // place before restart plays from them.
    m.reset(machine_.now());
    m.video = video;
    m.play.input = minimized.file.empty() ? MediaInput(minimized.port) : MediaInput::of_file(minimized.file);
    m.play.input.live = minimized.live;
    m.play.total = minimized.total_secs;
    m.play.watch = minimized.watch;
    m.play.clock.set_speed(minimized.speed_percent);
    engine(m).restart(minimized.position);
    // Must precede publish: background_now_playing gives an empty value for an inactive record.
    m.active = true;
    if (features_) features_->start(video, nullptr);
    publish(m);
}

NowPlaying background_now_playing(const MiniPlayerState& m, MiniPlayerState::Clock::time_point now) {
    if (!m.active) return NowPlaying{};
    // A live stream's position is the time it has played, as in full screen.
    const bool live = m.play.input.live;
    // Filled by position, so the order follows the fields of NowPlaying; sleep_left keeps its
    // default.
    return NowPlaying{
        true,  m.video, elapsed_seconds(m, now), m.play.total, m.paused(), live, true, m.play.clock.speed(), 0,
        "Off", {}};
}

void BackgroundAudio::publish(const MiniPlayerState& m) const {
    if (board_) board_->set(now_playing(m));
}

bool BackgroundAudio::features_turn(MiniPlayerState& m) {
    const auto asked = features_ ? features_->tick(now_playing(m)) : std::nullopt;
    if (!asked) return false;
    switch (asked->kind) {
        case PlayerCommand::Kind::Stop: return true;
        case PlayerCommand::Kind::Pause:
            if (!m.paused()) pause(m);
            break;
        case PlayerCommand::Kind::Resume:
            if (m.paused()) resume(m);
            break;
        case PlayerCommand::Kind::SeekTo: {
            // The sound goes on from there (a segment jumped over).
            Playback playback = engine(m);
            playback.stop();
            // Restarts used up before the jump do not count after it.
            m.play.resumes = 0;
            // A negative target becomes 0; cast as it is, -5 would turn into 4294967291.
            playback.restart(static_cast<std::uint32_t>(std::max<std::int64_t>(asked->value, 0)));
            publish(m);
            break;
        }
        default: break;  // the rest are the full-screen player's
    }
    return false;
}

void BackgroundAudio::pause(MiniPlayerState& m) {
    engine(m).pause();
    publish(m);
}

void BackgroundAudio::resume(MiniPlayerState& m) {
    engine(m).resume();
    publish(m);
}

void BackgroundAudio::stop(MiniPlayerState& m) {
    ended(m);
    engine(m).stop();
    proxy_.release();
    m.reset(machine_.now());
    unpublish();
}

std::pair<VideoItem, std::uint32_t> BackgroundAudio::leave(MiniPlayerState& m) {
    // Position and card are taken out before the reset, which sets both back to nothing.
    const std::uint32_t position = elapsed_seconds(m, machine_.now());
    VideoItem video = m.video;
    ended(m);
    engine(m).stop();
    m.reset(machine_.now());
    unpublish();
    return {video, position};
}

std::optional<BackgroundAudioEnd> BackgroundAudio::finished(MiniPlayerState& m) {
    // A record whose start left no child stays active without ever being reported as ended here;
    // stop or leave clears it.
    if (!m.active || !m.play.child) return std::nullopt;
    Playback playback = engine(m);
    if (!m.watching) {
        // What the full-screen pipeline's relays ended with is theirs.
        playback.forget_cuts();
        m.watching = true;
        return std::nullopt;
    }
    const std::uint32_t pos = playback.position();
    PlaybackStep step = playback.step(pos);
    if (step.kind == PlaybackStep::Kind::Playing || step.kind == PlaybackStep::Kind::Restarted) {
        publish(m);
        if (!features_turn(m)) return std::nullopt;
        log_line("[MiniPlayer] Background audio stopped by a player feature");
        step.kind = PlaybackStep::Kind::Cancelled;  // as the user's stop
    } else if (step.kind == PlaybackStep::Kind::Cancelled) {
        log_line("[MiniPlayer] Background audio stopped while its stream was renewed");
    } else if (step.kind == PlaybackStep::Kind::Finished) {
        log_line("[MiniPlayer] Background audio playback completed");
    } else {
        log_line("[MiniPlayer] Background audio stopped: " + step.reason);
    }
    // A live stream has no position worth keeping.
    const bool live = m.play.input.live;
    // Built before the reset below, as the card and the total come from the record.
    BackgroundAudioEnd end{m.video, live ? 0 : pos, live ? 0 : m.play.total, step.reason,
                           step.kind == PlaybackStep::Kind::Cancelled};
    ended(m);
    playback.stop();
    proxy_.release();
    m.reset(machine_.now());
    unpublish();
    return end;
}

}  // namespace mirabel
