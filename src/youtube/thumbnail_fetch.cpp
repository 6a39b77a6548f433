#include "youtube/thumbnail_fetch.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/file_io.hpp"
#include "base/read_bounds.hpp"
#include "youtube/curl.hpp"
#include "youtube/trust.hpp"

namespace mirabel {

namespace {

namespace fs = std::filesystem;

// Thumbnails are small; anything bigger is not one.
constexpr std::size_t kMaxThumbnailBytes = 4 * 1024 * 1024;

struct Job {
    SharedState shared;
    std::string url;
    std::string path;
    // Not owned: the runner must outlive the job, which runs on a detached thread after the
    // request has returned.
    CommandRunner* runner = nullptr;
};

// The failure is recorded before the in-flight mark goes; the other way round, a request in
// between could queue the same address at once.
void fail(const Job& job) {
    job.shared.thumbnail_backoff->with([&](auto& b) { b.failed(job.url, std::chrono::steady_clock::now()); });
    job.shared.thumbnails_in_flight->with([&](auto& set) { set.erase(job.url); });
}

void download(const Job& job) {
    auto result = run_curl(thumbnail_args(job.url), kMaxThumbnailBytes, *job.runner);
    bool ok = false;
    if (result && result->succeeded() && !result->out.empty()) {
        // The cache is written only while the card keeps room for the
        // user's own records.
        const std::string dir = fs::path(job.path).parent_path().string();
        // A skipped or failed write does not fail the job, since the image is decoded from the
        // bytes in memory.
        if (cache_has_room(dir)) (void)write_file_atomic(job.path, result->out, Sync::None);
        prune_thumbnail_files(dir);
        if (auto image = decode_image(result->out)) {
            auto shared_image = std::make_shared<const Thumbnail>(std::move(*image));
            job.shared.thumbnails->with([&](auto& cache) { cache.insert(job.url, shared_image); });
            job.shared.thumbnail_backoff->with([&](auto& b) { b.succeeded(job.url); });
            ok = true;
        }
    }
    if (!ok) {
        fail(job);
        return;
    }
    // Cleared after the image is in the cache, so a request arriving now finds the one or the
    // other. The redraw flag comes last, when the image can be found.
    job.shared.thumbnails_in_flight->with([&](auto& set) { set.erase(job.url); });
    job.shared.needs_redraw->store(true);
}

// The queue the workers take jobs from. Workers hold it by shared pointer,
// so it outlives whatever made it.
struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> jobs;
    // Threads started so far, guarded by the mutex like `jobs`.
    int workers = 0;
};

void work(std::shared_ptr<Queue> q) {
    for (;;) {
        std::unique_lock lock(q->mutex);
        // The condition is tested before sleeping and after each wake, so a job queued earlier is
        // not missed and a spurious wake takes nothing from an empty queue.
        q->ready.wait(lock, [&] { return !q->jobs.empty(); });
        Job job = std::move(q->jobs.front());
        q->jobs.pop_front();
        // Released before the download; otherwise one slow transfer would hold up the other
        // workers and every enqueue.
        lock.unlock();
        download(job);
    }
}

std::shared_ptr<Queue> queue() {
    static const std::shared_ptr<Queue> q = std::make_shared<Queue>();
    return q;
}

// Queues the job; false when the queue is full or no worker runs (none
// could be started).
bool enqueue(Job job) {
    const auto q = queue();
    std::lock_guard lock(q->mutex);
    // The first job starts the whole set of workers. They wait for the mutex held here. If a
    // thread cannot be started, those already running carry on and the next call tries again.
    while (q->workers < kThumbnailWorkers) {
        try {
            std::thread(work, q).detach();
            ++q->workers;
        } catch (const std::system_error&) {
            break;
        }
    }
    // A full queue refuses the job instead of waiting, so the requesting thread is not held up.
    if (q->workers == 0 || q->jobs.size() >= kThumbnailQueue) return false;
    q->jobs.push_back(std::move(job));
    q->ready.notify_one();
    return true;
}

// A file used again counts as recently used for the pruning.
void touch(const std::string& path) { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

}  // namespace

std::shared_ptr<const Thumbnail> find_thumbnail(const SharedState& shared, const std::string& url) {
    return shared.thumbnails->with([&](auto& cache) { return cache.find(url); });
}

std::shared_ptr<const Thumbnail> request_thumbnail(const SharedState& shared, const std::string& url,
                                                   const std::string& cache_dir,
                                                   std::chrono::steady_clock::time_point now, CommandRunner& runner) {
    if (auto cached = shared.thumbnails->with([&](auto& cache) { return cache.use(url); })) return cached;

    const std::string path = thumbnail_cache_path(url, cache_dir);
    if (auto bytes = read_file(path, kThumbnailBytes)) {
        if (auto image = decode_image(*bytes)) {
            touch(path);
            auto shared_image = std::make_shared<const Thumbnail>(std::move(*image));
            shared.thumbnails->with([&](auto& cache) { cache.insert(url, shared_image); });
            return shared_image;
        }
    }
    // Only web addresses are handed to curl; anything else stays a placeholder.
    if (!is_service_url(url)) return nullptr;
    if (!shared.thumbnail_backoff->with([&](auto& b) { return b.may_try(url, now); })) return nullptr;
    const bool started = shared.thumbnails_in_flight->with([&](auto& set) { return set.insert(url).second; });
    if (started && !enqueue(Job{shared, url, path, &runner})) {
        // No room or no worker: counted as a failed request.
        fail(Job{shared, url, path, &runner});
    }
    return nullptr;
}

// Removes the .jpg files with the oldest write times until `keep` are left: with seven files and a
// `keep` of five, the two oldest go. A folder that cannot be opened yields no files and nothing
// happens.
void prune_thumbnail_files(const std::string& cache_dir, std::size_t keep) {
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    for (const auto& entry : fs::directory_iterator(cache_dir, ec)) {
        if (entry.path().extension() != ".jpg" || !entry.is_regular_file(ec)) continue;
        files.emplace_back(entry.last_write_time(ec), entry.path());
    }
    // Also keeps the unsigned subtraction below from wrapping round.
    if (files.size() <= keep) return;
    std::sort(files.begin(), files.end());
    for (std::size_t i = 0; i < files.size() - keep; ++i) fs::remove(files[i].second, ec);
}

}  // namespace mirabel
