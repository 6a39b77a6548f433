// The main loop's state and the handles it shares with worker threads.
//
// AppState, Toast and MiniPlayerState belong to the main thread alone.
// SharedState is created once at start-up and copied into every worker that
// needs it; every copy refers to the same handles. Each map has its own
// mutex, held for one lookup, insertion, removal or copy and never across a
// request; no code holds two of them at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/process.hpp"
#include "storage/records.hpp"
#include "updater/update_info.hpp"
#include "youtube/category.hpp"
#include "youtube/thumbnail.hpp"

namespace mirabel {

using Clock = std::chrono::steady_clock;

enum class ScreenMode : std::uint8_t { Grid = 0, Search = 1, Settings = 2 };

// Which area of the search dialog receives the d-pad and A.
enum class KeyboardFocus : std::uint8_t { Trending, Keyboard };

// A transient message at the bottom of the grid, counted in frames of about
// 16 ms. Shown while frames are left and the text is not empty.
struct Toast {
    std::string text;
    std::uint32_t frames_left = 0;

    bool visible() const { return frames_left > 0 && !text.empty(); }
    void set(std::string message, std::uint32_t frames) {
        text = std::move(message);
        frames_left = frames;
    }
    void clear() { set({}, 0); }
};

// A background-audio session.
struct MiniPlayerState {
    std::string id;
    std::string title;
    std::string author;
    std::string duration;
    std::optional<Child> child;
    Clock::time_point started_at{};
    Clock::time_point paused_at{};
    Clock::duration paused_total{};
    std::uint32_t total_secs = 0;
    std::uint32_t seek_offset = 0;
    std::uint16_t port = 0;
    bool active = false;
    bool paused = false;
    bool has_separate_audio = false;

    // Inactive: no child, empty texts, both instants `now`, numbers 0.
    void reset(Clock::time_point now);
};

// The playing position in whole seconds: 0 when inactive; otherwise the time
// from started_at to now (or to paused_at while paused) less paused_total,
// rounded down and never negative, plus seek_offset.
std::uint32_t elapsed_seconds(const MiniPlayerState& m, Clock::time_point now);

struct AppState {
    ScreenMode screen = ScreenMode::Grid;
    std::vector<VideoItem> videos;
    std::size_t selected = 0;
    std::size_t page = 0;  // always selected / 6
    Category category = kLatestCategory;
    std::map<Category, std::vector<VideoItem>> category_cache;
    std::string region = "VI";
    Toast toast;

    // Search dialog.
    std::string search_text;
    std::size_t trending_cursor = 0;
    std::size_t keyboard_row = 0;
    std::size_t keyboard_col = 0;
    KeyboardFocus keyboard_focus = KeyboardFocus::Trending;

    // Settings dialog.
    std::size_t settings_cursor = 0;
    std::optional<UpdateInfo> update_info;  // a pending update check result

    MiniPlayerState mini_player;
    bool running = true;
    std::uint32_t tick = 0;  // 0 to 29, the mini-player clock's frame count
};

// A value behind its own mutex; `get` copies it out.
template <class T>
class Guarded {
public:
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

struct SharedState {
    std::shared_ptr<Guarded<std::string>> region = std::make_shared<Guarded<std::string>>();
    std::shared_ptr<Guarded<std::unordered_map<std::string, std::shared_ptr<const Thumbnail>>>> thumbnails =
        std::make_shared<Guarded<std::unordered_map<std::string, std::shared_ptr<const Thumbnail>>>>();
    std::shared_ptr<Guarded<std::set<std::string>>> thumbnails_in_flight =
        std::make_shared<Guarded<std::set<std::string>>>();
    std::shared_ptr<std::atomic<bool>> needs_redraw = std::make_shared<std::atomic<bool>>(false);
    // Paging state of the search client: query -> continuation token.
    std::shared_ptr<Guarded<std::unordered_map<std::string, std::string>>> continuations =
        std::make_shared<Guarded<std::unordered_map<std::string, std::string>>>();
};

}  // namespace mirabel
