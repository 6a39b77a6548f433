/*
 * Keeps a persistent list of video downloads and works through it on one worker thread, one video
 * at a time. Callers change or copy the list from their own threads; run() picks the first waiting
 * entry, hands a copy to attempt(), and writes progress and the result back through update(). The
 * list, the notices and the stop, halt and cancel marks are shared under mutex_, which is released
 * while a video downloads and while the list is saved. A download that stops for lack of room
 * halts the queue until the user asks again, whereas other pauses are retried after growing waits.
 */
#include "download/download_queue.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "download/download_video.hpp"
#include "download/join.hpp"
#include "storage/files.hpp"

namespace mirabel {

namespace {

using State = DownloadEntry::State;

// Downloading counts as well, so runnable() and run() treat an entry in that state as work to do.
bool waiting(const DownloadEntry& e) { return e.state == State::Queued || e.state == State::Downloading; }

// Told apart by the reason text, so a pause for room must carry exactly one of these two
// constants; any other reason makes the entry resting and subject to timed retries.
bool for_want_of_room(const DownloadEntry& e) {
    return e.state == State::Paused && (e.reason == kCardFullReason || e.reason == kOverCapReason);
}

// Paused for a reason that may pass by itself (a cut, no answer).
bool resting(const DownloadEntry& e) { return e.state == State::Paused && !for_want_of_room(e); }

// Only the state and reason change. The counts of finished work stay in the entry, unlike the
// fresh entry the constructor makes for a lost file.
void queue_again(DownloadEntry& e) {
    e.state = State::Queued;
    e.reason.clear();
}

std::string kept_thumbnail(const std::string& dir, const std::string& id) {
    return dir + "/" + kDownloadsDir + "/" + id + ".jpg";
}

// A done download whose file is on the card at its recorded size (any
// size but 0 when an earlier version did not record it).
bool whole_on_card(const DownloadEntry& e, const std::string& dir) {
    struct stat st {};
    if (!is_file_safe_id(e.video.id) || ::stat(download_file(dir, e.video.id).c_str(), &st) != 0) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The recorded size is a lower bound: with 5000 recorded, a file of 5000 or 5200 bytes passes
    // and one of 4999 fails. A recorded size of 0 accepts any regular file that is not empty.
    return S_ISREG(st.st_mode) && size > 0 && size >= e.file_size;
}

}  // namespace

// Works on entries_ and notices_ without mutex_, which holds only because the worker thread is
// started as the last step.
DownloadQueue::DownloadQueue(DownloadSeams seams) : seams_(std::move(seams)) {
    // The cap is read through cap_ at each check rather than fixed here, so a new cap also applies
    // to a download already under way.
    if (!seams_.room) seams_.room = card_room(seams_.dir, [this] { return cap_.load(); });
    DownloadsLoad load = load_download_queue(seams_.dir);
    entries_ = std::move(load.entries);
    // When every damaged entry is merely one past the bound, the counts are equal and the branch
    // below words the notice instead.
    if (load.damaged > 0 && load.damaged != load.past_bound) {
        // Entries that could not be written aside stay in downloads.json,
        // which a later save keeps whole as downloads.json.unreadable.
        const std::string entries =
            std::to_string(load.damaged) + " damaged download entr" + (load.damaged == 1 ? "y" : "ies");
        notices_.push_back(load.damaged_file.empty() ? entries + " could not be set aside; downloads.json is kept"
                                                     : entries + " set aside in " + load.damaged_file);
    } else if (std::string said = kept_aside_notice(kDownloadsFile, load, kMaxDownloads); !said.empty()) {
        notices_.push_back(std::move(said));  // the whole file set aside, or entries past the bound
    }
    int again = 0;
    for (DownloadEntry& e : entries_) {
        // No download survives a restart, so interrupted and paused entries both start over as
        // queued, whatever the pause was for. Failed entries keep their state and wait for
        // retry().
        if (e.state == State::Downloading || e.state == State::Paused) {
            e.state = State::Queued;
            e.reason.clear();
        } else if (e.state == State::Done && !whole_on_card(e, seams_.dir)) {
            // Lost to a power cut or taken off the card: downloaded again.
            log_line("[Download] " + e.video.id + ": its file is missing or cut short; downloading it again");
            // Only the video and its length carry over. Old progress counts and the old file size
            // describe a file that is gone, and would mislead the new download.
            DownloadEntry fresh;
            fresh.video = std::move(e.video);
            fresh.seconds = e.seconds;
            e = std::move(fresh);
            ++again;
        }
    }
    if (again > 0) {
        notices_.push_back(again == 1 ? "1 download was not whole on the card: downloading it again"
                                      : std::to_string(again) +
                                            " downloads were not whole on the card: downloading them again");
        (void)save();
    }
    thread_ = std::thread([this] { run(); });
}

DownloadQueue::~DownloadQueue() {
    {
        // Setting stop_ under the mutex keeps the worker from checking it, missing the change and
        // then sleeping through the notification.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // A running download sees stop_ through its stopping callback, so the join lasts until
    // download_video returns.
    thread_.join();
}

// Call with mutex_ held. While halted_ is set this is false even with queued entries, which is
// what keeps the worker from trying a full card again and again.
bool DownloadQueue::runnable() const { return !halted_ && std::any_of(entries_.begin(), entries_.end(), waiting); }

// Waits for a download to run; when only resting ones are left, the first
// of them is queued again once the wait has run out. False: stop.
bool DownloadQueue::wait_for_work(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        if (stop_) return false;
        if (runnable()) return true;
        const auto first = std::find_if(entries_.begin(), entries_.end(), resting);
        // Time cures neither case, so the worker sleeps without a deadline until queue(), retry()
        // or the destructor wakes it.
        if (halted_ || first == entries_.end()) {
            wake_.wait(lock);
            continue;
        }
        // The wait doubles with each fruitless round: if retry_after were 30 s, the rests would be
        // 30, 60, then 120 s, until retry_doublings_ reaches its limit.
        const auto rest_ends = std::chrono::steady_clock::now() + seams_.retry_after * (1 << retry_doublings_);
        // The id is copied because the wait releases the mutex, and a change to entries_ meanwhile
        // can invalidate the iterator.
        const std::string id = first->video.id;
        if (wake_.wait_until(lock, rest_ends, [&] { return stop_ || runnable(); })) continue;
        // Looked up afresh: the entry may have been deleted during the wait, or may no longer be
        // resting.
        const auto still = std::find_if(entries_.begin(), entries_.end(),
                                        [&](const DownloadEntry& e) { return e.video.id == id && resting(e); });
        if (still == entries_.end()) continue;
        // Just one resting entry is queued, as a probe of the network. If it gets on, settle_run()
        // queues the others.
        queue_again(*still);
        retry_doublings_ = std::min(retry_doublings_ + 1, kMaxRetryDoublings);
        revision_.fetch_add(1);
        log_line("[Download] " + id + ": trying again after a pause");
    }
}

// One video, tried again at once while its pause may pass, up to
// kDownloadAttempts tries in a row without a new whole piece.
DownloadEntry DownloadQueue::attempt(const DownloadEntry& next) {
    // Call without mutex_: the progress, notice and stopping callbacks each lock it themselves,
    // and the download may take long.
    DownloadContext ctx;
    ctx.dir = seams_.dir;
    ctx.resolve = seams_.resolve;
    ctx.room = seams_.room;
    ctx.runner = seams_.runner;
    ctx.progress = [this](const DownloadEntry& e) { update(e); };
    ctx.notice = [this](const std::string& text) {
        std::lock_guard lock(mutex_);
        if (notices_.size() < kNoticeLimit) notices_.push_back(text);
        revision_.fetch_add(1);
    };
    if (seams_.keep_thumbnail) {
        ctx.keep_thumbnail = [this](const VideoItem& video) {
            seams_.keep_thumbnail(video, kept_thumbnail(seams_.dir, video.id));
        };
    }
    // The id is captured by value, so the check depends on no entry in the list. remove() can
    // erase the entry at once and leave just the mark in cancelled_.
    ctx.stopping = [this, id = next.video.id] {
        std::lock_guard lock(mutex_);
        return stop_ || cancelled_.count(id) > 0;
    };
    DownloadEntry got = next;
    for (int attempt = 1;; ++attempt) {
        // Both streams are added up, so progress in either one counts. Going from 40 + 10 to 40 +
        // 11 sets attempt back to 1, and the next try is logged as number 2.
        const std::uint64_t before = got.video_done + got.audio_done;
        got = download_video(got, ctx);
        // An attempt that brought whole pieces got on: it does not count
        // against the tries.
        if (got.video_done + got.audio_done > before) attempt = 1;
        // Done, failed and out-of-room results return at once, since trying again immediately is
        // only for pauses that may pass.
        if (!resting(got) || attempt >= kDownloadAttempts || ctx.stopping()) return got;
        log_line("[Download] " + got.video.id + ": trying again (" + std::to_string(attempt + 1) + "/" +
                 std::to_string(kDownloadAttempts) + ")");
    }
}

// What a finished run of `next` (now `got`) means for the queue, with
// mutex_ held: true when the video was deleted meanwhile.
bool DownloadQueue::settle_run(const DownloadEntry& next, const DownloadEntry& got) {
    // Clearing running_ and taking the cancel mark under one lock decides who deletes the files:
    // remove() either comes earlier and leaves them to the worker, or later and deletes them
    // itself.
    running_.clear();
    // The mark is used up here, so that a later download of the same video is not stopped by it.
    const bool cancelled = cancelled_.erase(got.video.id) > 0;
    // A download that got on: the network is there, so the others resting
    // are queued again and the next rest starts short.
    if (got.state == State::Done || got.video_done + got.audio_done > next.video_done + next.audio_done) {
        retry_doublings_ = 0;
        for (DownloadEntry& e : entries_) {
            // The finished video is left out because its own new state is stored by the update()
            // that follows in run().
            if (e.video.id != got.video.id && resting(e)) queue_again(e);
        }
        revision_.fetch_add(1);
    }
    if (for_want_of_room(got)) {
        // Stops the whole queue, not just this video; queue() and retry() lift the halt.
        halted_ = true;
        if (notices_.size() < kNoticeLimit) {
            notices_.push_back(got.reason == kCardFullReason ? kCardFullNotice : kOverCapNotice);
        }
        revision_.fetch_add(1);
    }
    return cancelled;
}

namespace {

// The files of downloads/ the program makes: "ID.mkv", its pieces and its
// thumbnail. The id and what follows it; nothing for any other name.
std::optional<std::pair<std::string, std::string>> download_file_name(const std::string& name) {
    for (const char* suffix : {".mkv", ".video.part", ".audio.part", ".join.part", ".jpg"}) {
        const std::string s = suffix;
        // The strict size comparison rejects a bare ".mkv", which would give an empty id.
        // "abc.video.part" gives "abc" and ".video.part".
        if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
            std::string id = name.substr(0, name.size() - s.size());
            if (is_file_safe_id(id)) return std::pair{std::move(id), s};
        }
    }
    return std::nullopt;
}

}  // namespace

// Run once by the worker before its first download, so no download of this queue is writing pieces
// while unlisted files are sorted out.
void DownloadQueue::adopt_orphans() {
    const std::string folder = seams_.dir + "/" + kDownloadsDir;
    std::vector<std::pair<std::string, std::string>> orphans;  // id, suffix
    {
        // With the error code, a folder that cannot be opened yields no files instead of throwing.
        std::error_code ec;
        std::lock_guard lock(mutex_);
        for (const auto& file : std::filesystem::directory_iterator(folder, ec)) {
            std::error_code kind;
            if (!file.is_regular_file(kind)) continue;
            auto named = download_file_name(file.path().filename().string());
            if (!named) continue;
            const bool listed = std::any_of(entries_.begin(), entries_.end(),
                                            [&](const DownloadEntry& e) { return e.video.id == named->first; });
            if (!listed) orphans.push_back(std::move(*named));
        }
    }
    // Videos first, so that a thumbnail knows whether its video stays.
    std::sort(orphans.begin(), orphans.end(), [](const auto& a, const auto& b) {
        // false sorts before true, so videos lead, then ids in order: b.jpg, a.jpg, b.mkv becomes
        // b.mkv, a.jpg, b.jpg.
        return std::pair(a.second != ".mkv", a.first) < std::pair(b.second != ".mkv", b.first);
    });
    CommandRunner& runner = seams_.runner ? *seams_.runner : real_machine();
    std::vector<DownloadEntry> adopted;
    for (const auto& [id, suffix] : orphans) {
        const std::string path = folder + "/" + id + suffix;
        if (suffix == ".mkv" && adopted.size() + entries_.size() < kMaxDownloads) {
            // The probe is an outside command, so it runs with mutex_ released and does not hold
            // up callers. A file it does not confirm as a whole video goes on to the removal
            // below.
            const auto probed = runner.capture(streams_probe_args(path), 64 * 1024);
            const auto seconds = probed && probed->exit_status == 0 ? read_whole_video(probed->out) : std::nullopt;
            struct stat st {};
            if (seconds && ::stat(path.c_str(), &st) == 0) {
                DownloadEntry e;
                // Adding 0.5 before the cut rounds to the nearest second: 212.6 becomes 213.
                e.seconds = static_cast<std::uint32_t>(*seconds + 0.5);
                // The file name tells only the id, so the id also fills the second field, and the
                // length comes from the probe.
                e.video = {
                    id, id, "", "", minutes_seconds(e.seconds), "https://i.ytimg.com/vi/" + id + "/mqdefault.jpg"};
                e.state = State::Done;
                e.file_size = static_cast<std::uint64_t>(st.st_size);
                adopted.push_back(std::move(e));
                log_line("[Download] " + id + ": adopted " + id + suffix + ", a whole video no entry named");
                continue;
            }
        }
        // A thumbnail stays with an adopted video.
        if (suffix == ".jpg" && std::any_of(adopted.begin(), adopted.end(),
                                            [&id = id](const DownloadEntry& e) { return e.video.id == id; })) {
            continue;
        }
        (void)std::remove(path.c_str());
        log_line("[Download] Removed " + id + suffix + ": no download names it");
    }
    if (adopted.empty()) return;
    {
        std::lock_guard lock(mutex_);
        for (auto& e : adopted) entries_.push_back(std::move(e));
        revision_.fetch_add(1);
    }
    (void)save();
}

void DownloadQueue::run() {
    adopt_orphans();
    for (;;) {
        DownloadEntry next;
        {
            std::unique_lock lock(mutex_);
            // Each round reports here, after the previous result is stored, so wait_idle() can
            // check its condition again.
            idle_.notify_all();
            if (!wait_for_work(lock)) return;
            // There is a match: wait_for_work() returned true under this same lock, which means
            // some entry is waiting. The earliest in the list goes first.
            next = *std::find_if(entries_.begin(), entries_.end(), waiting);
            running_ = next.video.id;
        }
        const DownloadEntry got = attempt(next);
        bool cancelled = false;
        {
            std::lock_guard lock(mutex_);
            cancelled = settle_run(next, got);
        }
        // Files of a deleted video go only now, when the run has ended and no longer writes to
        // them.
        if (cancelled) {
            remove_files(got.video.id);
        } else {
            update(got);
        }
    }
}

// Serves both the progress callback and the final result. Call without mutex_, which is taken here
// twice and by save() in between.
void DownloadQueue::update(const DownloadEntry& e) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const DownloadEntry& x) { return x.video.id == e.video.id; });
        if (it == entries_.end()) return;  // deleted meanwhile
        *it = e;
        revision_.fetch_add(1);
    }
    // The queue goes on in memory; the screen says once that the card did
    // not take it (until a save succeeds again).
    const Status saved = save();
    std::lock_guard lock(mutex_);
    if (saved) {
        save_failed_ = false;
    } else if (!save_failed_) {
        save_failed_ = true;
        if (notices_.size() < kNoticeLimit) notices_.push_back(save_failure_text(saved));
    }
}

// Copies under mutex_ and writes under save_mutex_, so a slow card does not block readers of the
// list. The two locks are not held together.
Status DownloadQueue::save() {
    std::vector<DownloadEntry> copy;
    std::uint64_t seq = 0;
    {
        std::lock_guard lock(mutex_);
        copy = entries_;
        // Numbers the copies in the order they were taken. If copies 7 and 8 race and 8 gets to
        // the card first, 7 is dropped instead of overwriting it.
        seq = ++change_seq_;
    }
    std::lock_guard lock(save_mutex_);
    if (seq < saved_seq_) return Status();  // a newer copy is on the card already
    saved_seq_ = seq;
    return save_downloads(copy, seams_.dir);
}

void DownloadQueue::remove_files(const std::string& id) const {
    // An id unfit for a file name is refused before any path is built from it. Files that do not
    // exist are simply passed over.
    if (!is_file_safe_id(id)) return;
    for (const std::string& path :
         {download_file(seams_.dir, id), part_file(seams_.dir, id, "video"), part_file(seams_.dir, id, "audio"),
          part_file(seams_.dir, id, "join"), kept_thumbnail(seams_.dir, id)}) {
        (void)std::remove(path.c_str());
    }
}

DownloadChange DownloadQueue::queue(const VideoItem& video) {
    {
        std::lock_guard lock(mutex_);
        // A video already listed in any state, even done or failed, is left as it is; trying a
        // failed one again is retry()'s part.
        if (std::any_of(entries_.begin(), entries_.end(),
                        [&](const DownloadEntry& e) { return e.video.id == video.id; })) {
            return {};
        }
        // The second flag tells the caller that the list is full, as distinct from the plain
        // "nothing changed" above.
        if (entries_.size() >= kMaxDownloads) return {false, true, {}};
        DownloadEntry entry;
        entry.video = video;
        entries_.push_back(std::move(entry));
        halted_ = false;  // a new request tries the card again
        revision_.fetch_add(1);
    }
    DownloadChange change{true, false, save()};
    if (!change.saved) {
        // Not on the card, so not queued: the list stays as the card has it.
        std::lock_guard lock(mutex_);
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [&](const DownloadEntry& e) { return e.video.id == video.id; }),
                       entries_.end());
        // The worker may have picked the entry up while it was being saved. The mark makes it stop
        // and delete what it has written.
        if (running_ == video.id) cancelled_.insert(video.id);
        change.changed = false;
        revision_.fetch_add(1);
        return change;
    }
    log_line("[Download] " + video.id + ": queued");
    wake_.notify_all();
    return change;
}

DownloadChange DownloadQueue::retry(const std::string& id) {
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const DownloadEntry& e) {
            // Queued, running and done entries do not match, so asking again for those changes
            // nothing.
            return e.video.id == id && (e.state == State::Paused || e.state == State::Failed);
        });
        if (it == entries_.end()) return {};
        queue_again(*it);
        halted_ = false;
        retry_doublings_ = 0;
        revision_.fetch_add(1);
    }
    // Unlike in queue(), a failed save is not undone: the retry goes ahead in memory and the
    // caller gets the save's result.
    DownloadChange change{true, false, save()};
    log_line("[Download] " + id + ": tried again at the user's request");
    wake_.notify_all();
    return change;
}

DownloadChange DownloadQueue::remove(const std::string& id) {
    bool running = false;
    {
        std::lock_guard lock(mutex_);
        auto it =
            std::find_if(entries_.begin(), entries_.end(), [&](const DownloadEntry& e) { return e.video.id == id; });
        if (it == entries_.end()) return {};
        entries_.erase(it);
        running = running_ == id;
        // The worker is still writing these files, so they are left for it to delete once its run
        // ends.
        if (running) cancelled_.insert(id);
        revision_.fetch_add(1);
    }
    if (!running) remove_files(id);
    log_line("[Download] " + id + ": deleted");
    return {true, false, save()};
}

std::vector<DownloadEntry> DownloadQueue::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::optional<std::string> DownloadQueue::take_notice() {
    std::lock_guard lock(mutex_);
    if (notices_.empty()) return std::nullopt;
    // Hands over one notice per call, oldest first, and each only once.
    std::string text = std::move(notices_.front());
    notices_.pop_front();
    return text;
}

std::optional<std::string> DownloadQueue::file_of(const std::string& id) const {
    {
        std::lock_guard lock(mutex_);
        const bool done = std::any_of(entries_.begin(), entries_.end(), [&](const DownloadEntry& e) {
            return e.video.id == id && e.state == State::Done;
        });
        if (!done || !is_file_safe_id(id)) return std::nullopt;
    }
    // The disk is asked after the lock is released. A done entry alone is not enough, as the file
    // may have been taken off the card since.
    std::string path = download_file(seams_.dir, id);
    if (!file_exists(path)) return std::nullopt;
    return path;
}

void DownloadQueue::wait_idle() {
    std::unique_lock lock(mutex_);
    // Resting entries and a halted queue count as idle, so this can return with downloads still
    // unfinished.
    idle_.wait(lock, [&] { return running_.empty() && !runnable(); });
}

}  // namespace mirabel
