// The band's frames on their way to ffmpeg: a fifo the pipeline reads as
// raw video, and a thread that writes frame after frame into it as ffmpeg
// takes them. Each frame's pixels come from the frame source, asked with
// the frame's number since the fifo was opened: ffmpeg lays frame k at
// k / fps seconds of its output, so the source draws what belongs there.
// A pipeline that ends (a seek, a stop) closes its end, and the next
// pipeline to open the fifo is fed from frame 0 again.
//
// A feed with a pace writes each frame just in time rather than as fast as
// ffmpeg takes them: what the frames show then changes on the panel within
// a frame or two of the change. ffmpeg reads its inputs ahead (its input
// threads queue several frames, the overlay holds one), so frames written
// as fast as they are taken reach the panel only after all those before
// them: seconds at a few frames a second.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"

namespace mirabel {

// When frame k of a reader may be written: `lead` frames before its time
// on the reader's clock, which starts `burst` before the reader opened the
// fifo (a pipeline fills its sound's buffers first and needs the frames of
// that time at once). A write the reader kept waiting for half a frame or
// more (it reads ahead no further, or it stopped: a pause, a stall) tells
// that its clock is behind: the schedule then follows it, the next frame
// one frame from then. Pure: the clock is handed in.
class FramePace {
public:
    using Clock = std::chrono::steady_clock;

    FramePace(std::uint32_t fps, std::uint32_t lead, Clock::duration burst)
        : period_(std::chrono::microseconds(1'000'000 / (fps == 0 ? 1 : fps))), lead_(lead), burst_(burst) {}

    // A reader opened the fifo at `now`: its frames count from 0.
    void opened(Clock::time_point now) { base_ = now - burst_; }
    // When frame k is due.
    Clock::time_point due(std::uint64_t k) const {
        const auto ahead = static_cast<std::int64_t>(k) - static_cast<std::int64_t>(lead_);
        return base_ + period_ * ahead;
    }
    // Frame k was written at `now`, after the reader kept it waiting for
    // `waited`.
    void written(std::uint64_t k, Clock::time_point now, Clock::duration waited) {
        if (waited * 2 < period_) return;
        const Clock::time_point next = now + period_;
        if (due(k + 1) < next) base_ += next - due(k + 1);
    }
    Clock::duration period() const { return period_; }

private:
    Clock::duration period_;
    std::uint32_t lead_;
    Clock::duration burst_;
    Clock::time_point base_{};
};

class LayerFeed {
public:
    // The bytes of frame k (raw video, the frame's size), called on the
    // writer's thread only; what it returns stays untouched until the next
    // call.
    using FrameSource = std::function<const std::vector<std::uint8_t>&(std::uint64_t k)>;

    // Makes a folder of its own from `folder_template` (mkdtemp: it ends in
    // "XXXXXX"), the fifo "band.fifo" in it, and starts the writer. A frame
    // is as many bytes as the source gives (its size may change between
    // readers, never within one); an empty one ends the reader's feed.
    static Result<std::unique_ptr<LayerFeed>> start(std::string folder_template, FrameSource source);
    // The same, each frame written when `pace` says (on the clock `now`).
    using Now = std::function<FramePace::Clock::time_point()>;
    static Result<std::unique_ptr<LayerFeed>> start(std::string folder_template, FrameSource source, FramePace pace,
                                                    Now now = FramePace::Clock::now);
    // Ends the writer (at once, whether or not a reader is there) and
    // removes the fifo and its folder.
    ~LayerFeed();
    LayerFeed(const LayerFeed&) = delete;
    LayerFeed& operator=(const LayerFeed&) = delete;

    const std::string& path() const { return path_; }
    // A new reader is about to open the fifo (the last one has gone): the
    // writer lets go of whatever it holds of the last one first, so the
    // new reader starts at frame 0 and never gets a piece of an old frame.
    // Waits for that (a moment at most).
    void restart();
    // Whole frames written so far, to any reader.
    std::uint64_t frames_written() const { return written_.load(); }

private:
    LayerFeed(std::string folder, FrameSource source);
    void run();
    // Waits until frame k is due; false when a restart came after
    // `generation` or the feed stops.
    bool wait_due(std::uint64_t k, std::uint64_t generation);
    // Writes frame k whole to `fd`; false when the reader went, a restart
    // came after `generation` or the feed stops.
    bool write_frame(int fd, std::uint64_t k, std::uint64_t generation);
    // The writer holds nothing of readers before `generation`.
    void acknowledge(std::uint64_t generation);

    std::string folder_;
    std::string path_;
    FrameSource source_;
    std::optional<FramePace> pace_;  // the writer's thread only, once started
    Now now_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> generation_{0};
    std::mutex ack_mutex_;
    std::condition_variable acked_;
    std::uint64_t acknowledged_ = 0;  // under ack_mutex_
    std::atomic<std::uint64_t> written_{0};
    std::thread thread_;
};

}  // namespace mirabel
