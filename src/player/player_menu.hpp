// The player's menu, opened with Start while a video plays: Quality, Speed,
// Captions and Chapters, each a page of its own with the choice playing
// marked. Up and Down move, A opens a page or takes a choice (which closes
// the menu), B goes back a page or closes it, Start closes it. Pure: the
// session applies what a key asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/button.hpp"
#include "player/chapters.hpp"

namespace mirabel {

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
    std::vector<Chapter> chapters;    // none: no Chapters row
    std::uint32_t position = 0;       // seconds, for the chapter playing
};

struct MenuRow {
    std::string text;
    bool marked = false;  // the choice playing
    bool operator==(const MenuRow&) const = default;
};

// The Quality row's name of the picture: "720p", or "Auto (480p)" when it
// is chosen by itself ("Auto" while its height is not known).
std::string quality_row_label(std::uint32_t height, bool automatic);

// What a key asked for; every choice also closes the menu.
struct MenuAction {
    enum class Kind : std::uint8_t { None, Close, Quality, Speed, Captions, Chapter };
    Kind kind = Kind::None;
    // Quality: the height, 0 for Auto; Speed: the speed in hundredths; Captions: the
    // track's index, -1 for off; Chapter: the chapter's index.
    std::int64_t value = 0;
    bool operator==(const MenuAction&) const = default;
};

class PlayerMenu {
public:
    enum class Page : std::uint8_t { Top, Quality, Speed, Captions, Chapters };

    explicit PlayerMenu(MenuChoices choices);

    Page page() const { return page_; }
    std::string title() const;
    std::vector<MenuRow> rows() const;
    std::size_t cursor() const { return cursor_; }
    MenuAction press(Button button);

private:
    std::vector<Page> top_pages() const;
    std::vector<MenuRow> rows_of(Page page) const;
    std::size_t marked_row(Page page) const;

    MenuChoices choices_;
    Page page_ = Page::Top;
    std::size_t cursor_ = 0;
};

}  // namespace mirabel
