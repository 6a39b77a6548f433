// Streams resolved ahead of a press of A: once the grid's selection has
// rested on a card, its video is resolved in the background, so that
// playing it starts without waiting for the player request. At most one
// resolution runs at a time (a card that rests meanwhile waits its turn,
// the newest one only) and at most a page's worth of answers is kept, each
// for a few minutes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/machine.hpp"
#include "player/answer/resolution.hpp"

namespace mirabel {

class StreamPrefetch {
public:
    using Resolver = std::function<Resolution(const std::string& id)>;
    static constexpr std::size_t kKept = 6;
    static constexpr auto kKeepFor = std::chrono::minutes(5);

    // A video's streams, or the service's answer that it does not play
    // (kept too, so that playing it does not ask again); a request that
    // brought no answer is not kept.
    struct Resolved {
        Resolution stream;
        Machine::Clock::duration resolved_at{};  // on the machine's boot clock
    };

    // `resolve` runs on the background thread; `machine` is read on the
    // caller's thread only.
    StreamPrefetch(Resolver resolve, Machine& machine);
    // Waits for a resolution under way.
    ~StreamPrefetch();
    StreamPrefetch(const StreamPrefetch&) = delete;
    StreamPrefetch& operator=(const StreamPrefetch&) = delete;

    // Starts resolving `id` unless a fresh answer is kept for it or it is
    // under way. True when it started; while another resolution runs, `id`
    // comes next (replacing any card that waited before it).
    bool request(const std::string& id);
    // Before `id` is played: waits for its resolution when it is under way,
    // and drops the card waiting its turn.
    void settle(const std::string& id);
    // The kept answer for `id` when it is fresh; it is no longer kept.
    std::optional<Resolved> take(const std::string& id);
    // The player answer kept for `id` while it is fresh, left kept (the
    // Details screen shows its description at once); null when none is.
    std::shared_ptr<const PlayerAnswer> answer_of(const std::string& id) const;
    // Keeps an answer that playing brought (a refusal), so that the card
    // resting again does not ask for it again.
    void keep(const std::string& id, Resolved resolved);
    // Whether a resolution is under way (for tests and the benchmark).
    bool busy() const;

private:
    struct Request {
        std::string id;
        Machine::Clock::duration asked_at{};
    };
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable done;
        std::deque<std::pair<std::string, Resolved>> kept;  // newest first
        std::optional<std::string> in_flight;
        std::optional<Request> next;
    };
    static void work(const Resolver& resolve, const std::shared_ptr<Shared>& shared, Request request);

    Resolver resolve_;
    Machine& machine_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread worker_;
};

}  // namespace mirabel
