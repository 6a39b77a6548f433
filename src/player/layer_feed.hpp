// The band's frames on their way to ffmpeg: a fifo the pipeline reads as
// raw video, and a thread that writes frame after frame into it as ffmpeg
// takes them. Each frame's pixels come from the frame source, asked with
// the frame's number since the fifo was opened: ffmpeg lays frame k at
// k / fps seconds of its output, so the source draws what belongs there.
// A pipeline that ends (a seek, a stop) closes its end, and the next
// pipeline to open the fifo is fed from frame 0 again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"

namespace mirabel {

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
    // Writes frame k whole to `fd`; false when the reader went, a restart
    // came after `generation` or the feed stops.
    bool write_frame(int fd, std::uint64_t k, std::uint64_t generation);
    // The writer holds nothing of readers before `generation`.
    void acknowledge(std::uint64_t generation);

    std::string folder_;
    std::string path_;
    FrameSource source_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> generation_{0};
    std::mutex ack_mutex_;
    std::condition_variable acked_;
    std::uint64_t acknowledged_ = 0;  // under ack_mutex_
    std::atomic<std::uint64_t> written_{0};
    std::thread thread_;
};

}  // namespace mirabel
