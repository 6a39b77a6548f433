/*
 * Keeps the state of the player's menu as a page, a cursor and, for a feature's page, the index of
 * its row, and turns each button into a move or an action to return. `press` handles the keys: on
 * the top page A goes to `open`, on the other pages to `take`, which reads the choice from the
 * cursor. Rows are built anew from `choices_` at each call, so the order in which `rows_of` lists
 * them is also what the cursor's arithmetic in `take` relies on. Nothing here changes `choices_`
 * after construction; applying an action is left to the caller.
 */
#include "player/screen/player_menu.hpp"

#include <algorithm>
#include <iterator>

#include "base/text.hpp"
#include "storage/records.hpp"

namespace mirabel {

namespace {

std::string height_text(std::uint32_t height) { return height == 0 ? "Auto" : std::to_string(height) + "p"; }

std::string feature_text(const FeatureRow& row) { return row.value.empty() ? row.label : row.label + ": " + row.value; }

}  // namespace

// A height of 0 reads "Auto" in both cases, so the text alone does not tell whether the picture is
// chosen by itself.
std::string quality_row_label(std::uint32_t height, bool automatic) {
    if (!automatic) return height_text(height);
    return height == 0 ? "Auto" : "Auto (" + height_text(height) + ")";
}

PlayerMenu::PlayerMenu(MenuChoices choices) : choices_(std::move(choices)) {}

// The index of an entry here is also its row on the top page: `rows_of` makes one row per entry,
// and `press` uses the cursor as an index into this list and a found index as the cursor. Quality
// and Captions can be absent, so a row's number is not fixed: without qualities, Speed is row 0.
std::vector<PlayerMenu::Entry> PlayerMenu::top_entries() const {
    std::vector<Entry> entries;
    if (!choices_.heights.empty() || !choices_.only_quality.empty()) entries.push_back({Page::Quality});
    entries.push_back({Page::Speed});
    if (!choices_.tracks.empty()) entries.push_back({Page::Captions});
    for (std::size_t i = 0; i < choices_.rows.size(); ++i) entries.push_back({Page::Feature, i});
    return entries;
}

std::string PlayerMenu::title() const {
    switch (page_) {
        case Page::Top: return "Player";
        case Page::Quality: return "Quality";
        case Page::Speed: return "Speed";
        case Page::Captions: return "Captions";
        case Page::Feature: return choices_.rows.at(feature_).label;
    }
    return "";
}

std::vector<MenuRow> PlayerMenu::rows() const { return rows_of(page_); }

std::vector<MenuRow> PlayerMenu::rows_of(Page page) const {
    std::vector<MenuRow> rows;
    switch (page) {
        case Page::Top:
            for (const Entry& e : top_entries()) {
                switch (e.page) {
                    case Page::Quality:
                        rows.push_back({"Quality: " + (choices_.heights.empty()
                                                           ? choices_.only_quality
                                                           : quality_row_label(choices_.height, choices_.automatic))});
                        break;
                    case Page::Speed: rows.push_back({"Speed: " + speed_label(choices_.speed_percent)}); break;
                    case Page::Captions: rows.push_back({"Captions: " + choices_.captions}); break;
                    default: rows.push_back({feature_text(choices_.rows.at(e.feature))}); break;
                }
            }
            break;
        case Page::Quality:
            if (choices_.heights.empty()) {
                rows.push_back({choices_.only_quality, true});
                break;
            }
            // Auto names the height that plays while it is on, otherwise the height it would play.
            rows.push_back({quality_row_label(choices_.automatic ? choices_.height : choices_.auto_height, true),
                            choices_.automatic});
            for (const std::uint32_t h : choices_.heights) {
                // While Auto is on no height is marked, even the one playing, so the page has a
                // single mark and `marked_row` stops at Auto.
                rows.push_back({height_text(h), !choices_.automatic && h == choices_.height});
            }
            break;
        case Page::Speed:
            for (const std::uint32_t s : kSpeeds) rows.push_back({speed_label(s), s == choices_.speed_percent});
            break;
        case Page::Captions:
            // Off needs both conditions: with no track shown but another text in `captions`, no
            // row is marked and the cursor starts at row 0.
            rows.push_back({"Off", choices_.track < 0 && choices_.captions == "Off"});
            for (std::size_t i = 0; i < choices_.tracks.size(); ++i) {
                rows.push_back({choices_.tracks[i], static_cast<int>(i) == choices_.track});
            }
            break;
        case Page::Feature: rows = choices_.rows.at(feature_).choices; break;
    }
    return rows;
}

// The first marked row, or 0 when none is marked or the page is empty. For a feature's page the
// rows come from `feature_`, which must be set before the call.
std::size_t PlayerMenu::marked_row(Page page) const {
    const auto rows = rows_of(page);
    const auto marked = std::find_if(rows.begin(), rows.end(), [](const MenuRow& r) { return r.marked; });
    return marked == rows.end() ? 0 : static_cast<std::size_t>(marked - rows.begin());
}

// A on a row of the top page: its page opens, or a feature's row without
// choices is taken at once.
MenuAction PlayerMenu::open(const Entry& entry) {
    // The page and the cursor stay as they are here; only the returned action tells that the row
    // was taken.
    if (entry.page == Page::Feature && choices_.rows.at(entry.feature).choices.empty()) {
        return {MenuAction::Kind::Feature, 0, entry.feature};
    }
    page_ = entry.page;
    feature_ = entry.feature;
    // Comes after `feature_` is set, since the rows searched for the mark depend on it.
    cursor_ = marked_row(page_);
    return {};
}

// A on a choice of the page open.
MenuAction PlayerMenu::take() const {
    switch (page_) {
        case Page::Top: return {};
        case Page::Quality:
            if (choices_.heights.empty()) return {MenuAction::Kind::Close};
            // Row 0 is Auto, so the heights are shifted by one: with heights 360, 480 and 720,
            // cursor 2 gives index 1, which is 480.
            if (cursor_ == 0) return {MenuAction::Kind::Quality, 0};  // Auto
            return {MenuAction::Kind::Quality, choices_.heights.at(cursor_ - 1)};
        // The index is not checked: it holds because the page has one row per entry of `kSpeeds`
        // and `press` keeps the cursor below the number of rows.
        case Page::Speed: return {MenuAction::Kind::Speed, kSpeeds[cursor_]};
        // Off at row 0 becomes -1, and row 1 becomes track 0.
        case Page::Captions: return {MenuAction::Kind::Captions, static_cast<std::int64_t>(cursor_) - 1};
        case Page::Feature: return {MenuAction::Kind::Feature, static_cast<std::int64_t>(cursor_), feature_};
    }
    return {};
}

MenuAction PlayerMenu::press(Button button) {
    switch (button) {
        case Button::Up:
            if (cursor_ > 0) --cursor_;
            return {};
        case Button::Down:
            // Written as `cursor_ + 1 <` rather than with `size() - 1`, which would wrap around on
            // a page without rows.
            if (cursor_ + 1 < rows().size()) ++cursor_;
            return {};
        case Button::Start: return {MenuAction::Kind::Close};
        case Button::B: {
            if (page_ == Page::Top) return {MenuAction::Kind::Close};
            const auto entries = top_entries();
            // Finds the top row that opened this page, so that B puts the cursor back on it. All
            // features share one `Page` value, so their index must match as well.
            const auto at = std::find_if(entries.begin(), entries.end(), [this](const Entry& e) {
                return e.page == page_ && (page_ != Page::Feature || e.feature == feature_);
            });
            cursor_ = static_cast<std::size_t>(at - entries.begin());
            page_ = Page::Top;
            return {};
        }
        case Button::A: break;
        default: return {};
    }
    if (page_ != Page::Top) return take();
    const auto entries = top_entries();
    return cursor_ < entries.size() ? open(entries[cursor_]) : MenuAction{};
}

}  // namespace mirabel
