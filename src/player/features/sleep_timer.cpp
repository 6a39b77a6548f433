/*
 * Counts down to a stop of playback and fades the sound before it. choose sets the state, and
 * on_tick works out the time left through remaining, lowers the sound near the end and returns the
 * stop command at 0. When a video ends before a tick has seen 0, on_end sets stop_next_, and the
 * next video's first tick stops it. The fade level is kept apart from the choice, so the timer can
 * already be off while the sound is still low.
 */
#include "player/features/sleep_timer.hpp"

#include <algorithm>
#include <chrono>

#include "base/log.hpp"
#include "base/text.hpp"

namespace mirabel {

namespace {

// A video that ended on its own this long ago no longer stops the next.
constexpr auto kNextVideoWindow = std::chrono::minutes(2);

std::uint32_t minutes_of(SleepChoice choice) {
    switch (choice) {
        case SleepChoice::Minutes15: return 15;
        case SleepChoice::Minutes30: return 30;
        case SleepChoice::Minutes45: return 45;
        case SleepChoice::Minutes60: return 60;
        case SleepChoice::Minutes90: return 90;
        default: return 0;
    }
}

PlayerCommand stop_command() { return PlayerCommand{PlayerCommand::Kind::Stop, 0, {}}; }

// Ended at (or within the few seconds the player counts as) its end.
bool ended_on_its_own(const NowPlaying& now) { return now.length > 0 && now.position + 4 >= now.length; }

}  // namespace

const char* sleep_choice_label(SleepChoice choice) {
    switch (choice) {
        case SleepChoice::Off: return "Off";
        case SleepChoice::Minutes15: return "15 min";
        case SleepChoice::Minutes30: return "30 min";
        case SleepChoice::Minutes45: return "45 min";
        case SleepChoice::Minutes60: return "60 min";
        case SleepChoice::Minutes90: return "90 min";
        case SleepChoice::EndOfVideo: return "End of this video";
        case SleepChoice::EndOfQueue: return "End of the queue";
    }
    return "Off";
}

SleepChoice next_sleep_choice(SleepChoice choice) {
    const auto* at = std::find(kSleepChoices.begin(), kSleepChoices.end(), choice);
    // Both a value missing from the list and the last one in it lead back to Off.
    return at == kSleepChoices.end() || at + 1 == kSleepChoices.end() ? SleepChoice::Off : *(at + 1);
}

std::string SleepTimer::choose(SleepChoice choice, const NowPlaying& /*now*/) {
    // The old timer is cleared before the new choice is stored: the sound returns to full, and a
    // pending stop_next_ is dropped, or the new timer would read 0 at once.
    if (fading()) set_fade(100);
    turn_off();
    choice_ = choice;
    if (const std::uint32_t minutes = minutes_of(choice)) deadline_ = seams_.now() + std::chrono::minutes(minutes);
    std::string said =
        choice == SleepChoice::Off ? "Sleep timer off" : "Sleep timer: " + std::string(sleep_choice_label(choice));
    log_line("[Player] " + said);
    return said;
}

std::uint32_t SleepTimer::video_left(const NowPlaying& now) {
    // Counts to one second before the length, so 0 is reached while the video still plays; a
    // position past the end also gives 0.
    const std::uint32_t left = now.length > now.position + 1 ? now.length - now.position - 1 : 0;
    const std::uint32_t speed = std::max<std::uint32_t>(now.speed_percent, 1);
    // Rounds up to whole seconds of real time. Length 100, position 38 and speed 150 leave 61 s of
    // video, and (6100 + 149) / 150 gives 41. The 64-bit product cannot overflow, and the minimum
    // speed of 1 avoids a division by zero.
    return static_cast<std::uint32_t>((std::uint64_t{left} * 100 + speed - 1) / speed);
}

std::optional<std::uint32_t> SleepTimer::remaining(const NowPlaying& now) const {
    if (choice_ == SleepChoice::Off) return std::nullopt;
    // Comes before the tests on the video, because the stop is due whatever the next video's
    // length or position.
    if (stop_next_) return 0;
    if (minutes_of(choice_) > 0) {
        // Rounding up keeps the count at 1 until the deadline has really passed; a late tick gives
        // a negative count, which becomes 0.
        const auto left = std::chrono::ceil<std::chrono::seconds>(deadline_ - seams_.now()).count();
        return static_cast<std::uint32_t>(std::max<std::int64_t>(left, 0));
    }
    if (!now.playing || now.length == 0) return std::nullopt;
    const bool last = choice_ == SleepChoice::EndOfVideo || !seams_.last_of_run || seams_.last_of_run(now.card);
    if (!last) return std::nullopt;
    return video_left(now);
}

std::string SleepTimer::label(const NowPlaying& now) const {
    if (choice_ == SleepChoice::Off) return "";
    if (const auto left = remaining(now)) return "Sleep " + minutes_seconds(*left);
    return choice_ == SleepChoice::EndOfQueue ? "Sleep: end of the queue" : "Sleep: end of this video";
}

std::string SleepTimer::cancel_fade() {
    // After on_tick has asked for the stop, the choice is Off but the sound is still low. A key
    // pressed then finds nothing to cancel, and the sound stays down until on_end.
    if (!fading() || choice_ == SleepChoice::Off) return "";
    set_fade(100);
    turn_off();
    log_line("[Player] Sleep timer off (a key during the fade)");
    return "Sleep timer off";
}

void SleepTimer::on_start(const VideoItem& /*card*/, const PlayerAnswer* /*answer*/) {
    // A video started within two minutes of the awaited end keeps stop_next_ and is stopped by its
    // first tick. A later start clears the timer and plays on.
    if (stop_next_ && seams_.now() - ended_at_ > kNextVideoWindow) turn_off();
}

std::optional<PlayerCommand> SleepTimer::on_tick(const NowPlaying& now) {
    const auto left = remaining(now);
    if (!left) return std::nullopt;
    if (*left == 0) {
        log_line("[Player] Sleep timer: playback stops");
        turn_off();  // the sound comes back once the pipeline has stopped (on_end)
        return stop_command();
    }
    // With 7 seconds left the sound is at 70 percent; at 10 it is still at 100.
    if (*left <= kFadeSeconds) set_fade(static_cast<int>(*left * 100 / kFadeSeconds));
    return std::nullopt;
}

KeyAnswer SleepTimer::on_key(Button /*button*/, const NowPlaying& /*now*/) {
    const std::string said = cancel_fade();
    if (said.empty()) return {};
    return {true, PlayerCommand{PlayerCommand::Kind::Say, 0, said}};
}

void SleepTimer::on_end(const NowPlaying& now) {
    if (fading()) set_fade(100);
    // A minutes timer runs on across videos by its deadline. The other two count only an end
    // within 4 seconds of the length: at length 200, position 196 counts and 195 does not.
    if (choice_ == SleepChoice::Off || minutes_of(choice_) > 0 || !ended_on_its_own(now)) return;
    // The end it waited for: the video, or the run's last.
    if (choice_ == SleepChoice::EndOfQueue && seams_.last_of_run && !seams_.last_of_run(now.card)) return;
    stop_next_ = true;
    ended_at_ = seams_.now();
}

std::vector<FeatureRow> SleepTimer::menu_rows(const NowPlaying& now) {
    FeatureRow row{"Sleep timer", sleep_choice_label(choice_), {}, {}};
    if (const auto left = remaining(now)) row.value = minutes_seconds(*left) + " left";
    for (const SleepChoice c : kSleepChoices) row.choices.push_back({sleep_choice_label(c), c == choice_});
    // The callback holds this, so the row must not outlive the timer. Its index matches
    // kSleepChoices because the choices were added in that order.
    row.pick = [this](std::size_t choice, const NowPlaying& at) -> std::optional<PlayerCommand> {
        if (choice >= kSleepChoices.size()) return std::nullopt;
        return PlayerCommand{PlayerCommand::Kind::Say, 0, choose(kSleepChoices[choice], at)};
    };
    return {row};
}

void SleepTimer::set_fade(int percent) {
    percent = std::clamp(percent, 0, 100);
    // Ticks may repeat a level, so the seam is called only when the percentage changes.
    if (percent == fade_percent_) return;
    fade_percent_ = percent;
    if (seams_.fade) seams_.fade(percent);
}

void SleepTimer::turn_off() {
    // Leaves the fade level alone; callers that want the sound back call set_fade(100) themselves.
    // The old deadline stays but is not read while the choice is Off.
    choice_ = SleepChoice::Off;
    stop_next_ = false;
}

}  // namespace mirabel
