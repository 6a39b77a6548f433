// What the viewer asks of the player, whoever asks it: a key (by the
// session's key table), a timer, or another thread through the mailbox.
// The session applies them in one place, the only place a command
// restarts a pipeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace mirabel {

struct PlayerCommand {
    enum class Kind : std::uint8_t {
        SeekBy,        // value: seconds, back when negative (a live stream: within its window)
        SeekTo,        // value: seconds from the start
        LargeStep,     // value: +1 ahead, -1 back: to a chapter's start, else the large step
        Pause,         //
        Resume,        //
        TogglePause,   //
        Stop,          // back to the list
        Minimize,      // the sound goes on in the background
        Next,          //
        Previous,      //
        Speed,         // value: hundredths, for this video
        Quality,       // value: the picture's height, for this video
        Captions,      // value: the answer's track, -1 for none
        Volume,        // value: +1 up, -1 down
        ShowControls,  // the player's screen over the picture
        OpenMenu,      //
        Details,       // the video's details over the paused picture
        Say,           // text: a short line for the viewer; value: how long it shows, in ms (0: the usual)
    };
    Kind kind = Kind::ShowControls;
    std::int64_t value = 0;
    std::string text;
    // The key's log line, when a key asked it ("" otherwise).
    const char* from = "";
};

// Commands posted from any thread for the player's loop, which takes them
// at its next turn (every 40 ms at most). At most kLimit wait; a command
// posted past that is refused.
class PlayerCommands {
public:
    static constexpr std::size_t kLimit = 32;

    // False when kLimit commands already wait.
    bool post(PlayerCommand command) {
        const std::lock_guard lock(mutex_);
        if (waiting_.size() >= kLimit) return false;
        waiting_.push_back(std::move(command));
        return true;
    }
    std::optional<PlayerCommand> take() {
        const std::lock_guard lock(mutex_);
        if (waiting_.empty()) return std::nullopt;
        PlayerCommand command = std::move(waiting_.front());
        waiting_.pop_front();
        return command;
    }
    void discard_all() {
        const std::lock_guard lock(mutex_);
        waiting_.clear();
    }

private:
    std::mutex mutex_;
    std::deque<PlayerCommand> waiting_;
};

}  // namespace mirabel
