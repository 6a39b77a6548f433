// The hooks a player feature fills: what it does as a video starts (with
// its player answer), at each turn while it plays (with what plays), at a
// key, at the video's end, and the rows it adds to the player's menu. The
// full-screen session calls them from its loop (the rows as the menu
// opens); background audio calls the start, the turns and the end from the
// main loop. A feature is one file: a class of these hooks, registered once
// in `PlayerFeatures` where the program makes its player
// (`PlayerPlayback`). A hook not overridden does nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/button.hpp"
#include "player/answer/chapters.hpp"
#include "player/answer/player_answer.hpp"
#include "player/engine/now_playing.hpp"
#include "player/engine/player_command.hpp"
#include "player/screen/osd.hpp"
#include "player/screen/player_menu.hpp"
#include "storage/records.hpp"

namespace mirabel {

// What a feature makes of a key: nothing (the key table's command holds),
// or the key is taken, with the command it asks in place of the table's
// (none: the key does nothing).
struct KeyAnswer {
    bool taken = false;
    std::optional<PlayerCommand> command;
};

class PlayerFeature {
public:
    virtual ~PlayerFeature() = default;
    // A video starts; `answer` is null for a downloaded file.
    virtual void on_start(const VideoItem& /*card*/, const PlayerAnswer* /*answer*/) {}
    // A turn of the loop while it plays: a command to apply, if any.
    virtual std::optional<PlayerCommand> on_tick(const NowPlaying& /*now*/) { return std::nullopt; }
    // A key of the full-screen player (outside its menu).
    virtual KeyAnswer on_key(Button /*button*/, const NowPlaying& /*now*/) { return {}; }
    // The video ended (in full screen or in the background).
    virtual void on_end(const NowPlaying& /*now*/) {}
    // The video's chapters changed while it plays (the service's came in
    // place of the description's).
    virtual void on_chapters(const std::vector<Chapter>& /*chapters*/) {}
    // The rows it adds to the player's menu, asked as the menu opens on
    // what plays (none: no row).
    virtual std::vector<FeatureRow> menu_rows(const NowPlaying& /*now*/) { return {}; }
    // Spans to mark on the position bar of the video playing.
    virtual std::vector<BarMark> bar_marks() const { return {}; }
    // What the info display says of the feature beside the video's details
    // ("" nothing): the sleep timer's time left.
    virtual std::string status(const NowPlaying& /*now*/) const { return {}; }
};

// The features of the program's player, in the order their hooks are
// called (the first to take a key has it). At most kLimit, adding at most
// kMenuRows rows to the menu between them.
class PlayerFeatures {
public:
    static constexpr std::size_t kLimit = 16;
    static constexpr std::size_t kMenuRows = 8;

    // False past kLimit.
    bool add(std::unique_ptr<PlayerFeature> feature) {
        if (features_.size() >= kLimit) return false;
        features_.push_back(std::move(feature));
        return true;
    }
    void start(const VideoItem& card, const PlayerAnswer* answer) {
        for (auto& f : features_) f->on_start(card, answer);
    }
    // The first command a feature asks at this turn.
    std::optional<PlayerCommand> tick(const NowPlaying& now) {
        std::optional<PlayerCommand> asked;
        for (auto& f : features_) {
            auto command = f->on_tick(now);
            if (command && !asked) asked = std::move(command);
        }
        return asked;
    }
    KeyAnswer key(Button button, const NowPlaying& now) {
        for (auto& f : features_) {
            if (KeyAnswer answer = f->on_key(button, now); answer.taken) return answer;
        }
        return {};
    }
    void end(const NowPlaying& now) {
        for (auto& f : features_) f->on_end(now);
    }
    void chapters(const std::vector<Chapter>& chapters) {
        for (auto& f : features_) f->on_chapters(chapters);
    }
    // The features' menu rows in their order, the first kMenuRows.
    std::vector<FeatureRow> menu_rows(const NowPlaying& now) {
        std::vector<FeatureRow> rows;
        for (auto& f : features_) {
            for (auto& row : f->menu_rows(now)) {
                if (rows.size() < kMenuRows) rows.push_back(std::move(row));
            }
        }
        return rows;
    }
    // The features' words for the info display, joined.
    std::string status(const NowPlaying& now) const {
        std::string joined;
        for (const auto& f : features_) {
            const std::string said = f->status(now);
            if (said.empty()) continue;
            joined += (joined.empty() ? "" : " • ") + said;
        }
        return joined;
    }
    std::vector<BarMark> bar_marks() const {
        std::vector<BarMark> marks;
        for (const auto& f : features_) {
            const auto more = f->bar_marks();
            marks.insert(marks.end(), more.begin(), more.end());
        }
        return marks;
    }

private:
    std::vector<std::unique_ptr<PlayerFeature>> features_;
};

}  // namespace mirabel
