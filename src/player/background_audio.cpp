#include "player/background_audio.hpp"

#include "base/log.hpp"
#include "player/pipeline.hpp"

namespace mirabel {

void start_background_audio_from(MiniPlayerState& m, const SessionResult& minimized, const VideoItem& video,
                                 Machine& system) {
    log_line("[Main] Minimizing video '" + video.title + "' to background audio at " +
             std::to_string(minimized.current_seek) + "s...");
    auto child = start_background_audio(system, minimized.port, minimized.has_separate_audio, minimized.current_seek);
    const auto now = system.now();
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

void pause_background_audio(MiniPlayerState& m, Machine& system) {
    pause_media(system);
    m.clock.pause(system.now());
}

void resume_background_audio(MiniPlayerState& m, Machine& system) {
    resume_media(system);
    m.clock.resume(system.now());
}

void stop_background_audio(MiniPlayerState& m, Machine& system, ActiveProxy& proxy) {
    if (m.child) system.kill_child(*m.child);
    m.child.reset();
    proxy.release(system);
    m.reset(system.now());
}

std::pair<VideoItem, std::uint32_t> leave_background_audio(MiniPlayerState& m, Machine& system) {
    const std::uint32_t position = elapsed_seconds(m, system.now());
    VideoItem video{m.id, m.title, m.author, "", m.duration, ""};
    if (m.child) system.kill_child(*m.child);
    m.child.reset();
    stop_media_processes(system);
    m.reset(system.now());
    return {video, position};
}

bool background_audio_finished(MiniPlayerState& m, Machine& system, ActiveProxy& proxy) {
    if (!m.active || !m.child) return false;
    auto polled = system.poll_child(*m.child);
    if (!polled || !*polled) return false;
    log_line("[MiniPlayer] Background audio playback completed");
    m.child.reset();
    proxy.release(system);
    m.reset(system.now());
    return true;
}

}  // namespace mirabel
