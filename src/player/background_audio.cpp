#include "player/background_audio.hpp"

#include "base/log.hpp"

namespace mirabel {

void BackgroundAudio::start(MiniPlayerState& m, const SessionResult& minimized, const VideoItem& video) {
    log_line("[Main] Minimizing video '" + video.title + "' to background audio at " +
             std::to_string(minimized.position) + "s...");
    m.reset(machine_.now());
    m.video = video;
    m.play.input = minimized.file.empty() ? MediaInput(minimized.port) : MediaInput::of_file(minimized.file);
    m.play.input.live = minimized.live;
    m.play.separate_audio = minimized.has_separate_audio;
    m.play.total = minimized.total_secs;
    m.play.watch = minimized.watch;
    m.play.clock.set_speed(minimized.speed_percent);
    engine(m).restart(minimized.position);
    m.active = true;
    publish(m);
}

void BackgroundAudio::publish(const MiniPlayerState& m) const {
    if (!board_) return;
    const bool live = m.play.input.live;
    board_->set(NowPlaying{true,
                           m.video,
                           live ? 0 : elapsed_seconds(m, machine_.now()),
                           m.play.total,
                           m.paused(),
                           live,
                           true,
                           m.play.clock.speed(),
                           0,
                           "Off",
                           {}});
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
    engine(m).stop();
    proxy_.release();
    m.reset(machine_.now());
    unpublish();
}

std::pair<VideoItem, std::uint32_t> BackgroundAudio::leave(MiniPlayerState& m) {
    const std::uint32_t position = elapsed_seconds(m, machine_.now());
    VideoItem video = m.video;
    engine(m).stop();
    m.reset(machine_.now());
    unpublish();
    return {video, position};
}

std::optional<BackgroundAudioEnd> BackgroundAudio::finished(MiniPlayerState& m) {
    if (!m.active || !m.play.child) return std::nullopt;
    Playback playback = engine(m);
    if (!m.watching) {
        // What the full-screen pipeline's relays ended with is theirs.
        playback.forget_cuts();
        m.watching = true;
        return std::nullopt;
    }
    const std::uint32_t pos = playback.position();
    const PlaybackStep step = playback.step(pos);
    if (step.kind == PlaybackStep::Kind::Playing || step.kind == PlaybackStep::Kind::Restarted) {
        publish(m);
        return std::nullopt;
    }
    if (step.kind == PlaybackStep::Kind::Cancelled) {
        log_line("[MiniPlayer] Background audio stopped while its stream was renewed");
    } else if (step.kind == PlaybackStep::Kind::Finished) {
        log_line("[MiniPlayer] Background audio playback completed");
    } else {
        log_line("[MiniPlayer] Background audio stopped: " + step.reason);
    }
    // A live stream has no position worth keeping.
    const bool live = m.play.input.live;
    BackgroundAudioEnd end{m.video, live ? 0 : pos, live ? 0 : m.play.total, step.reason,
                           step.kind == PlaybackStep::Kind::Cancelled};
    playback.stop();
    proxy_.release();
    m.reset(machine_.now());
    unpublish();
    return end;
}

}  // namespace mirabel
