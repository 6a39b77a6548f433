// The search dialog: eight trending topics, an on-screen keyboard and,
// below it, the suggestions for the text typed (or, with no text, the
// recent searches).
#pragma once

#include <string>
#include <vector>

#include "graphics/painter.hpp"
#include "input/button.hpp"
#include "ui/app_state.hpp"
#include "ui/dialog.hpp"
#include "ui/screens.hpp"
#include "youtube/suggest.hpp"

namespace mirabel {

// The key under the keyboard cursor: its label and what it types; the last
// row's keys type " ", "BACKSPACE", "SEARCH" and "SHIFT" (which turns
// capitals on or off). A letter is labelled as it types: lower case, or
// upper case while Shift is on.
struct KeyboardKey {
    std::string label;
    std::string typed;
};
KeyboardKey keyboard_key(std::size_t row, std::size_t col, bool shift = false);
std::size_t keyboard_row_length(std::size_t row);

// The rows below the keyboard: what they hold now, every recent search or
// at most six suggestions.
struct DialogEntries {
    enum class Kind : std::uint8_t { None, Suggestions, Recent };
    Kind kind = Kind::None;
    std::vector<std::string> entries;
};
DialogEntries dialog_entries(const AppState& state);

// The first of the six entries in view (two rows of three): the rows
// follow the cursor once it is among them.
std::size_t first_shown_entry(const AppState& state, std::size_t count);

// A suggestion answer arrived: shown when it is for the text in the field
// now (an answer for an older text is dropped). False when the answer was
// not usable (its error is the caller's to log).
bool take_suggestion_answer(AppState& state, const SuggestionAnswer& answer);

// Enters the dialog from the grid: focus on the first topic.
void open_search(AppState& state);
// The search dialog opened to change the query shown (Y on a search that
// found nothing): its query in the field, the keyboard's focus on BACKSPACE.
void edit_search(AppState& state);
// What the grid says of a search that found no videos.
std::string no_videos_text(Language language, const std::string& query);
// B on a search's results: the view before the search (the tab's list or
// the list opened from a card, at its card); false when no search is shown.
bool back_from_search(ScreenContext& ctx);
void handle_search_button(ScreenContext& ctx, Button b);
void draw_search_dialog(Painter& p, const AppState& state, const SharedState& shared);

// The dialog's box on a screen (the name dialog takes the same).
DialogBox search_dialog_box(std::int32_t screen_w, std::int32_t screen_h);

// The keyboard's keys, the one at `row`, `col` lit when `focused`; the
// last row's third key reads `enter_label` ("[SEARCH]" here).
void draw_keyboard(Painter& p, bool focused, std::size_t row, std::size_t col, const std::string& enter_label,
                   bool shift = false);

// Key rectangles of the keyboard on a screen, for drawing and tests.
struct KeyRect {
    std::int32_t x, y, w, h;
};
KeyRect keyboard_key_rect(std::int32_t screen_w, std::int32_t screen_h, std::size_t row, std::size_t col);
// The cell of entry `i` (two rows of three under the keyboard).
KeyRect entry_rect(std::int32_t screen_w, std::int32_t screen_h, std::size_t i);

}  // namespace mirabel
