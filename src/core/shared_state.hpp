// The handles the main thread shares with worker threads (search paging,
// thumbnail downloads, the feed refresh).
//
// SharedState is created once at start-up and copied into every worker that
// needs it; every copy refers to the same handles. Each map has its own
// mutex, held for one lookup, insertion, removal or copy and never across a
// request; no code holds two of them at once.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "core/image.hpp"
#include "core/language.hpp"
#include "core/segment_settings.hpp"
#include "core/thumbnail_cache.hpp"

namespace mirabel {

// A value behind its own mutex; `get` copies it out.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    // Runs `f` on the value with the lock held; `f` must not block.
    template <class F>
    auto with(F&& f) {
        std::lock_guard lock(mutex_);
        return f(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

// The settings the player works by (settings.json's "quality", "speed",
// "captions", "segments").
struct PlayerSettings {
    std::string quality = "auto";       // "auto" or "144p" ... "1080p"
    std::uint32_t speed_percent = 100;  // 50 ... 200
    std::string captions = "off";       // "off" or a language code
    // The interface's language once one other than the default is chosen;
    // until then the player's words are those it always had.
    std::optional<Language> language;
    SegmentSettings segments;  // the sponsor segments' groups
};

struct SharedState {
    std::shared_ptr<Guarded<std::string>> region = std::make_shared<Guarded<std::string>>();
    // The player's settings of the moment, read by the player's and the
    // downloads' requests and by each pipeline started.
    std::shared_ptr<Guarded<PlayerSettings>> player = std::make_shared<Guarded<PlayerSettings>>();
    // Decoded thumbnails by URL, bounded (core/thumbnail_cache.hpp).
    std::shared_ptr<Guarded<ThumbnailCache>> thumbnails = std::make_shared<Guarded<ThumbnailCache>>();
    // URLs whose download is queued or under way (bounded by the download
    // queue, youtube/thumbnail_fetch.hpp).
    std::shared_ptr<Guarded<std::set<std::string>>> thumbnails_in_flight =
        std::make_shared<Guarded<std::set<std::string>>>();
    // When a URL whose download failed may be tried again.
    std::shared_ptr<Guarded<RetryBackoff>> thumbnail_backoff = std::make_shared<Guarded<RetryBackoff>>();
    // Raised by workers when the screen should be drawn again; the main loop
    // clears it with one swap per frame.
    std::shared_ptr<std::atomic<bool>> needs_redraw = std::make_shared<std::atomic<bool>>(false);
    // Paging state of the search client: query -> the next page's token,
    // and whether the search was a filtered one (its later pages keep the
    // channels it finds, as its first did).
    struct SearchPaging {
        std::string token;
        bool channels = false;
    };
    std::shared_ptr<Guarded<std::unordered_map<std::string, SearchPaging>>> continuations =
        std::make_shared<Guarded<std::unordered_map<std::string, SearchPaging>>>();
};

}  // namespace mirabel
