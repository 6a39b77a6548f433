/*
 * Resolves one stream at a time on a worker thread before playback needs it, and keeps the
 * answers, newest first, until they are taken, pushed out or too old. The busy flag and the list
 * are shared with the worker under one mutex. The worker clears the flag as its last step under
 * the lock, which lets the next request join the old thread without a long wait.
 */
#include "player/prefetch.hpp"

#include <algorithm>
#include <system_error>

#include "base/log.hpp"

namespace mirabel {

StreamPrefetch::StreamPrefetch(Resolver resolve, Machine& machine) : resolve_(std::move(resolve)), machine_(machine) {}

// Destroying a std::thread that is still joinable ends the program, so this waits for a running
// resolution to finish.
StreamPrefetch::~StreamPrefetch() {
    if (worker_.joinable()) worker_.join();
}

bool StreamPrefetch::request(const std::string& id) {
    const auto now = machine_.since_boot();
    {
        std::lock_guard lock(shared_->mutex);
        // A request during another one is refused, not queued; the caller has to ask again.
        if (shared_->busy) return false;
        auto& kept = shared_->kept;
        // Answers too old to use go first.
        std::erase_if(kept, [&](const auto& e) { return now - e.second.resolved_at >= kKeepFor; });
        if (std::any_of(kept.begin(), kept.end(), [&](const auto& e) { return e.first == id; })) return false;
        // Set under the same lock as the checks, so a request arriving before the thread starts is
        // already turned away.
        shared_->busy = true;
    }
    // The previous resolution has ended (it cleared `busy`); its thread
    // only has to be joined.
    if (worker_.joinable()) worker_.join();
    log_line("[Player] Resolving '" + id + "' ahead of playback");
    try {
        // The answer's age counts from the request, which is earlier than
        // its arrival: the conservative side.
        worker_ = std::thread([resolve = resolve_, shared = shared_, id, now] {
            // Runs without the lock, so take and busy do not wait for a slow resolution.
            auto stream = resolve(id);
            std::lock_guard lock(shared->mutex);
            // With no answer the list stays as it was, and the same id can be requested again.
            if (stream) {
                auto& kept = shared->kept;
                std::erase_if(kept, [&](const auto& e) { return e.first == id; });
                kept.emplace_front(id, Resolved{std::move(*stream), now});
                // New answers enter at the front, so the cut drops the oldest.
                if (kept.size() > kKept) kept.resize(kKept);
            }
            shared->busy = false;
        });
    } catch (const std::system_error&) {
        // No worker exists to clear the flag; left set, it would block every later request.
        std::lock_guard lock(shared_->mutex);
        shared_->busy = false;
        return false;
    }
    return true;
}

std::optional<StreamPrefetch::Resolved> StreamPrefetch::take(const std::string& id) {
    const auto now = machine_.since_boot();
    std::lock_guard lock(shared_->mutex);
    auto& kept = shared_->kept;
    const auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& e) { return e.first == id; });
    if (it == kept.end()) return std::nullopt;
    Resolved r = std::move(it->second);
    // Removed before the age is checked, so an answer is handed out at most once and one that is
    // too old is dropped as well.
    kept.erase(it);
    if (now - r.resolved_at >= kKeepFor) return std::nullopt;
    return r;
}

bool StreamPrefetch::busy() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->busy;
}

}  // namespace mirabel
