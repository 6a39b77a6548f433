#include "player/engine/playback.hpp"

#include "base/log.hpp"

namespace mirabel {

void Playback::spawn(std::uint32_t at) {
    // The sound apart as the proxy's addresses stand now (a renewal or a
    // quality may have changed them); a downloaded file holds both.
    const bool separate_audio = state_.input.file.empty() && proxy_.separate_audio(video_id_);
    auto child = output_.spawn(machine_, state_.input, separate_audio, at, state_.clock.speed());
    state_.child.reset();
    state_.exit_status.reset();
    if (child) state_.child = std::move(*child);
    watch_.pipeline_started();
    watch_.pipeline_paused(false);
}

void Playback::restart(std::uint32_t at) {
    state_.clock.start(at, machine_.now());
    spawn(at);
    output_.restarted();
}

void Playback::stop() {
    if (running()) stop_pipeline(machine_, *state_.child);
    state_.child.reset();
    state_.exit_status.reset();
}

void Playback::kill() {
    if (running()) machine_.kill_child(*state_.child);
    state_.child.reset();
    state_.exit_status.reset();
}

void Playback::pause() {
    const auto now = machine_.now();
    if (running()) pause_pipeline(machine_, *state_.child);
    state_.clock.pause(now);
    watch_.pipeline_paused(true);
}

void Playback::resume() {
    state_.clock.resume(machine_.now());
    watch_.pipeline_paused(false);
    if (running()) resume_pipeline(machine_, *state_.child);
}

bool Playback::renew(const std::string& why) {
    const auto stream = watch_.renew(why);
    if (!stream) return false;
    log_line(std::string(component_) + " Stream renewed; proxy on 127.0.0.1:" + std::to_string(state_.input.port) +
             " now serves the new addresses");
    return true;
}

PlaybackStep Playback::step(std::uint32_t pos) {
    if (!state_.child) return {};
    if (!state_.exit_status) {
        auto polled = machine_.poll_child(*state_.child);
        if (!polled) {
            log_line(std::string(component_) + " Child wait error: " + polled.error().message);
            return {PlaybackStep::Kind::GaveUp, "The player stopped answering"};
        }
        state_.exit_status = *polled;
    }
    if (const auto status = state_.exit_status) {
        const std::uint32_t total = state_.total;
        const bool finished = (total > 0 && pos + kEndMargin >= total) || (total == 0 && *status == 0);
        const std::string where =
            std::to_string(pos) + "s / " + std::to_string(total) + "s (status: " + std::to_string(*status) + ")";
        if (finished && state_.input.live && watch_.off_air()) {
            log_line(std::string(component_) + " Live stream went off air at " + where);
            return {PlaybackStep::Kind::GaveUp, "The live stream went off air"};
        }
        // A live stream ends when ffmpeg's reload of its playlist fails:
        // why the playlist did not come is said, not a natural end.
        if (const std::string why = finished && state_.input.live ? watch_.live_failure() : ""; !why.empty()) {
            log_line(std::string(component_) + " Live stream ended at " + where + ": " + why);
            return {PlaybackStep::Kind::GaveUp, why};
        }
        if (finished) {
            log_line(std::string(component_) + " Video finished naturally at " + where);
            return {PlaybackStep::Kind::Finished, ""};
        }
        state_.child.reset();
        state_.exit_status.reset();
        return interrupted(pos, "Playback pipeline interrupted at " + where);
    }
    if (!state_.clock.paused() && watch_.relay_cut()) {
        kill();
        return interrupted(pos, "A stream stopped coming through the proxy at " + std::to_string(pos) + "s / " +
                                    std::to_string(state_.total) + "s");
    }
    if (state_.input.live) {
        // No playlist for 30 s while ffmpeg asks again: the stream has ended,
        // and why is said.
        if (const std::string why = watch_.live_failure(true); !why.empty()) {
            kill();
            log_line(std::string(component_) + " Live stream ended at " + std::to_string(pos) + "s: " + why);
            return {PlaybackStep::Kind::GaveUp, why};
        }
        renew_live_in_place();
    }
    if (watch_.cancelled()) return {PlaybackStep::Kind::Cancelled, ""};
    return {};
}

// A live stream plays on for hours: its addresses are resolved again before
// they expire, and the running pipeline reads on through the same proxy
// (its next playlist comes from the new addresses). A failed try leaves
// the old ones in use and is tried again some minutes later.
void Playback::renew_live_in_place() {
    constexpr auto kRetryAfter = std::chrono::minutes(5);
    if (!watch_.addresses_old() || machine_.since_boot() < state_.watch.retry_at) return;
    const auto why = renewal_due();
    if (why && !renew(*why)) state_.watch.retry_at = machine_.since_boot() + kRetryAfter;
}

PlaybackStep Playback::interrupted(std::uint32_t pos, const std::string& what) {
    ++state_.resumes;
    if (state_.resumes > kResumeLimit) {
        log_line(std::string(component_) + " Auto-resume threshold exceeded (" + std::to_string(state_.resumes) +
                 "/5). Advancing to next video.");
        return {PlaybackStep::Kind::GaveUp, "The video kept stopping"};
    }
    log_line(std::string(component_) + " " + what + ". Auto-resuming (" + std::to_string(state_.resumes) + "/5)...");
    output_.buffering(pos);
    // Refused or old addresses are resolved again; this restart is the
    // auto-resume the renewal counts as.
    const auto why = renewal_due();
    const bool renewed = why && renew(*why);
    if (watch_.cancelled()) return {PlaybackStep::Kind::Cancelled, ""};
    if (why && !renewed && watch_.gave_up()) {
        log_line(std::string(component_) + " Stream renewal failed " + std::to_string(watch_.failed_renewals()) +
                 " times. Advancing to next video.");
        return {PlaybackStep::Kind::GaveUp,
                watch_.service_stopped() ? kStoppedServingText : "The video's stream could not be renewed"};
    }
    // A new pipeline runs unfrozen, whatever the old one was.
    restart(pos);
    return {PlaybackStep::Kind::Restarted, ""};
}

}  // namespace mirabel
