/*
 * Chooses what plays after each video of a run and what a session's end does to the run. play()
 * loops over host.play() and hands each result to after(), which moves the run through advance()
 * or step_back(), or returns the closing toast. Background audio has no such loop: it takes single
 * steps with go_on() and go_back() over the same state. at_ is the run's place in cards_; a queue
 * video leaves it alone, so the list later resumes after the card it had reached.
 */
#include "player/engine/play_run.hpp"

#include <algorithm>

#include "base/log.hpp"

namespace mirabel {

void PlayRun::start(RunHost& host, std::size_t first, std::optional<std::vector<std::size_t>> order) {
    end();
    cards_ = host.cards();
    // A `first` past the list leaves the run as end() cleared it, inactive, so play() returns ""
    // at once.
    if (first >= cards_.size()) return;
    downloaded_only_ = host.downloaded_only();
    order_ = std::move(order);
    at_ = first;
    current_ = {cards_[first], first};
    active_ = true;
}

void PlayRun::adopt(RunHost& host, const VideoItem& track) {
    const auto& cards = host.cards();
    const auto card = std::find_if(cards.begin(), cards.end(), [&](const VideoItem& v) { return v.id == track.id; });
    if (card != cards.end()) {
        start(host, static_cast<std::size_t>(card - cards.begin()));
        current_.video = track;
        return;
    }
    // Not in the list: only the queue goes on from it.
    end();
    cards_ = cards;
    downloaded_only_ = host.downloaded_only();
    // One past the last card: next() then finds nothing in the list, and the missing index keeps
    // step_back() from reading cards_[at_].
    at_ = cards_.size();
    current_ = {track, std::nullopt};
    active_ = true;
}

bool PlayRun::plays(RunHost& host, const VideoItem& card) const {
    return card.is_video() && (!downloaded_only_ || host.is_downloaded(card.id));
}

std::optional<RunVideo> PlayRun::next(RunHost& host) const {
    if (auto head = host.queue_head()) return RunVideo{std::move(*head), {}};
    if (order_) {
        // With order {2, 0, 3} and at_ 0, card 3 is tried next. An index beyond cards_ ends the
        // search instead of being skipped.
        auto at = std::find(order_->begin(), order_->end(), at_);
        if (at == order_->end()) return std::nullopt;
        while (++at != order_->end()) {
            if (*at >= cards_.size()) return std::nullopt;
            if (plays(host, cards_[*at])) return RunVideo{cards_[*at], *at};
        }
        return std::nullopt;
    }
    for (std::size_t i = at_ + 1; i < cards_.size(); ++i) {
        if (plays(host, cards_[i])) return RunVideo{cards_[i], i};
    }
    return std::nullopt;
}

std::string PlayRun::advance(RunHost& host, RunVideo next) {
    if (played_.size() >= kPlayedKept) played_.erase(played_.begin());
    played_.push_back(std::move(current_));
    std::string said;
    if (next.index) {
        at_ = *next.index;
    } else {
        said = host.take_queue_head();
    }
    current_ = std::move(next);
    return said;
}

// Previous in full screen: back through what the run played, else (at its
// first video) to the list's previous video card.
void PlayRun::step_back() {
    if (!played_.empty()) {
        current_ = std::move(played_.back());
        played_.pop_back();
        if (current_.index) at_ = *current_.index;
        return;
    }
    if (!current_.index) return;
    // `before` stays one above the card under test, so the unsigned count can stop at 0. From at_
    // 3, with card 2 no video and card 1 one, it stops at 2 and at_ becomes 1. With no earlier
    // video, the current card starts again.
    std::size_t before = at_;
    while (before > 0 && !cards_[before - 1].is_video()) --before;
    if (before > 0) at_ = before - 1;
    current_ = {cards_[at_], at_};
}

// Nothing returned means play() goes on with current_; a string, even an empty one, closes the
// loop.
std::optional<std::string> PlayRun::after(RunHost& host, const SessionResult& result, PlayOrigin& origin,
                                          std::string& carried) {
    if (result.end == SessionEnd::Exit) return "";
    if (result.end == SessionEnd::Failed && origin == PlayOrigin::Chosen) return "";
    if (result.end == SessionEnd::PrevVideo) {
        origin = PlayOrigin::Chosen;
        failures_ = 0;
        step_back();
        return std::nullopt;
    }
    if (result.end == SessionEnd::Minimize) {
        host.minimized(result, current_.video);
        return "";
    }
    const bool failed = result.end == SessionEnd::Failed || result.end == SessionEnd::GaveUp;
    // Two failures followed by a finished video count from 0 again; a third failure in a row
    // closes the run.
    failures_ = failed ? failures_ + 1 : 0;
    if (failed) {
        log_line("[Main] Skipping '" + current_.video.title + "': " + result.failure.reason);
        if (failures_ >= kFailuresInARow) return std::to_string(failures_) + " videos in a row could not be played";
        carried = "Skipped: " + result.failure.reason;
    }
    // The user's next is a choice; a natural end or a skip goes on by itself.
    origin = result.end == SessionEnd::NextVideo ? PlayOrigin::Chosen : PlayOrigin::Continued;
    // A shuffle keeps the list it began with, because order_ holds indexes into it. Otherwise at_
    // must still name the same card after the list is read again.
    if (!order_ && !host.queue_head()) {
        host.near_end(at_);
        cards_ = host.cards();
    }
    auto coming = next(host);
    if (!coming) return "";
    if (result.end == SessionEnd::Finished) {
        const UpNextChoice choice = host.up_next(coming->video);
        if (choice == UpNextChoice::Back) return "";
        if (choice == UpNextChoice::PlayNow) origin = PlayOrigin::Chosen;
    }
    const std::string said = advance(host, std::move(*coming));
    if (!said.empty()) carried = carried.empty() ? said : carried + " - " + said;
    return std::nullopt;
}

std::string PlayRun::play(RunHost& host) {
    PlayOrigin origin = PlayOrigin::Chosen;
    std::string carried;
    while (active_) {
        if (current_.index) host.select(*current_.index);
        const SessionResult result = host.play(current_.video, origin, carried);
        // Cleared before after() may fill it, so a notice goes to one session and is not repeated.
        carried.clear();
        if (auto closing = after(host, result, origin, carried)) {
            if (result.end != SessionEnd::Minimize) end();
            return *closing;
        }
    }
    return "";
}

bool PlayRun::go_on(RunHost& host) {
    auto coming = next(host);
    if (!coming) return false;
    log_line("[Main] Background audio goes on with '" + coming->video.title + "'");
    // The run moves before the start is tried, so after a failed start another go_on() continues
    // from the failed track.
    const std::string said = advance(host, std::move(*coming));
    return host.play_in_background(current_.video, said);
}

// Tells where step_back() would go without moving the run. Both must follow the same rules, since
// go_back() relies on this answer before it steps.
std::optional<VideoItem> PlayRun::previous() const {
    if (!played_.empty()) return played_.back().video;
    if (!current_.index) return std::nullopt;
    for (std::size_t i = at_; i > 0; --i) {
        if (cards_[i - 1].is_video()) return cards_[i - 1];
    }
    return std::nullopt;
}

bool PlayRun::go_back(RunHost& host) {
    if (!previous()) return false;
    step_back();
    return host.play_in_background(current_.video, "");
}

}  // namespace mirabel
