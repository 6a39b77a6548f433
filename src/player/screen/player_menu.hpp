// The player's menu, opened with Start while a video plays: Quality, Speed
// and Captions, then the rows the player's features add (Chapters), each a
// page of its own with the choice playing marked. Up and Down move, A opens
// a page or takes a choice (which closes the menu), B goes back a page or
// closes it, Start closes it. Pure: the session applies what a key asked
// for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "input/button.hpp"
#include "player/engine/now_playing.hpp"
#include "player/engine/player_command.hpp"

namespace mirabel {

struct MenuRow {
    std::string text;
    bool marked = false;  // the choice playing
    bool operator==(const MenuRow&) const = default;
};

// A row a player feature adds to the menu, after the player's own: "label:
// value" (the label alone when `value` is ""). With `choices`, A opens a
// page of them titled by the label, the cursor on the marked one, and A on
// a choice calls `pick` with its index; without, A on the row calls
// `pick(0, ...)`. `pick` does the feature's own work with what plays at
// that moment and returns a command the session applies as a key's (none:
// nothing more); either way the menu closes.
struct FeatureRow {
    std::string label;
    std::string value;
    std::vector<MenuRow> choices;
    std::function<std::optional<PlayerCommand>(std::size_t choice, const NowPlaying& now)> pick;
};

// What this video offers and what plays now.
struct MenuChoices {
    std::vector<std::uint32_t> heights;  // the picture heights offered, rising; none: no Quality row
    // Without heights to choose from, the one quality the answer plays from
    // ("360p only"); its row and page then say it and offer nothing else.
    std::string only_quality;
    std::uint32_t height = 0;  // the one playing (0: not known)
    // The picture is chosen by itself: the Quality page's first row, Auto
    // (with the height that plays), is marked.
    bool automatic = false;
    std::uint32_t auto_height = 0;  // the height Auto plays (0: not known)
    std::uint32_t speed_percent = 100;
    std::vector<std::string> tracks;  // the caption tracks' names; none: no Captions row
    int track = -1;                   // the track shown (-1: none of them)
    std::string captions = "Off";     // what the Captions row says is shown
    std::vector<FeatureRow> rows;     // the features' rows, in their order
};

// The Quality row's name of the picture: "720p", or "Auto (480p)" when it
// is chosen by itself ("Auto" while its height is not known).
std::string quality_row_label(std::uint32_t height, bool automatic);

// What a key asked for; every choice also closes the menu.
struct MenuAction {
    enum class Kind : std::uint8_t { None, Close, Quality, Speed, Captions, Feature };
    Kind kind = Kind::None;
    // Quality: the height, 0 for Auto; Speed: the speed in hundredths;
    // Captions: the track's index, -1 for off; Feature: the choice's index
    // (0 for a row without choices).
    std::int64_t value = 0;
    std::size_t row = 0;  // Feature: the index of its row in MenuChoices::rows
    // Feature: what the row's pick asked, once the menu's owner called it.
    std::optional<PlayerCommand> command;
    // The same ask of the menu (whatever a pick made of it).
    bool operator==(const MenuAction& o) const { return kind == o.kind && value == o.value && row == o.row; }
};

class PlayerMenu {
public:
    // Feature: the page of a feature's row (feature_row() says which).
    enum class Page : std::uint8_t { Top, Quality, Speed, Captions, Feature };

    explicit PlayerMenu(MenuChoices choices);

    Page page() const { return page_; }
    std::string title() const;
    std::vector<MenuRow> rows() const;
    std::size_t cursor() const { return cursor_; }
    std::size_t feature_row() const { return feature_; }
    const FeatureRow& feature(std::size_t row) const { return choices_.rows.at(row); }
    MenuAction press(Button button);

private:
    // A row of the top page: the page it opens (Feature: of `feature`).
    struct Entry {
        Page page;
        std::size_t feature = 0;
    };
    std::vector<Entry> top_entries() const;
    std::vector<MenuRow> rows_of(Page page) const;
    std::size_t marked_row(Page page) const;
    MenuAction open(const Entry& entry);
    MenuAction take() const;

    MenuChoices choices_;
    Page page_ = Page::Top;
    std::size_t feature_ = 0;
    std::size_t cursor_ = 0;
};

}  // namespace mirabel
