// The playing position of a media pipeline, estimated from the clock: the
// offset it was started at, plus the time since less the time spent paused,
// times the playing speed (positions are the video's own seconds).
// The player session and background audio both keep one.
#pragma once

#include <chrono>
#include <cstdint>

namespace mirabel {

class PlayClock {
public:
    using Clock = std::chrono::steady_clock;

    // A pipeline started at `offset` seconds, now; not paused.
    void start(std::uint32_t offset, Clock::time_point now) {
        offset_ = offset;
        started_at_ = now;
        paused_at_ = now;
        paused_total_ = {};
        paused_ = false;
    }
    void pause(Clock::time_point now) {
        paused_at_ = now;
        paused_ = true;
    }
    // The time since pause counts as paused; no effect when not paused.
    void resume(Clock::time_point now) {
        if (paused_) paused_total_ += now - paused_at_;
        paused_ = false;
    }
    bool paused() const { return paused_; }
    std::uint32_t offset() const { return offset_; }
    // The speed in hundredths (100: as recorded), for the time from now on
    // counted from `offset`: set before start.
    void set_speed(std::uint32_t percent) { speed_percent_ = percent == 0 ? 100 : percent; }
    std::uint32_t speed() const { return speed_percent_; }

    // Whole seconds: the time from the start to now (or to the pause while
    // paused) less the paused time, times the speed, rounded down and never
    // negative, plus the offset.
    std::uint32_t position(Clock::time_point now) const {
        return offset_ + static_cast<std::uint32_t>(played_ms(now) / 1000);
    }

private:
    // The video's milliseconds played since the start, pauses left out.
    std::uint64_t played_ms(Clock::time_point now) const {
        const Clock::time_point reference = paused_ ? paused_at_ : now;
        const auto played =
            std::chrono::duration_cast<std::chrono::milliseconds>(reference - started_at_ - paused_total_);
        return played.count() < 0 ? 0 : static_cast<std::uint64_t>(played.count()) * speed_percent_ / 100;
    }

    std::uint32_t offset_ = 0;
    Clock::time_point started_at_{};
    Clock::time_point paused_at_{};
    Clock::duration paused_total_{};
    bool paused_ = false;
    std::uint32_t speed_percent_ = 100;
};

}  // namespace mirabel
