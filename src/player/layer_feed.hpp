// The band's frames on their way to ffmpeg: a fifo the pipeline reads as
// raw video, and a thread that writes the latest frame into it each time
// ffmpeg asks for the next. ffmpeg's demand paces the writes, so nothing
// queues up; a pipeline that ends (a seek, a stop) closes its end, and the
// next pipeline to open the fifo is fed from its first frame on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"

namespace mirabel {

class LayerFeed {
public:
    // Makes the fifo at `path` (replacing a stale one) and starts the
    // writer; every frame is `frame_pixels` BGRA pixels, transparent until
    // set_frame.
    static Result<std::unique_ptr<LayerFeed>> start(std::string path, std::size_t frame_pixels);
    // Ends the writer (at once, whether or not a reader is there) and
    // removes the fifo.
    ~LayerFeed();
    LayerFeed(const LayerFeed&) = delete;
    LayerFeed& operator=(const LayerFeed&) = delete;

    const std::string& path() const { return path_; }
    // The frame written from now on (its size must be the frame's).
    void set_frame(const std::vector<std::uint32_t>& pixels);
    // Whole frames written so far, to any reader.
    std::uint64_t frames_written() const { return written_.load(); }

private:
    LayerFeed(std::string path, std::size_t frame_pixels);
    void run();
    // Writes one whole frame to `fd`; false when the reader went or the
    // feed stops.
    bool write_frame(int fd);

    std::string path_;
    std::mutex mutex_;
    std::vector<std::uint32_t> frame_;  // under the mutex
    std::vector<std::uint32_t> sending_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> written_{0};
    std::thread thread_;
};

}  // namespace mirabel
