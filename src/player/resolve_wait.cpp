#include "player/resolve_wait.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/log.hpp"

namespace mirabel {

namespace {

// How often B and Menu are looked for while the streams are resolved.
constexpr auto kResolvePoll = std::chrono::milliseconds(20);

}  // namespace

std::optional<Resolution> resolve_interruptibly(const StreamResolver& resolve, InputQueue& input,
                                                const std::string& id) {
    struct Pending {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Resolution> resolution;
    };
    auto pending = std::make_shared<Pending>();
    auto cancel = std::make_shared<CancelToken>();
    std::thread worker;
    try {
        worker = std::thread([resolve, id, pending, cancel] {
            Resolution r = resolve(id, cancel.get());
            std::lock_guard lock(pending->mutex);
            pending->resolution = std::move(r);
            pending->done.notify_all();
        });
    } catch (const std::system_error&) {
        return resolve(id, nullptr);
    }
    for (;;) {
        {
            std::unique_lock lock(pending->mutex);
            if (pending->done.wait_for(lock, kResolvePoll, [&] { return pending->resolution.has_value(); })) break;
        }
        while (const auto button = input.poll()) {
            if (*button != Button::B && *button != Button::Menu) continue;
            log_line("[Player] User pressed Back while the stream was being resolved; cancelling the request");
            cancel->cancel();
            worker.join();
            return std::nullopt;
        }
    }
    worker.join();
    return std::move(pending->resolution);
}

}  // namespace mirabel
