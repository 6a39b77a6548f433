// The sleep timer: playback stops after 15 to 90 minutes, at the end of
// the video that plays, or at the end of the queue. In the last ten
// seconds the sound fades out; a key then cancels the end ("Sleep timer
// off"). It lives as long as the player, so it goes on through full screen
// and background audio, Up next and the videos of a run; it is never kept
// past the program's end. A player feature: its turn asks the stop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/machine.hpp"
#include "player/features/player_feature.hpp"
#include "player/screen/player_menu.hpp"

namespace mirabel {

enum class SleepChoice : std::uint8_t {
    Off,
    Minutes15,
    Minutes30,
    Minutes45,
    Minutes60,
    Minutes90,
    EndOfVideo,
    EndOfQueue,
};

// The choices in the order the menus offer them.
inline constexpr std::array<SleepChoice, 8> kSleepChoices = {
    SleepChoice::Off,       SleepChoice::Minutes15, SleepChoice::Minutes30,  SleepChoice::Minutes45,
    SleepChoice::Minutes60, SleepChoice::Minutes90, SleepChoice::EndOfVideo, SleepChoice::EndOfQueue,
};

// "Off", "15 min" ... "90 min", "End of this video", "End of the queue".
const char* sleep_choice_label(SleepChoice choice);
// The choice after `choice` in kSleepChoices (after the last: Off).
SleepChoice next_sleep_choice(SleepChoice choice);

// What the timer reads of and does to the program around it.
struct SleepTimerSeams {
    std::function<Machine::Clock::time_point()> now;
    // The sound at `percent` of the volume the user set (100: as set).
    std::function<void(int percent)> fade;
    // Whether `card` is the last video the run plays (nothing queued or
    // listed after it). Null: every video is.
    std::function<bool(const VideoItem& card)> last_of_run;
};

class SleepTimer final : public PlayerFeature {
public:
    static constexpr std::uint32_t kFadeSeconds = 10;

    explicit SleepTimer(SleepTimerSeams seams) : seams_(std::move(seams)) {}

    // Sets the timer from what plays now (a new choice replaces the last,
    // and a fade under way ends); what to tell.
    std::string choose(SleepChoice choice, const NowPlaying& now);
    SleepChoice choice() const { return choice_; }
    // Seconds until playback stops; nothing when the timer is off or the
    // end is not known yet (the queue's, before its last video).
    std::optional<std::uint32_t> remaining(const NowPlaying& now) const;
    // What the banner and the info display show: "Sleep 14:59", "Sleep:
    // end of the queue", "" when off.
    std::string label(const NowPlaying& now) const;
    bool fading() const { return fade_percent_ < 100; }
    // A key while the sound fades: the end is cancelled, the sound comes
    // back; what to tell ("" when nothing faded).
    std::string cancel_fade();

    void on_start(const VideoItem& card, const PlayerAnswer* answer) override;
    std::optional<PlayerCommand> on_tick(const NowPlaying& now) override;
    KeyAnswer on_key(Button button, const NowPlaying& now) override;
    void on_end(const NowPlaying& now) override;
    // The player menu's "Sleep timer" row: its choices, the one in force
    // marked, the time left as its value.
    std::vector<FeatureRow> menu_rows(const NowPlaying& now) override;
    // The info display's word of it: its label.
    std::string status(const NowPlaying& now) const override { return label(now); }

private:
    // Seconds left of the video that plays, at its speed.
    static std::uint32_t video_left(const NowPlaying& now);
    void set_fade(int percent);
    void turn_off();

    SleepTimerSeams seams_;
    SleepChoice choice_ = SleepChoice::Off;
    Machine::Clock::time_point deadline_{};  // the minutes' end
    std::string video_id_;                   // End of this video: the video it was set on
    // The video the timer waited for ended on its own: the next to start
    // (Up next, a run) stops at once.
    bool stop_next_ = false;
    Machine::Clock::time_point ended_at_{};
    int fade_percent_ = 100;
};

}  // namespace mirabel
