// The download queue and the thread that works through it: one video at a
// time, in the background, in the order queued. The queue lives in memory
// and on the card (downloads.json, rewritten after each change and each
// whole piece), so that a download interrupted by sleep, exit or a power
// cut goes on from its last whole piece at the next start.
//
// The main thread queues and deletes and reads copies; only the download
// thread runs downloads. Bounds: one thread, at most kMaxDownloads entries,
// at most kNoticeLimit notices waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/machine.hpp"
#include "base/result.hpp"
#include "download/card_room.hpp"
#include "player/answer/resolution.hpp"
#include "storage/records.hpp"

namespace mirabel {

inline constexpr const char* kCardFullNotice = "Card full: download paused";
inline constexpr const char* kOverCapNotice = "Download limit reached: download paused";
inline constexpr std::size_t kNoticeLimit = 4;
// A pause that may pass (a cut, no answer, a join stopped) is tried again
// at once, this many times in a row without a new whole piece; then the
// download rests, and the first such download is tried again after
// `DownloadSeams::retry_after`, twice as long after each try that brings
// nothing (at most kMaxRetryDoublings times), so that a network that comes
// back takes the queue up again: once a try brings a piece, the other
// resting downloads are queued again too.
inline constexpr int kDownloadAttempts = 3;
inline constexpr int kMaxRetryDoublings = 4;

struct DownloadSeams {
    std::string dir = ".";                                     // the app folder
    std::function<Resolution(const std::string& id)> resolve;  // as DownloadContext's
    // The card's room; the real check (statvfs and the size cap) when unset.
    std::function<Room(std::uint64_t)> room;
    // Keeps a copy of the video's thumbnail beside its file (best effort).
    std::function<void(const VideoItem& video, const std::string& path)> keep_thumbnail;
    CommandRunner* runner = nullptr;
    // The first wait before a resting download is tried again.
    std::chrono::milliseconds retry_after = std::chrono::minutes(2);
};

struct DownloadChange {
    bool changed = false;
    bool full = false;  // refused: kMaxDownloads already
    Status saved;
};

class DownloadQueue {
public:
    // Reads the queue from the card (an interrupted or paused download is
    // queued again) and starts the thread.
    explicit DownloadQueue(DownloadSeams seams);
    // Asks the running download to stop after its piece and waits for it.
    ~DownloadQueue();
    DownloadQueue(const DownloadQueue&) = delete;
    DownloadQueue& operator=(const DownloadQueue&) = delete;

    // Appends the video unless it is queued already.
    DownloadChange queue(const VideoItem& video);
    // Removes the video's entry, its file, its pieces and its thumbnail (a
    // running download stops first, after its piece).
    DownloadChange remove(const std::string& id);
    // A paused or failed download queued again at once (the card is tried
    // again too); nothing for any other.
    DownloadChange retry(const std::string& id);

    // Copies of the queue, oldest first; its revision grows with every
    // change, so a caller copies only when it moved.
    std::vector<DownloadEntry> entries() const;
    std::uint64_t revision() const { return revision_.load(); }
    // What the screen should say (a pause for room), once, oldest first.
    std::optional<std::string> take_notice();
    // The finished file of a video, when it is on the card.
    std::optional<std::string> file_of(const std::string& id) const;
    // The cap on the downloads folder's size in bytes (0: none).
    void set_size_cap(std::uint64_t bytes) { cap_.store(bytes); }
    // Waits until no download is left to run (tests).
    void wait_idle();

private:
    void run();
    // Files of downloads/ that no entry names: a whole video is adopted as
    // done (its id as its title), anything else of the program's goes.
    void adopt_orphans();
    void update(const DownloadEntry& e);
    Status save();
    void remove_files(const std::string& id) const;
    bool runnable() const;  // with mutex_ held
    bool wait_for_work(std::unique_lock<std::mutex>& lock);
    DownloadEntry attempt(const DownloadEntry& next);
    bool settle_run(const DownloadEntry& next, const DownloadEntry& got);  // with mutex_ held

    DownloadSeams seams_;
    std::atomic<std::uint64_t> cap_{0};
    std::atomic<std::uint64_t> revision_{1};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<DownloadEntry> entries_;
    std::deque<std::string> notices_;
    std::set<std::string> cancelled_;  // deleted while running
    std::string running_;
    bool halted_ = false;       // paused for room: nothing more until a new queueing
    int retry_doublings_ = 0;   // tries of a resting download that brought nothing
    bool save_failed_ = false;  // the last save of the thread's failed (said once)
    bool stop_ = false;
    std::mutex save_mutex_;
    std::uint64_t change_seq_ = 0;  // with mutex_ held
    std::uint64_t saved_seq_ = 0;   // with save_mutex_ held
    std::thread thread_;
};

}  // namespace mirabel
