// The simulator's picture: where the device's ffmpeg writes the panel
// (/dev/fb0), the simulator's writes the same BGRA frames, the layer laid
// over them, into a fifo; a thread reads them whole and hands each to the
// program's window, so the picture plays inside the program's window at
// the screen's size. A pipeline that ends (a seek, a stop) closes its end;
// the next one to open the fifo is read from its first frame.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace mirabel {

class SimPicture {
public:
    // Called on the reader's thread with each whole frame (0xAARRGGBB
    // pixels, rows without padding).
    using Sink = std::function<void(const std::uint32_t* pixels, unsigned width, unsigned height)>;

    // Makes a folder of its own from `folder_template` (mkdtemp: it ends in
    // "XXXXXX"), the fifo "picture.fifo" in it, and starts the reader.
    static Result<std::unique_ptr<SimPicture>> start(std::string folder_template, unsigned width, unsigned height,
                                                     Sink sink);
    // Ends the reader at once and removes the fifo and its folder.
    ~SimPicture();
    SimPicture(const SimPicture&) = delete;
    SimPicture& operator=(const SimPicture&) = delete;

    const std::string& path() const { return path_; }
    // Copies the last whole frame into `pixels` (a buffer of its size):
    // what the window shows, as a capture of the panel gives it; false
    // before the first frame or when the sizes differ.
    bool copy_last(std::vector<std::uint32_t>& pixels);
    // Whole frames read so far.
    std::uint64_t frames() const { return frames_.load(); }
    // Waits until `n` writers have closed their end and everything they
    // wrote was read, for at most `limit`; false when they had not by then.
    bool wait_for_writers(std::uint64_t n, std::chrono::milliseconds limit);

private:
    SimPicture(std::string folder, unsigned width, unsigned height, Sink sink);
    void run();
    // Reads frames from one writer until it goes; false when told to stop.
    bool read_writer(int fd, std::vector<std::uint32_t>& frame);

    std::string folder_;
    std::string path_;
    unsigned width_;
    unsigned height_;
    Sink sink_;
    UniqueFd stop_read_;  // readable once the reader is to stop
    UniqueFd stop_write_;
    std::atomic<std::uint64_t> frames_{0};
    std::mutex last_mutex_;
    std::vector<std::uint32_t> last_;  // swapped in by the reader only
    std::mutex writers_mutex_;
    std::condition_variable writers_changed_;
    std::uint64_t writers_gone_ = 0;
    std::thread thread_;
};

}  // namespace mirabel
