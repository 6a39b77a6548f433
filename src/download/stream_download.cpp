#include "download/stream_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/unique_fd.hpp"
#include "player/upstream_plan.hpp"
#include "player/upstream_relay.hpp"

namespace mirabel {

namespace {

StreamDownload ended(StreamDownload::End end, std::uint64_t done, std::string error = {}, int status = 0) {
    return {end, done, status, std::move(error)};
}

// Syncs the part file on a thread of its own, so that one piece reaches the
// card while the next arrives: a download runs at the pace of the slower of
// the network and the card, not of both one after the other. An offset is
// asked for once all its bytes are written; fdatasync covers everything
// written before it began, so `on_piece(offset)` follows only bytes that
// are on the card. The calls come one at a time, in order, and none after
// settle() has returned.
class SyncBehind {
public:
    SyncBehind(int fd, std::uint64_t done, const std::function<void(std::uint64_t)>& on_piece)
        : fd_(fd), on_piece_(on_piece), asked_(done), synced_(done), thread_([this] { run(); }) {}
    SyncBehind(const SyncBehind&) = delete;
    SyncBehind& operator=(const SyncBehind&) = delete;
    ~SyncBehind() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void ask(std::uint64_t offset) {
        {
            std::lock_guard lock(mutex_);
            asked_ = offset;
        }
        changed_.notify_all();
    }

    // Waits until every offset asked is on the card and told, or a sync
    // has failed; the offset last known on the card.
    std::uint64_t settle() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return error_ != 0 || synced_ == asked_; });
        return synced_;
    }

    // The error of the sync that failed, or 0.
    int error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return quit_ || (error_ == 0 && asked_ != synced_); });
            if (quit_) return;
            const std::uint64_t target = asked_;
            lock.unlock();
            const int error = ::fdatasync(fd_) == 0 ? 0 : errno;
            if (error == 0) on_piece_(target);
            lock.lock();
            if (error == 0) {
                synced_ = target;
            } else {
                error_ = error;
            }
            changed_.notify_all();
        }
    }

    const int fd_;
    const std::function<void(std::uint64_t)>& on_piece_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t asked_;
    std::uint64_t synced_;
    int error_ = 0;
    bool quit_ = false;
    std::thread thread_;  // last: it starts with every other member made
};

}  // namespace

StreamDownload download_stream(const std::string& url, std::uint64_t length, const std::string& part_path,
                               std::uint64_t done, const std::function<bool(std::uint64_t)>& room,
                               const std::function<void(std::uint64_t)>& on_piece,
                               const std::function<bool()>& stopping, std::uint32_t stall_seconds) {
    UniqueFd file(::open(part_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!file) return ended(StreamDownload::End::Failed, 0, "cannot open " + part_path + ": " + errno_text());
    off_t size = ::lseek(file.get(), 0, SEEK_END);
    if (size < 0 || static_cast<std::uint64_t>(size) < done) done = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    if (::ftruncate(file.get(), static_cast<off_t>(done)) != 0 ||
        ::lseek(file.get(), static_cast<off_t>(done), SEEK_SET) < 0) {
        return ended(StreamDownload::End::Failed, 0, "cannot write " + part_path + ": " + errno_text());
    }
    if (done >= length) return ended(StreamDownload::End::Complete, done);

    const UpstreamPlan plan = plan_upstream(std::to_string(done) + "-" + std::to_string(length - 1), length);
    ClientSocket target{file.get(), false, FdKind::File};
    std::uint64_t delivered = 0;  // past `done`
    bool resuming = false;
    std::unique_ptr<UpstreamFetch> curl;
    SyncBehind sync(file.get(), done, on_piece);
    // Every way out waits for the pieces written to be on the card: the
    // offset it reports is the end of the last whole piece that is.
    const auto finish = [&](StreamDownload::End end, std::string error = {}, int status = 0) {
        curl.reset();
        const std::uint64_t synced = sync.settle();
        if (const int e = sync.error()) {
            return ended(StreamDownload::End::Failed, synced, "cannot write " + part_path + ": " + errno_text(e));
        }
        return ended(end, synced, std::move(error), status);
    };
    for (;;) {
        const UpstreamRequest request = next_upstream_request(plan, delivered, resuming);
        if (!resuming && stopping()) return finish(StreamDownload::End::Stopped);
        if (!resuming && !room(request.bytes.value_or(kUpstreamChunk))) return finish(StreamDownload::End::NoRoom);
        if (sync.error() != 0) return finish(StreamDownload::End::Failed);
        if (!curl)
            curl = UpstreamFetch::start(url, upstream_batch(plan, delivered, resuming, kUpstreamBatch), part_path,
                                        stall_seconds);
        if (!curl) return finish(StreamDownload::End::Failed, "curl could not start");
        const FetchOutcome outcome = curl->next(request, plan.span->size() - delivered, target);
        delivered += outcome.bytes;
        const RelayStep step = after_fetch(plan, request, resuming, delivered, outcome);
        if (step != RelayStep::NextChunk || !curl->can_continue()) curl.reset();
        switch (step) {
            case RelayStep::NextChunk:
                sync.ask(done + delivered);
                resuming = false;
                break;
            case RelayStep::Complete: sync.ask(done + delivered); return finish(StreamDownload::End::Complete);
            case RelayStep::AskAgain: resuming = true; break;
            case RelayStep::ClientGone:
                return finish(StreamDownload::End::Failed, "cannot write " + part_path + ": " + errno_text());
            case RelayStep::Refused: return finish(StreamDownload::End::Refused, "refused", *outcome.refused);
            case RelayStep::Cut: return finish(StreamDownload::End::Cut, "the server stopped sending");
        }
    }
}

}  // namespace mirabel
