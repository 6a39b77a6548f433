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
    m.id = video.id;
    m.title = video.title;
    m.author = video.author;
    m.duration = video.duration;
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
    VideoItem video{m.id, m.title, m.author, "", m.duration, ""};
    if (m.child) stop_pipeline(machine, *m.child);
    m.child.reset();
    m.reset(machine.now());
    return {video, position};
}

namespace {

constexpr int kRenewalsPerTrack = 5;

// The track stopped short: renew refused or old addresses and go on at the
// position. False when it is at its end, needs no renewal, or cannot renew.
bool renew_background_audio(MiniPlayerState& m, Machine& machine, ActiveProxy& proxy, const StreamResolver& resolve) {
    const auto now = machine.now();
    const std::uint32_t pos = elapsed_seconds(m, now);
    if ((m.total_secs > 0 && pos + kEndMargin >= m.total_secs) || m.renewals >= kRenewalsPerTrack) return false;
    const auto why = renewal_reason(proxy, m.id, machine);
    if (!why) return false;
    ++m.renewals;
    log_line("[MiniPlayer] " + *why + "; resolving the stream again");
    const auto stream = resolve(m.id, nullptr);
    if (!stream || !proxy.renew(m.id, *stream, machine.since_boot())) {
        log_line("[MiniPlayer] Stream renewal failed");
        return false;
    }
    m.has_separate_audio = stream->has_separate_audio();
    MediaInput input(m.port);
    input.file = m.file;
    auto child = start_background_audio(machine, input, m.has_separate_audio, pos);
    m.child.reset();
    if (child) m.child = std::move(*child);
    m.clock.start(pos, machine.now());
    m.seen_cuts = proxy.relay_cuts(m.id);
    log_line("[MiniPlayer] Stream renewed; background audio goes on at " + std::to_string(pos) + "s");
    return m.child.has_value();
}

}  // namespace

bool background_audio_finished(MiniPlayerState& m, Machine& machine, ActiveProxy& proxy,
                               const StreamResolver& resolve) {
    if (!m.active || !m.child) return false;
    auto polled = machine.poll_child(*m.child);
    if (!polled) return false;
    if (!*polled) {
        // Still running: a relay cut short with refused or old addresses
        // means the sound is about to stop; anything else plays on as it can.
        const std::uint64_t cuts = proxy.relay_cuts(m.id);
        const bool cut = m.seen_cuts && cuts != *m.seen_cuts && !m.paused();
        m.seen_cuts = cuts;
        if (!cut || !renewal_reason(proxy, m.id, machine)) return false;
        machine.kill_child(*m.child);
    }
    m.child.reset();
    if (renew_background_audio(m, machine, proxy, resolve)) return false;
    log_line("[MiniPlayer] Background audio playback completed");
    m.child.reset();
    proxy.release();
    m.reset(machine.now());
    return true;
}

}  // namespace mirabel
