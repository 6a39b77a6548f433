/*
 * Reads raw frames from a fifo on a thread of its own, keeps the last whole one and hands it to a
 * sink. `start` makes the folder, the fifo and the stop pipe before the thread; `run` then opens
 * the fifo once per writer and `read_writer` gathers its bytes into frames until it closes. The
 * last frame and the count of writers gone each have their own mutex, and the destructor ends the
 * thread through the stop pipe.
 */
#include "player/screen/sim_picture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace mirabel {

Result<std::unique_ptr<SimPicture>> SimPicture::start(std::string folder_template, unsigned width, unsigned height,
                                                      Sink sink) {
    if (width == 0 || height == 0) return Error{"the picture has no size"};
    // `mkdtemp` writes the name it chose into the string itself, so `folder_template` is the real
    // folder from here on.
    if (!::mkdtemp(folder_template.data())) return Error{"cannot make " + folder_template + ": " + errno_text()};
    // From here the object owns the folder, so each error return below removes it through the
    // destructor.
    std::unique_ptr<SimPicture> picture(new SimPicture(std::move(folder_template), width, height, std::move(sink)));
    if (::mkfifo(picture->path_.c_str(), 0600) != 0) {
        return Error{"cannot make " + picture->path_ + ": " + errno_text()};
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return Error{"cannot make the reader's stop pipe: " + errno_text()};
    picture->stop_read_.reset(ends[0]);
    picture->stop_write_.reset(ends[1]);
    try {
        // Started last, since `run` uses the fifo's path and the pipe's read end at once.
        picture->thread_ = std::thread([p = picture.get()] { p->run(); });
    } catch (const std::system_error& e) {
        return Error{std::string("cannot start the picture's reader: ") + e.what()};
    }
    return picture;
}

SimPicture::SimPicture(std::string folder, unsigned width, unsigned height, Sink sink)
    : folder_(std::move(folder)),
      path_(folder_ + "/picture.fifo"),
      width_(width),
      height_(height),
      sink_(std::move(sink)) {}

SimPicture::~SimPicture() {
    // The byte wakes the reader out of a `poll` that has no time limit; without it the join below
    // could wait forever.
    if (stop_write_) (void)!::write(stop_write_.get(), "s", 1);
    if (thread_.joinable()) thread_.join();
    (void)::unlink(path_.c_str());
    (void)::rmdir(folder_.c_str());
}

bool SimPicture::copy_last(std::vector<std::uint32_t>& pixels) {
    std::lock_guard lock(last_mutex_);
    if (last_.empty() || pixels.size() != last_.size()) return false;
    std::copy(last_.begin(), last_.end(), pixels.begin());
    return true;
}

// `n` counts all writers since the start, not from this call: after two have gone, waiting for 2
// returns at once and waiting for 3 needs one more.
bool SimPicture::wait_for_writers(std::uint64_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(writers_mutex_);
    return writers_changed_.wait_for(lock, limit, [&] { return writers_gone_ >= n; });
}

void SimPicture::run() {
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(width_) * height_);
    for (;;) {
        // Opened without waiting for a writer; poll tells when one has
        // written, and when it has gone.
        const UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd || !read_writer(fd.get(), frame)) return;
    }
}

bool SimPicture::read_writer(int fd, std::vector<std::uint32_t>& frame) {
    auto* bytes = reinterpret_cast<char*>(frame.data());
    const std::size_t size = frame.size() * sizeof(std::uint32_t);
    std::size_t have = 0;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Checked before the fifo, so a writer that keeps sending frames cannot delay the stop.
        if (fds[1].revents != 0) return false;
        // Asks only for what the current frame lacks, so the start of the next frame stays in the
        // fifo and one buffer is enough.
        const ssize_t n = ::read(fd, bytes + have, size - have);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // The writer has gone: a piece of a frame it leaves is dropped.
        if (n <= 0) {
            std::lock_guard lock(writers_mutex_);
            ++writers_gone_;
            writers_changed_.notify_all();
            return true;
        }
        have += static_cast<std::size_t>(n);
        if (have == size) {
            {
                std::lock_guard lock(last_mutex_);
                // Swapping avoids copying a frame under the lock; `frame` gets the previous
                // picture's buffer, to be overwritten.
                last_.swap(frame);
            }
            // Only this thread changes last_: the sink reads it unlocked.
            if (sink_) sink_(last_.data(), width_, height_);
            frames_.fetch_add(1);
            // After the first swap `frame` holds the empty initial `last_` and needs its size;
            // later the two buffers just trade places.
            if (frame.size() != last_.size()) frame.resize(last_.size());
            // The swap changed which storage `frame` owns, so the old pointer would now write into
            // `last_`.
            bytes = reinterpret_cast<char*>(frame.data());
            have = 0;
        }
    }
}

}  // namespace mirabel
