/*
 * Turns a fixed set of choices into pages of rows, and key presses into cursor moves, page changes
 * or an action for the caller. Rows are built afresh from the choices at each call, and press
 * reads the cursor as an index into those same rows, so the row order in rows_of and the
 * arithmetic in press must change together. Nothing here alters the choices: a taken choice is
 * only returned.
 */
#include "player/player_menu.hpp"

#include <algorithm>
#include <iterator>

#include "base/text.hpp"
#include "storage/records.hpp"

namespace mirabel {

namespace {

std::string height_text(std::uint32_t height) { return height == 0 ? "Auto" : std::to_string(height) + "p"; }

}  // namespace

std::string quality_row_label(std::uint32_t height, bool automatic) {
    if (!automatic) return height_text(height);
    return height == 0 ? "Auto" : "Auto (" + height_text(height) + ")";
}

PlayerMenu::PlayerMenu(MenuChoices choices) : choices_(std::move(choices)) {}

// This one list gives both the rows of the top page and the page that A opens from the cursor,
// which keeps the two in step when a page is left out. Speed is unconditional, so the list is
// never empty.
std::vector<PlayerMenu::Page> PlayerMenu::top_pages() const {
    std::vector<Page> pages;
    if (!choices_.heights.empty() || !choices_.only_quality.empty()) pages.push_back(Page::Quality);
    pages.push_back(Page::Speed);
    if (!choices_.tracks.empty()) pages.push_back(Page::Captions);
    if (!choices_.chapters.empty()) pages.push_back(Page::Chapters);
    return pages;
}

std::string PlayerMenu::title() const {
    switch (page_) {
        case Page::Top: return "Player";
        case Page::Quality: return "Quality";
        case Page::Speed: return "Speed";
        case Page::Captions: return "Captions";
        case Page::Chapters: return "Chapters";
    }
    return "";
}

std::vector<MenuRow> PlayerMenu::rows() const { return rows_of(page_); }

// Takes the page as an argument so that marked_row can look at a page on its own account,
// whichever one is open.
std::vector<MenuRow> PlayerMenu::rows_of(Page page) const {
    std::vector<MenuRow> rows;
    switch (page) {
        case Page::Top:
            for (const Page p : top_pages()) {
                switch (p) {
                    case Page::Quality:
                        rows.push_back({"Quality: " + (choices_.heights.empty()
                                                           ? choices_.only_quality
                                                           : quality_row_label(choices_.height, choices_.automatic))});
                        break;
                    case Page::Speed: rows.push_back({"Speed: " + speed_label(choices_.speed_percent)}); break;
                    case Page::Captions: rows.push_back({"Captions: " + choices_.captions}); break;
                    default: rows.push_back({"Chapters"}); break;
                }
            }
            break;
        case Page::Quality:
            if (choices_.heights.empty()) {
                // The single row is marked although there is nothing to choose; A on it just
                // closes the menu.
                rows.push_back({choices_.only_quality, true});
                break;
            }
            // Auto names the height it plays or would play. With 720 picked by hand and an
            // auto_height of 480, this row reads "Auto (480p)" unmarked and the 720p row below has
            // the mark.
            rows.push_back({quality_row_label(choices_.automatic ? choices_.height : choices_.auto_height, true),
                            choices_.automatic});
            // Auto takes row 0, so the height at index i stands in row i + 1.
            for (const std::uint32_t h : choices_.heights) {
                rows.push_back({height_text(h), !choices_.automatic && h == choices_.height});
            }
            break;
        case Page::Speed:
            for (const std::uint32_t s : kSpeeds) rows.push_back({speed_label(s), s == choices_.speed_percent});
            break;
        case Page::Captions:
            // Both conditions count: with no track shown but a captions text other than "Off", no
            // row is marked and the page opens with the cursor on row 0.
            rows.push_back({"Off", choices_.track < 0 && choices_.captions == "Off"});
            for (std::size_t i = 0; i < choices_.tracks.size(); ++i) {
                rows.push_back({choices_.tracks[i], static_cast<int>(i) == choices_.track});
            }
            break;
        case Page::Chapters: {
            // Without a current chapter this is empty and equals no index, so no row is marked.
            const auto playing = chapter_at(choices_.chapters, choices_.position);
            for (std::size_t i = 0; i < choices_.chapters.size(); ++i) {
                const Chapter& c = choices_.chapters[i];
                rows.push_back({minutes_seconds(c.start) + "  " + c.title, playing == i});
            }
            break;
        }
    }
    return rows;
}

// Falls back to the first row when none is marked, which is also a valid start for the cursor.
std::size_t PlayerMenu::marked_row(Page page) const {
    const auto rows = rows_of(page);
    const auto marked = std::find_if(rows.begin(), rows.end(), [](const MenuRow& r) { return r.marked; });
    return marked == rows.end() ? 0 : static_cast<std::size_t>(marked - rows.begin());
}

MenuAction PlayerMenu::press(Button button) {
    switch (button) {
        case Button::Up:
            if (cursor_ > 0) --cursor_;
            return {};
        case Button::Down:
            // Adding to the cursor, not subtracting from the size, stays right for an empty list,
            // where size - 1 would wrap. The cursor stops at either end.
            if (cursor_ + 1 < rows().size()) ++cursor_;
            return {};
        case Button::Start: return {MenuAction::Kind::Close};
        case Button::B: {
            if (page_ == Page::Top) return {MenuAction::Kind::Close};
            const auto pages = top_pages();
            // Puts the cursor back on the row of the page being left, so page_ must be read here
            // before it is reset. The choices do not change, so that page is still in the list.
            cursor_ = static_cast<std::size_t>(std::find(pages.begin(), pages.end(), page_) - pages.begin());
            page_ = Page::Top;
            return {};
        }
        case Button::A: break;
        default: return {};
    }
    switch (page_) {
        case Page::Top: {
            const auto pages = top_pages();
            if (cursor_ >= pages.size()) return {};
            page_ = pages[cursor_];
            // Opens the page on the choice that is playing, so pressing A twice takes the same
            // choice again.
            cursor_ = marked_row(page_);
            return {};
        }
        case Page::Quality:
            if (choices_.heights.empty()) return {MenuAction::Kind::Close};
            if (cursor_ == 0) return {MenuAction::Kind::Quality, 0};  // Auto
            // Undoes the shift made by the Auto row: with heights 360 and 720, cursor 2 reads
            // index 1, which is 720.
            return {MenuAction::Kind::Quality, choices_.heights.at(cursor_ - 1)};
        // The index needs no check because the page has one row for each entry of kSpeeds and the
        // cursor stays within the rows.
        case Page::Speed: return {MenuAction::Kind::Speed, kSpeeds[cursor_]};
        // Row 0 is Off and becomes -1; row 3 becomes track 2.
        case Page::Captions: return {MenuAction::Kind::Captions, static_cast<std::int64_t>(cursor_) - 1};
        case Page::Chapters: return {MenuAction::Kind::Chapter, static_cast<std::int64_t>(cursor_)};
    }
    return {};
}

}  // namespace mirabel
