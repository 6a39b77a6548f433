// A run of videos, one long-lived value for the full-screen player and for
// background audio alike: the list it plays from (the shown list as it
// was, or a shuffle of it), the card it is at, the videos it played (what
// Previous goes back through), the rule that ends it after videos in a row
// that cannot be played, and Up next at a natural end. The program around
// it (the list's growth, the queue, the player, background audio) is
// reached through `RunHost`, so the run's rules are tested without a
// screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/engine/session.hpp"
#include "player/screen/up_next.hpp"
#include "storage/records.hpp"

namespace mirabel {

// A video of a run: a card of its list (the card's index) or one off the
// queue.
struct RunVideo {
    VideoItem video;
    std::optional<std::size_t> index;
};

// What a run reads of and asks of the program around it.
class RunHost {
public:
    virtual ~RunHost() = default;
    // The list the run plays from, as it is shown now.
    virtual const std::vector<VideoItem>& cards() = 0;
    // Whether only the videos on the card play (the Downloads tab).
    virtual bool downloaded_only() { return false; }
    virtual bool is_downloaded(const std::string& /*id*/) { return true; }
    // The full-screen run nears the end of the list at card `i`: the list
    // may grow (cards() is read again).
    virtual void near_end(std::size_t /*i*/) {}
    // The play queue's head, still on the queue; and taking it off as it
    // starts (what to say, "" when all is well).
    virtual std::optional<VideoItem> queue_head() = 0;
    virtual std::string take_queue_head() = 0;
    // Full screen: the grid's selection follows the run's card.
    virtual void select(std::size_t /*i*/) {}
    // One whole session of `video` (its position kept); `carried`: a
    // notice to show as it starts.
    virtual SessionResult play(const VideoItem& video, PlayOrigin origin, const std::string& carried) = 0;
    // "Up next" over the last frame at a natural end: the user's choice.
    virtual UpNextChoice up_next(const VideoItem& next) = 0;
    // The session sent its sound to the background.
    virtual void minimized(const SessionResult& result, const VideoItem& video) = 0;
    // `video` goes on in the background from where the history left it
    // (`said` as its toast); false when it cannot (the reason said).
    virtual bool play_in_background(const VideoItem& video, const std::string& said) = 0;
};

class PlayRun {
public:
    // Videos the run went on to by itself that could not be played in a
    // row before it stops.
    static constexpr int kFailuresInARow = 3;
    // How many videos of a run Previous can go back through.
    static constexpr std::size_t kPlayedKept = 200;

    bool active() const { return active_; }
    // A run from the list's card `first`, in the list's order or in
    // `order` (the list's cards in the order they play).
    void start(RunHost& host, std::size_t first, std::optional<std::vector<std::size_t>> order = std::nullopt);
    // Background audio that came without a run: one from `track`'s card in
    // the shown list (only the queue goes on from a track the list lacks).
    void adopt(RunHost& host, const VideoItem& track);
    void end() { *this = PlayRun(); }

    // The full-screen run from its current video until a session ends
    // with Exit or Minimize, the chosen video cannot be played, three in a
    // row the run went on to cannot be, the list runs out or Up next is
    // left with B: the toast it closes with ("" for none). A Minimize
    // keeps the run for background audio; every other end ends it.
    std::string play(RunHost& host);

    // Background audio: whether there is a next track (the queue's head,
    // else the run's next card); going on to it (taken off the queue), and
    // back through the tracks played (else to the list's previous card).
    // False when there is none or it cannot start.
    bool has_next(RunHost& host) const { return next(host).has_value(); }
    bool go_on(RunHost& host);
    std::optional<VideoItem> previous() const;
    bool go_back(RunHost& host);

    // The video the run is at.
    const RunVideo& current() const { return current_; }

private:
    std::optional<RunVideo> next(RunHost& host) const;
    bool plays(RunHost& host, const VideoItem& card) const;
    // The current video is kept for Previous; `next` plays from now on
    // (taken off the queue when it came from there: what to say).
    std::string advance(RunHost& host, RunVideo next);
    void step_back();
    // One session's end: whether the run goes on, with its closing toast.
    std::optional<std::string> after(RunHost& host, const SessionResult& result, PlayOrigin& origin,
                                     std::string& carried);

    bool active_ = false;
    // The list as the run began (as it grew, in full screen): at most the
    // grid's bound of listed videos.
    std::vector<VideoItem> cards_;
    std::optional<std::vector<std::size_t>> order_;
    bool downloaded_only_ = false;
    std::size_t at_ = 0;  // the list's card the run is at
    RunVideo current_;
    std::vector<RunVideo> played_;  // at most kPlayedKept, the latest last
    int failures_ = 0;
};

}  // namespace mirabel
