#include "player/screen/layer_feed.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <system_error>

#include "base/file_io.hpp"

namespace mirabel {

namespace {

// How often the writer looks at the stop flag while it waits for a reader
// or for room in the fifo.
constexpr int kPollMs = 20;

sigset_t broken_pipe_signal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

// A write into a fifo whose reader went raises SIGPIPE on the writing
// thread. The writer blocks it for itself, so that whatever the process does
// with the signal it only ever sees EPIPE, and takes the pending one back.
void block_broken_pipe_signal() {
    const sigset_t set = broken_pipe_signal();
    (void)::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
void discard_broken_pipe_signal() {
    const sigset_t set = broken_pipe_signal();
    const timespec now{};
    while (::sigtimedwait(&set, nullptr, &now) == SIGPIPE) {}
}

}  // namespace

Result<std::unique_ptr<LayerFeed>> LayerFeed::start(std::string folder_template, FrameSource source) {
    return start(std::move(folder_template), std::move(source), FramePace(1, 0, {}), nullptr);
}

Result<std::unique_ptr<LayerFeed>> LayerFeed::start(std::string folder_template, FrameSource source, FramePace pace,
                                                    Now now) {
    if (!::mkdtemp(folder_template.data())) return Error{"cannot make " + folder_template + ": " + errno_text()};
    std::unique_ptr<LayerFeed> feed(new LayerFeed(std::move(folder_template), std::move(source)));
    if (now) {
        feed->pace_ = pace;
        feed->now_ = std::move(now);
    }
    if (::mkfifo(feed->path_.c_str(), 0600) != 0) return Error{"cannot make " + feed->path_ + ": " + errno_text()};
    try {
        feed->thread_ = std::thread([f = feed.get()] { f->run(); });
    } catch (const std::system_error& e) {
        return Error{std::string("cannot start the layer's writer: ") + e.what()};
    }
    return feed;
}

LayerFeed::LayerFeed(std::string folder, FrameSource source)
    : folder_(std::move(folder)), path_(folder_ + "/band.fifo"), source_(std::move(source)) {}

LayerFeed::~LayerFeed() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    (void)::unlink(path_.c_str());
    (void)::rmdir(folder_.c_str());
}

void LayerFeed::restart() {
    const std::uint64_t generation = generation_.fetch_add(1) + 1;
    std::unique_lock lock(ack_mutex_);
    acked_.wait_for(lock, std::chrono::milliseconds(500), [&] { return acknowledged_ >= generation; });
}

void LayerFeed::acknowledge(std::uint64_t generation) {
    std::lock_guard lock(ack_mutex_);
    if (generation > acknowledged_) acknowledged_ = generation;
    acked_.notify_all();
}

bool LayerFeed::wait_due(std::uint64_t k, std::uint64_t generation) {
    for (;;) {
        if (stop_ || generation_ != generation) return false;
        const auto left = pace_->due(k) - now_();
        if (left <= FramePace::Clock::duration::zero()) return true;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        ::poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(ms, kPollMs)));
    }
}

bool LayerFeed::write_frame(int fd, std::uint64_t k, std::uint64_t generation) {
    if (pace_ && !wait_due(k, generation)) return false;
    // The frame is made now, just before it goes: it shows what holds now.
    const std::vector<std::uint8_t>& frame = source_(k);
    if (frame.empty()) return false;
    const auto* bytes = frame.data();
    std::size_t left = frame.size();
    FramePace::Clock::duration waited{};
    while (left > 0) {
        if (stop_ || generation_ != generation) return false;
        pollfd p{fd, POLLOUT, 0};
        const auto before = pace_ ? now_() : FramePace::Clock::time_point{};
        const int ready = ::poll(&p, 1, kPollMs);
        if (pace_) waited += now_() - before;
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        if (p.revents & (POLLERR | POLLHUP)) return false;
        const ssize_t n = ::write(fd, bytes, left);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            if (errno == EPIPE) discard_broken_pipe_signal();  // the reader went
            return false;
        }
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    if (pace_) pace_->written(k, now_(), waited);
    written_.fetch_add(1);
    return true;
}

void LayerFeed::run() {
    block_broken_pipe_signal();
    while (!stop_) {
        const std::uint64_t generation = generation_.load();
        acknowledge(generation);  // no reader's end is held here
        // Opening for writing without a reader fails at once (ENXIO) when
        // not blocking: tried again until a pipeline opens its end.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            ::poll(nullptr, 0, kPollMs);
            continue;
        }
        if (pace_) pace_->opened(now_());
        std::uint64_t k = 0;
        while (write_frame(fd, k, generation)) ++k;
        ::close(fd);
    }
}

}  // namespace mirabel
