#include "player/answer/prefetch.hpp"

#include <algorithm>
#include <system_error>

#include "base/log.hpp"

namespace mirabel {

StreamPrefetch::StreamPrefetch(Resolver resolve, Machine& machine) : resolve_(std::move(resolve)), machine_(machine) {}

StreamPrefetch::~StreamPrefetch() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->next.reset();
    }
    if (worker_.joinable()) worker_.join();
}

// Resolves requests one after another on one thread: the one it was
// started with, then whichever card waits its turn.
void StreamPrefetch::work(const Resolver& resolve, const std::shared_ptr<Shared>& shared, Request request) {
    for (;;) {
        auto stream = resolve(request.id);
        std::lock_guard lock(shared->mutex);
        auto& kept = shared->kept;
        if (stream || stream.answer) {
            std::erase_if(kept, [&](const auto& e) { return e.first == request.id; });
            // The answer's age counts from the request, which is earlier
            // than its arrival: the conservative side.
            kept.emplace_front(request.id, Resolved{std::move(stream), request.asked_at});
            if (kept.size() > kKept) kept.resize(kKept);
        }
        shared->done.notify_all();
        if (!shared->next) {
            shared->in_flight.reset();
            return;
        }
        request = std::move(*shared->next);
        shared->next.reset();
        shared->in_flight = request.id;
        log_line("[Player] Resolving '" + request.id + "' ahead of playback");
    }
}

bool StreamPrefetch::request(const std::string& id) {
    const Request request{id, machine_.since_boot()};
    {
        std::lock_guard lock(shared_->mutex);
        auto& kept = shared_->kept;
        // Answers too old to use go first.
        std::erase_if(kept, [&](const auto& e) { return request.asked_at - e.second.resolved_at >= kKeepFor; });
        if (std::any_of(kept.begin(), kept.end(), [&](const auto& e) { return e.first == id; })) return false;
        if (shared_->in_flight) {
            if (*shared_->in_flight != id) shared_->next = request;
            return false;
        }
        shared_->in_flight = id;
    }
    // The previous resolution has ended (it cleared `in_flight`); its thread
    // only has to be joined.
    if (worker_.joinable()) worker_.join();
    log_line("[Player] Resolving '" + id + "' ahead of playback");
    try {
        worker_ = std::thread(work, resolve_, shared_, request);
    } catch (const std::system_error&) {
        std::lock_guard lock(shared_->mutex);
        shared_->in_flight.reset();
        shared_->next.reset();
        return false;
    }
    return true;
}

void StreamPrefetch::settle(const std::string& id) {
    std::unique_lock lock(shared_->mutex);
    shared_->next.reset();
    shared_->done.wait(lock, [&] { return shared_->in_flight != id; });
}

std::optional<StreamPrefetch::Resolved> StreamPrefetch::take(const std::string& id) {
    const auto now = machine_.since_boot();
    std::lock_guard lock(shared_->mutex);
    auto& kept = shared_->kept;
    const auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& e) { return e.first == id; });
    if (it == kept.end()) return std::nullopt;
    Resolved r = std::move(it->second);
    kept.erase(it);
    if (now - r.resolved_at >= kKeepFor) return std::nullopt;
    return r;
}

std::shared_ptr<const PlayerAnswer> StreamPrefetch::answer_of(const std::string& id) const {
    const auto now = machine_.since_boot();
    std::lock_guard lock(shared_->mutex);
    const auto& kept = shared_->kept;
    const auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& e) { return e.first == id; });
    if (it == kept.end() || now - it->second.resolved_at >= kKeepFor) return nullptr;
    return it->second.stream.answer;
}

void StreamPrefetch::keep(const std::string& id, Resolved resolved) {
    std::lock_guard lock(shared_->mutex);
    auto& kept = shared_->kept;
    std::erase_if(kept, [&](const auto& e) { return e.first == id; });
    kept.emplace_front(id, std::move(resolved));
    if (kept.size() > kKept) kept.resize(kKept);
}

bool StreamPrefetch::busy() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->in_flight.has_value();
}

}  // namespace mirabel
