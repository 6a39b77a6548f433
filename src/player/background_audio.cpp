#include "player/background_audio.hpp"

#include "base/log.hpp"
#include "player/pipeline.hpp"

namespace mirabel {

void start_background_audio_from(MiniPlayerState& m, const SessionResult& minimized, const VideoItem& video,
                                 Machine& machine) {
    log_line("[Main] Minimizing video '" + video.title + "' to background audio at " +
             std::to_string(minimized.current_seek) + "s...");
    auto child = start_background_audio(machine, minimized.port, minimized.has_separate_audio, minimized.current_seek);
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
    m.has_separate_audio = minimized.has_separate_audio;
    m.active = true;
}

void pause_background_audio(MiniPlayerState& m, Machine& machine) {
    pause_media(machine);
    m.clock.pause(machine.now());
}

void resume_background_audio(MiniPlayerState& m, Machine& machine) {
    resume_media(machine);
    m.clock.resume(machine.now());
}

void stop_background_audio(MiniPlayerState& m, Machine& machine, ActiveProxy& proxy) {
    if (m.child) machine.kill_child(*m.child);
    m.child.reset();
    proxy.release(machine);
    m.reset(machine.now());
}

std::pair<VideoItem, std::uint32_t> leave_background_audio(MiniPlayerState& m, Machine& machine) {
    const std::uint32_t position = elapsed_seconds(m, machine.now());
    VideoItem video{m.id, m.title, m.author, "", m.duration, ""};
    if (m.child) machine.kill_child(*m.child);
    m.child.reset();
    stop_media_processes(machine);
    m.reset(machine.now());
    return {video, position};
}

bool background_audio_finished(MiniPlayerState& m, Machine& machine, ActiveProxy& proxy) {
    if (!m.active || !m.child) return false;
    auto polled = machine.poll_child(*m.child);
    if (!polled || !*polled) return false;
    log_line("[MiniPlayer] Background audio playback completed");
    m.child.reset();
    proxy.release(machine);
    m.reset(machine.now());
    return true;
}

}  // namespace mirabel
