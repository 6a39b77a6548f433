#include "player/features/segment_skips.hpp"

#include <algorithm>

#include "base/log.hpp"

namespace mirabel {

namespace {

// How the screen names a category after "Skipped ".
const char* said_name(std::string_view category) {
    if (category == "selfpromo") return "self-promotion";
    if (category == "interaction") return "interaction reminder";
    if (category == "music_offtopic") return "off-topic music";
    if (category == "intro") return "intro";
    if (category == "outro") return "outro";
    return "sponsor";
}

std::string request_key(const std::string& id, const std::vector<std::string>& categories) {
    std::string key = id;
    for (const std::string& c : categories) key += "," + c;
    return key;
}

std::uint32_t whole_seconds_up(std::uint32_t ms) { return ms / 1000 + (ms % 1000 != 0 ? 1 : 0); }

}  // namespace

SegmentSkips::SegmentSkips(Machine& machine, std::shared_ptr<Guarded<PlayerSettings>> settings, SegmentFetch fetch)
    : machine_(machine), settings_(std::move(settings)), fetch_(std::move(fetch)) {}

SegmentSkips::~SegmentSkips() { cancel_request(); }

void SegmentSkips::cancel_request() {
    if (cancel_) cancel_->cancel();
    if (request_.valid()) request_.wait();
    request_ = {};
    cancel_.reset();
}

void SegmentSkips::on_start(const VideoItem& card, const PlayerAnswer* answer) {
    const SegmentSettings actions = settings_ ? settings_->get().segments : SegmentSettings{};
    const std::vector<std::string> asked = actions.asked();
    const std::string key = request_key(card.id, asked);
    // The same video going on (into the background, or back): as it was.
    if (card.id == video_id_ && key == key_) return;
    take_answer();
    cancel_request();
    actions_ = actions;
    video_id_ = card.id;
    key_ = key;
    undo_.reset();
    undone_.clear();
    say_.reset();
    jumped_.reset();
    // A stream on air has no segments yet.
    const bool live = answer && answer->details.is_live;
    if (asked.empty() || live || card.id.size() != 11 || segments() || !fetch_) return;
    cancel_ = std::make_unique<CancelToken>();
    request_ = std::async(std::launch::async, [fetch = fetch_, id = card.id, asked, token = cancel_.get()] {
        return fetch(id, asked, token);
    });
}

void SegmentSkips::take_answer() {
    if (!request_.valid() || request_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    auto answer = request_.get();
    cancel_.reset();
    if (!answer) {
        log_line("[Segments] None for " + video_id_ + ": " + answer.error().message);
        return;
    }
    log_line("[Segments] " + std::to_string(answer->size()) + " for " + video_id_);
    kept_.push_back(Kept{key_, std::move(*answer)});
    if (kept_.size() > kKeptVideos) kept_.pop_front();
}

const std::vector<Segment>* SegmentSkips::segments() const {
    for (const Kept& k : kept_) {
        if (k.key == key_) return &k.segments;
    }
    return nullptr;
}

std::optional<PlayerCommand> SegmentSkips::skip(std::size_t index, const NowPlaying& now) {
    const Segment& s = (*segments())[index];
    std::uint32_t target = whole_seconds_up(s.end_ms);
    if (now.length > 0) target = std::min(target, now.length);
    log_line(std::string(now.background ? "[MiniPlayer]" : "[Player]") + " Skipped " + s.category + ": " +
             std::to_string(now.position) + "s -> " + std::to_string(target) + "s");
    jumped_ = index;
    if (!now.background) {
        undo_ = Undo{index, machine_.now() + kUndoTime};
        say_ = std::string("Skipped ") + said_name(s.category) + " \u2014 Y to go back";
    }
    return PlayerCommand{PlayerCommand::Kind::SeekTo, target, ""};
}

std::optional<PlayerCommand> SegmentSkips::on_tick(const NowPlaying& now) {
    take_answer();
    if (say_) {
        // The jump is under way: the line is said once it is.
        PlayerCommand said{PlayerCommand::Kind::Say, kUndoTime.count(), std::move(*say_)};
        say_.reset();
        return said;
    }
    const std::vector<Segment>* list = segments();
    if (!list || !now.playing || now.paused || now.live || now.card.id != video_id_) return std::nullopt;
    const std::uint64_t pos_ms = std::uint64_t{now.position} * 1000;
    const auto inside = [&](const Segment& s) { return s.start_ms <= pos_ms && pos_ms + 1000 < s.end_ms; };
    if (jumped_ && !inside((*list)[*jumped_])) jumped_.reset();
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Segment& s = (*list)[i];
        if (actions_.action_for(s.category) != SegmentAction::Skip || undone_.contains(i) || jumped_ == i) continue;
        if (now.length > 0 && s.start_ms >= std::uint64_t{now.length} * 1000) continue;  // past the end
        if (inside(s)) return skip(i, now);
    }
    return std::nullopt;
}

KeyAnswer SegmentSkips::on_key(Button button, const NowPlaying& /*now*/) {
    if (button != Button::Y || !undo_ || machine_.now() >= undo_->until || !segments()) return {};
    const Segment& s = (*segments())[undo_->segment];
    undone_.insert(undo_->segment);
    undo_.reset();
    jumped_.reset();
    log_line("[Player] Back to the skipped " + s.category + " at " + std::to_string(s.start_ms / 1000) + "s");
    return {true, PlayerCommand{PlayerCommand::Kind::SeekTo, s.start_ms / 1000, ""}};
}

std::vector<BarMark> SegmentSkips::bar_marks() const {
    std::vector<BarMark> out;
    const std::vector<Segment>* list = segments();
    if (!list) return out;
    for (const Segment& s : *list) {
        if (actions_.action_for(s.category) == SegmentAction::Show)
            out.push_back({s.start_ms / 1000, whole_seconds_up(s.end_ms)});
    }
    return out;
}

std::vector<SegmentMark> SegmentSkips::marks() const {
    std::vector<SegmentMark> out;
    const std::vector<Segment>* list = segments();
    if (!list) return out;
    for (const Segment& s : *list) {
        if (actions_.action_for(s.category) == SegmentAction::Show)
            out.push_back({s.start_ms / 1000, whole_seconds_up(s.end_ms), s.category});
    }
    return out;
}

}  // namespace mirabel
