#include "player/background_audio.hpp"

#include "base/log.hpp"
#include "player/pipeline.hpp"
#include "player/session.hpp"

namespace mirabel {

void start_background_audio_from(MiniPlayerState& m, const SessionResult& minimized, const VideoItem& video,
                                 Machine& machine) {
    log_line("[Main] Minimizing video '" + video.title + "' to background audio at " +
             std::to_string(minimized.current_seek) + "s...");
    MediaInput input(minimized.port);
    input.file = minimized.file;
    auto child = start_background_audio(machine, input, minimized.has_separate_audio, minimized.current_seek);
    const auto now = machine.now();
    m.reset(now);
    m.video = video;
    if (child) m.child = std::move(*child);
    m.total_secs = minimized.total_secs;
    m.clock.start(minimized.current_seek, now);
    m.port = minimized.port;
    m.file = minimized.file;
    m.has_separate_audio = minimized.has_separate_audio;
    m.active = true;
}

void pause_background_audio(MiniPlayerState& m, Machine& machine) {
    if (m.child) pause_pipeline(machine, *m.child);
    m.clock.pause(machine.now());
}

void resume_background_audio(MiniPlayerState& m, Machine& machine) {
    if (m.child) resume_pipeline(machine, *m.child);
    m.clock.resume(machine.now());
}

void stop_background_audio(MiniPlayerState& m, Machine& machine, ActiveProxy& proxy) {
    if (m.child) stop_pipeline(machine, *m.child);
    m.child.reset();
    proxy.release();
    m.reset(machine.now());
}

std::pair<VideoItem, std::uint32_t> leave_background_audio(MiniPlayerState& m, Machine& machine) {
    const std::uint32_t position = elapsed_seconds(m, machine.now());
    VideoItem video = m.video;
    if (m.child) stop_pipeline(machine, *m.child);
    m.child.reset();
    m.reset(machine.now());
    return {video, position};
}

namespace {

// Pipelines started again for one track before its sound is let go, as the
// full-screen session restarts a stopped pipeline at most five times.
constexpr int kRestartsPerTrack = 5;

// The track stopped short: renew refused or old addresses and go on at the
// position. False when it is at its end, needs no renewal, or cannot renew.
bool renew_background_audio(MiniPlayerState& m, Machine& machine, StreamWatch& watch) {
    const std::uint32_t pos = elapsed_seconds(m, machine.now());
    if ((m.total_secs > 0 && pos + kEndMargin >= m.total_secs) || m.restarts >= kRestartsPerTrack) return false;
    const auto why = watch.renewal_due();
    if (!why) return false;
    ++m.restarts;
    const auto stream = watch.renew(*why);
    if (!stream) return false;
    m.has_separate_audio = stream->has_separate_audio();
    MediaInput input(m.port);
    input.file = m.file;
    auto child = start_background_audio(machine, input, m.has_separate_audio, pos);
    m.child.reset();
    if (child) m.child = std::move(*child);
    m.clock.start(pos, machine.now());
    watch.pipeline_started();
    log_line("[MiniPlayer] Stream renewed; background audio goes on at " + std::to_string(pos) + "s");
    return m.child.has_value();
}

}  // namespace

bool background_audio_finished(MiniPlayerState& m, Machine& machine, ActiveProxy& proxy,
                               const StreamResolver& resolve) {
    if (!m.active || !m.child) return false;
    auto polled = machine.poll_child(*m.child);
    if (!polled) return false;
    StreamWatch watch(proxy, machine, resolve, m.video.id, "[MiniPlayer]", m.watch);
    if (!*polled) {
        // Still running: a relay cut short with refused or old addresses
        // means the sound is about to stop; anything else plays on as it can.
        if (!m.watching) {
            watch.pipeline_started();
            m.watching = true;
            return false;
        }
        const bool cut = watch.relay_cut() && !m.paused();
        if (!cut || !watch.renewal_due()) return false;
        machine.kill_child(*m.child);
    }
    m.child.reset();
    if (renew_background_audio(m, machine, watch)) return false;
    log_line("[MiniPlayer] Background audio playback completed");
    m.child.reset();
    proxy.release();
    m.reset(machine.now());
    return true;
}

}  // namespace mirabel
