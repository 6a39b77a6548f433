// What the phone's page shows of the handheld, published by the main loop
// at each turn and read by the page's long poll: a request waits until the
// value changes from the revision it saw, or kPollSeconds pass.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "player/engine/now_playing.hpp"
#include "storage/records.hpp"

namespace mirabel {

// The choices the player's menu offers for what plays, as the program
// reports them (the page shows these, never a list of its own).
struct RemoteChoices {
    std::vector<std::string> qualities;  // "720p", ...
    std::vector<std::uint32_t> speeds;   // hundredths
    std::vector<std::string> captions;   // the tracks' names; "Off" first
    // The sleep timer's choices, as the player's menu names them; empty
    // while the program offers none.
    std::vector<std::string> sleep;
    bool operator==(const RemoteChoices&) const = default;
};

struct RemoteState {
    NowPlaying now;
    std::vector<VideoItem> queue;
    RemoteChoices choices;
    std::uint32_t volume = 0;  // percent
};

bool same_remote_state(const RemoteState& a, const RemoteState& b);

class RemoteBoard {
public:
    static constexpr std::chrono::seconds kPollSeconds{15};

    // The main loop's turn: a new revision only when something changed.
    void publish(RemoteState state) {
        {
            const std::lock_guard lock(mutex_);
            if (revision_ > 0 && same_remote_state(state, state_)) return;
            state_ = std::move(state);
            ++revision_;
        }
        changed_.notify_all();
    }
    // The state and its revision, once it is past `seen` (or the wait ends).
    std::pair<RemoteState, std::uint64_t> wait_past(std::uint64_t seen, std::chrono::milliseconds wait = kPollSeconds) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [&] { return revision_ != seen || closed_; });
        return {state_, revision_};
    }
    // Lets every waiting request go (the server stops).
    void close() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }
    void reopen() {
        const std::lock_guard lock(mutex_);
        closed_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    RemoteState state_;
    std::uint64_t revision_ = 0;
    bool closed_ = false;
};

}  // namespace mirabel
