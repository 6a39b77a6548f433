// Sponsor segments in play: as a video starts, its segments are asked of
// the service on a thread of their own (the first frame never waits for
// them; a failure or a slow answer means none, said in the log). A segment
// of a group set to skip is jumped over as the position reaches it, in full
// screen and in the background, and the screen says so for three seconds,
// during which Y goes back to its start (that segment then plays on and is
// not skipped again). The segments of groups set to show are marks for the
// position bar. What a video's request brought is kept for the session.
// A player feature.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/machine.hpp"
#include "core/shared_state.hpp"
#include "player/features/player_feature.hpp"
#include "player/features/segments.hpp"

namespace mirabel {

// The request of one video's segments (by its id, for these categories);
// a thread of the feature calls it, and `cancel` ends it.
using SegmentFetch = std::function<Result<std::vector<Segment>>(
    const std::string& video_id, const std::vector<std::string>& categories, CancelToken* cancel)>;

// A mark on the position bar: a shown segment, in seconds.
struct SegmentMark {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::string category;

    bool operator==(const SegmentMark&) const = default;
};

class SegmentSkips final : public PlayerFeature {
public:
    // Videos whose segments are kept, the oldest forgotten first.
    static constexpr std::size_t kKeptVideos = 32;
    // How long the skip is said and Y takes it back.
    static constexpr std::chrono::milliseconds kUndoTime{3000};

    SegmentSkips(Machine& machine, std::shared_ptr<Guarded<PlayerSettings>> settings, SegmentFetch fetch);
    // Ends a request still out and joins its thread.
    ~SegmentSkips() override;
    SegmentSkips(const SegmentSkips&) = delete;
    SegmentSkips& operator=(const SegmentSkips&) = delete;

    void on_start(const VideoItem& card, const PlayerAnswer* answer) override;
    std::optional<PlayerCommand> on_tick(const NowPlaying& now) override;
    KeyAnswer on_key(Button button, const NowPlaying& now) override;

    // Whether the video's request is still out (its answer not yet taken).
    bool waiting() const { return request_.valid(); }
    // The shown segments of the video playing (none before its answer).
    std::vector<SegmentMark> marks() const;
    std::vector<BarMark> bar_marks() const override;

private:
    struct Kept {
        std::string key;  // the video id and the categories asked
        std::vector<Segment> segments;
    };
    struct Undo {
        std::size_t segment = 0;
        Machine::Clock::time_point until{};
    };
    void cancel_request();
    void take_answer();
    const std::vector<Segment>* segments() const;
    std::optional<PlayerCommand> skip(std::size_t index, const NowPlaying& now);

    Machine& machine_;
    std::shared_ptr<Guarded<PlayerSettings>> settings_;
    SegmentFetch fetch_;
    SegmentSettings actions_;  // as the video started
    std::string video_id_;
    std::string key_;        // the video's entry in kept_
    std::deque<Kept> kept_;  // at most kKeptVideos
    std::unique_ptr<CancelToken> cancel_;
    std::future<Result<std::vector<Segment>>> request_;
    std::optional<Undo> undo_;
    std::set<std::size_t> undone_;       // segments Y brought back: they play
    std::optional<std::string> say_;     // said at the turn after a skip
    std::optional<std::size_t> jumped_;  // the segment last skipped, until the position leaves it
};

}  // namespace mirabel
