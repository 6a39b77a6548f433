/*
 * Runs the search dialog: its buttons, the searches they start, the way back from the results, and
 * its drawing. A button first meets the keys that work everywhere, then the handler of the part in
 * focus: filters, topics, keyboard or entries, from top to bottom. Choosing a topic, an entry or
 * the SEARCH key ends in one search function, which saves the grid's view before replacing it so
 * that back_from_search can restore it. Handlers and drawing both take the entries from
 * dialog_entries, and the rectangles all come from one dialog box, so what is lit is what a button
 * acts on.
 */
#include "ui/search_screen.hpp"

#include <algorithm>
#include <array>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "graphics/theme.hpp"
#include "input/interruptible.hpp"
#include "storage/files.hpp"
#include "ui/dialog.hpp"
#include "ui/texts.hpp"
#include "youtube/categories.hpp"
#include "youtube/search_filter.hpp"

namespace mirabel {

namespace {

// Each row must hold ten characters, the length keyboard_row_length gives for rows 0 to 3.
constexpr std::array<const char*, 4> kRows = {"1234567890", "QWERTYUIOP", "ASDFGHJKL.", "ZXCVBNM-_/"};
constexpr std::array<const char*, 4> kLastRowLabels = {"[SPACE]", "[BACKSPACE]", "[SEARCH]", "[SHIFT]"};
// Matches kLastRowLabels place by place. press_key tells the special keys by these words, which no
// character key can equal because those type a single character.
constexpr std::array<const char*, 4> kLastRowTyped = {" ", "BACKSPACE", "SEARCH", "SHIFT"};
constexpr std::uint32_t kSearchToastFrames = 120;
constexpr std::size_t kEntryColumns = 3;
constexpr std::size_t kMaxEntries = 6;
constexpr std::size_t kFilterParts = 4;

// The grid's view before the first of the searches shown, for B.
void keep_view_before_search(AppState& s) {
    // A search made from another search's results keeps the view already saved, so one B leads
    // back past all of them. With a list opened over the results, or no search shown, the present
    // view is saved instead.
    if (!s.search_query.empty() && s.opened.empty() && s.before_search) return;
    s.before_search = AppState::ViewBefore{s.videos, s.selected, s.opened, s.empty_text};
}

// Runs the search and remembers it among the recent searches; a history
// that cannot be saved says so once the results are shown.
// A search that finds no videos shows an empty grid under its query that
// says so (Y edits the query); one that cannot reach the service shows the
// built-in picks and says so. B on the results brings back the view before.
// B while it runs cancels it: the dialog stays open with the text typed.
void search(ScreenContext& ctx, const std::string& query, const std::string& shown) {
    AppState& s = ctx.state;
    // Taken once, so that the request and the filter recorded with its results agree.
    const SearchFilter filter = s.search_filter;
    const std::string params = search_params(filter);
    auto asked = ctx.ask_while("Searching '" + shown + "'...", Meanwhile::Drop, [&](CancelToken* cancel) {
        return params.empty() ? ctx.services.videos.search_videos(query, cancel)
                              : ctx.services.videos.search_filtered(query, params, cancel);
    });
    // An empty `asked` is a cancelled search, and nothing has been changed yet. A false `found`
    // further down is a search that ran and failed.
    if (!asked) return;
    auto found = std::move(*asked);
    s.screen = ScreenMode::Grid;
    std::string said;
    // Must come before the lines below, which overwrite the empty text, the videos, the selection
    // and the opened list that it copies.
    keep_view_before_search(s);
    s.empty_text.clear();
    if (found && found->empty()) {
        s.empty_text = no_videos_text(s.settings.language, shown);
    } else if (!found) {
        log_line("[YouTube] Using fallback videos for '" + query + "' (region: " + s.settings.region + ")");
        said = texts::kOffline.in(s.settings.language);
    }
    // show_list also clears `opened`. Together with the query set next, that marks the grid as
    // showing search results, which back_from_search tests for.
    ctx.show_list(found ? std::move(*found) : fallback_videos(query));
    s.search_query = query;
    s.results_filter = filter;
    SearchHistoryChange remembered = ctx.services.records.remember_search(shown);
    // There is one toast, so a failed save takes the place of the offline message.
    if (!remembered.saved) said = save_failure_text(remembered.saved);
    if (!said.empty()) s.toast.set(said, kSearchToastFrames);
    s.recent_searches = std::move(remembered.searches);
}

void backspace(AppState& state) { utf8_pop_back(state.search_text); }

}  // namespace

std::string no_videos_text(Language language, const std::string& query) {
    return texts::no_videos_found(language, query);
}

// Returns false, with nothing changed, when the grid does not show a search's own results: no
// query, a list opened over them, or no saved view.
bool back_from_search(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.search_query.empty() || !s.opened.empty() || !s.before_search) return false;
    AppState::ViewBefore before = std::move(*s.before_search);
    // The saved view is used up here, and with the query cleared the next search saves a new one.
    s.before_search.reset();
    s.search_query.clear();
    s.results_filter = SearchFilter{};
    s.toast.clear();
    s.videos = std::move(before.videos);
    // Keeps the selection inside the list: place 5 in a list of 4 videos becomes 3, and an empty
    // list gives 0 instead of letting the size minus one wrap around.
    s.selected = std::min(before.selected, s.videos.empty() ? 0 : s.videos.size() - 1);
    s.opened = std::move(before.opened);
    s.empty_text = std::move(before.empty_text);
    ctx.request_page_thumbnails();
    return true;
}

void edit_search(AppState& state) {
    // Must come first, because it puts the focus on the topics and the lines below move it to the
    // keyboard. With the cursor on BACKSPACE, A at once shortens the query.
    open_search(state);
    state.search_text = state.search_query;  // a topic's search, too
    state.keyboard_focus = KeyboardFocus::Keyboard;
    state.keyboard_row = 4;
    state.keyboard_col = 1;  // BACKSPACE
}

// The drawing and the key and entry rectangles all start from this box, so a change of its size
// moves them together.
DialogBox search_dialog_box(std::int32_t W, std::int32_t H) { return centred_dialog(W, H, 840, 520, 60, 70); }

std::size_t keyboard_row_length(std::size_t row) { return row == 4 ? kLastRowLabels.size() : 10; }

// The row must be 0 to 4 and the column below keyboard_row_length of it; neither is checked. Shift
// changes letters only: without it 'Q' (81) becomes 81 - 65 + 97 = 113, 'q', while digits and
// signs stay as they are.
KeyboardKey keyboard_key(std::size_t row, std::size_t col, bool shift) {
    if (row == 4) return {kLastRowLabels[col], kLastRowTyped[col]};
    const char upper = kRows[row][col];
    const char typed = static_cast<char>(upper >= 'A' && upper <= 'Z' && !shift ? upper - 'A' + 'a' : upper);
    return {std::string(1, typed), std::string(1, typed)};
}

DialogEntries dialog_entries(const AppState& state) {
    DialogEntries shown;
    const std::vector<std::string>* from = nullptr;
    // An empty text or R1 brings the recent searches, even when suggestions are at hand.
    // Suggestions show only while the text is exactly the one they were fetched for, so typing one
    // more letter hides them until a matching answer arrives.
    if (state.search_text.empty() || state.recent_asked) {
        shown.kind = DialogEntries::Kind::Recent;
        from = &state.recent_searches;
    } else if (state.suggestions_for == state.search_text) {
        shown.kind = DialogEntries::Kind::Suggestions;
        from = &state.suggestions;
    }
    if (!from || from->empty()) return {};
    // Every recent search can be reached; suggestions are the first few.
    const std::size_t n =
        shown.kind == DialogEntries::Kind::Recent ? from->size() : std::min(kMaxEntries, from->size());
    shown.entries.assign(from->begin(), from->begin() + static_cast<std::ptrdiff_t>(n));
    return shown;
}

// Gives the first entry of the six in view, as a multiple of three so that whole rows scroll. The
// cursor's row is kept second where possible. With 14 entries and the cursor on 7 (row 2), the
// view starts at row 1, entry 3; with the cursor on 13 (row 4), the last possible first row is 3,
// so it starts at entry 9.
std::size_t first_shown_entry(const AppState& state, std::size_t count) {
    // Lists of up to six need no scrolling, and returning here also keeps the unsigned subtraction
    // below from wrapping for short lists.
    if (state.keyboard_focus != KeyboardFocus::Entries || count <= kMaxEntries) return 0;
    const std::size_t row = std::min(state.entry_cursor, count - 1) / kEntryColumns;
    const std::size_t last_first_row = (count - 1) / kEntryColumns - (kMaxEntries / kEntryColumns - 1);
    return std::min(row == 0 ? 0 : row - 1, last_first_row) * kEntryColumns;
}

// False means that the answer carries no suggestions. One for a text that has since been edited is
// dropped, yet still returns true.
bool take_suggestion_answer(AppState& state, const SuggestionAnswer& answer) {
    if (!answer.suggestions) return false;
    if (answer.text != state.search_text) return true;
    state.suggestions = *answer.suggestions;
    state.suggestions_for = answer.text;
    log_line("[Search] " + std::to_string(state.suggestions.size()) + " suggestions for '" + answer.text + "'");
    return true;
}

// Resets the focus and the R1 view but leaves the typed text and the filter, so both are there
// again on the next visit.
void open_search(AppState& state) {
    state.screen = ScreenMode::Search;
    state.keyboard_focus = KeyboardFocus::Trending;
    state.trending_cursor = 0;
    state.recent_asked = false;
}

namespace {

// The trending topics: two rows of four; Down from the lower row goes to
// the keyboard below the topic.
void handle_trending_button(ScreenContext& ctx, Button b) {
    AppState& state = ctx.state;
    switch (b) {
        case Button::Up:
            // Topics 0 to 3 are the upper row and 4 to 7 the lower: Up from 6 goes to 2, and Up
            // again to filter 2.
            if (state.trending_cursor > 3) {
                state.trending_cursor -= 4;
            } else {
                state.keyboard_focus = KeyboardFocus::Filters;
                state.filter_cursor = std::min<std::size_t>(state.trending_cursor, kFilterParts - 1);
            }
            break;
        case Button::Down:
            if (state.trending_cursor + 4 < 8) {
                state.trending_cursor += 4;
            } else {
                state.keyboard_focus = KeyboardFocus::Keyboard;
                state.keyboard_row = 0;
                // A topic is about as wide as two and a half keys, so the column is doubled: from
                // topic 7 the cursor lands on column 6 of the top row, the key "7".
                state.keyboard_col = (state.trending_cursor % 4) * 2;
            }
            break;
        case Button::Left:
            if (state.trending_cursor > 0) state.trending_cursor -= 1;
            break;
        case Button::Right:
            if (state.trending_cursor + 1 < 8) state.trending_cursor += 1;
            break;
        case Button::A: {
            const auto topics = trending_topics(ctx.shared.region->get());
            // The cursor can reach 7 whatever the region's list holds, so a place without a topic
            // does nothing.
            if (state.trending_cursor < topics.size()) {
                search(ctx, topics[state.trending_cursor], topics[state.trending_cursor]);
            }
            break;
        }
        default: break;
    }
}

// The filter row: Left/Right choose a part, A takes its next choice (after
// the last, "any" again), X clears them all; Down goes to the topics.
void handle_filters_button(AppState& state, Button b) {
    // A reference, so the steps below move the cursor kept in the state.
    std::size_t& i = state.filter_cursor;
    switch (b) {
        case Button::Left:
            if (i > 0) i -= 1;
            break;
        case Button::Right:
            if (i + 1 < kFilterParts) i += 1;
            break;
        case Button::Down:
            state.keyboard_focus = KeyboardFocus::Trending;
            state.trending_cursor = std::min<std::size_t>(i, 3);
            break;
        case Button::A: next_filter_choice(state.search_filter, i); break;
        case Button::X: state.search_filter = SearchFilter{}; break;
        default: break;
    }
}

// The SEARCH key (and Start): the text as typed, shown trimmed; an empty
// text closes the dialog.
void search_text(ScreenContext& ctx) {
    AppState& state = ctx.state;
    const std::string trimmed = trim_unicode_space(state.search_text);
    // The test uses the trimmed text, so a field of spaces alone closes the dialog as an empty one
    // does.
    if (trimmed.empty()) {
        state.screen = ScreenMode::Grid;
    } else {
        search(ctx, state.search_text, trimmed);
    }
}

// A on a key of the keyboard: type it, erase, or search.
void press_key(ScreenContext& ctx) {
    AppState& state = ctx.state;
    const KeyboardKey key = keyboard_key(state.keyboard_row, state.keyboard_col, state.shift);
    if (key.typed == "BACKSPACE") {
        backspace(state);
    } else if (key.typed == "SEARCH") {
        search_text(ctx);
    } else if (key.typed == "SHIFT") {
        state.shift = !state.shift;
    } else {
        state.search_text += key.typed;
    }
}

// Back from the entries to the last keyboard row, above the entry's column.
void focus_last_key_row(AppState& state, std::size_t column) {
    // Ends the view asked for with R1, so that the entries follow the text again.
    state.recent_asked = false;
    state.keyboard_focus = KeyboardFocus::Keyboard;
    state.keyboard_row = 4;
    state.keyboard_col = std::min<std::size_t>(column, keyboard_row_length(4) - 1);
}

// The entries below the keyboard: A searches one, Y copies it into the
// text for editing, X removes a recent search.
void handle_entries_button(ScreenContext& ctx, Button b) {
    AppState& state = ctx.state;
    const DialogEntries shown = dialog_entries(state);
    const std::size_t n = shown.entries.size();
    // The list can be empty while it still has the focus. The focus then goes back to the
    // keyboard, and n - 1 below cannot wrap.
    if (n == 0) {
        focus_last_key_row(state, 0);
        return;
    }
    std::size_t& i = state.entry_cursor;
    // The list may have shrunk since the last button, as when X removes its last entry; the
    // corrected place is written back to the state.
    i = std::min(i, n - 1);
    switch (b) {
        case Button::Up:
            if (i >= kEntryColumns) {
                i -= kEntryColumns;
            } else {
                focus_last_key_row(state, i);
            }
            break;
        case Button::Down:
            // Down needs an entry right below: with five entries it goes from 1 to 4, but from 2
            // it stays.
            if (i + kEntryColumns < n) i += kEntryColumns;
            break;
        case Button::Left:
            if (i > 0) i -= 1;
            break;
        case Button::Right:
            if (i + 1 < n) i += 1;
            break;
        case Button::A:
            // The chosen entry stays in the field for the next visit.
            state.search_text = shown.entries[i];
            search(ctx, state.search_text, state.search_text);
            break;
        case Button::Y:
            state.search_text = shown.entries[i];
            // The new text may change or hide the entries, so the focus moves to keys that are
            // always there.
            focus_last_key_row(state, i % kEntryColumns);
            break;
        case Button::X:
            if (shown.kind == DialogEntries::Kind::Recent) {
                SearchHistoryChange left = ctx.services.records.forget_search(shown.entries[i]);
                if (!left.saved) state.toast.set(save_failure_text(left.saved), 90);
                // The list handed back is shown even when the save failed, after the toast has
                // said so.
                state.recent_searches = std::move(left.searches);
                // Asked again, since the removal may have emptied the list the focus stands on.
                if (dialog_entries(state).entries.empty()) focus_last_key_row(state, i % kEntryColumns);
            }
            break;
        default: break;
    }
}

// R1, from anywhere in the dialog: the recent searches below the keyboard
// (whatever the text), the focus on the newest.
void show_recent_searches(AppState& state) {
    // With nothing to show, the focus stays where it is instead of going to an empty list.
    if (state.recent_searches.empty()) return;
    state.recent_asked = true;
    state.keyboard_focus = KeyboardFocus::Entries;
    state.entry_cursor = 0;
}

// Select while the recent searches show asks once; Select again while the
// question shows clears them all.
constexpr const char* kClearSearchesText = "Press SELECT again to clear recent searches";

void clear_recent_searches(ScreenContext& ctx) {
    AppState& state = ctx.state;
    // Select does nothing while suggestions are shown, so it cannot clear a list the user does not
    // see.
    if (dialog_entries(state).kind != DialogEntries::Kind::Recent || state.recent_searches.empty()) return;
    // The toast itself is the pending question, with no flag beside it. Once it has faded, or
    // another message has replaced it, Select asks again instead of clearing.
    if (!state.toast.visible() || state.toast.text != kClearSearchesText) {
        state.toast.set(kClearSearchesText, kSearchToastFrames);
        return;
    }
    SearchHistoryChange left = ctx.services.records.clear_searches();
    state.toast.set(left.saved ? "Recent searches cleared" : save_failure_text(left.saved), 90);
    state.recent_searches = std::move(left.searches);
    // The focus leaves only if the list is really empty; if searches are still handed back, it
    // stays on them.
    if (state.keyboard_focus == KeyboardFocus::Entries && state.recent_searches.empty()) focus_last_key_row(state, 0);
}

// The keyboard: Up from its top row goes to the topic above.
void handle_keyboard_button(ScreenContext& ctx, Button b) {
    AppState& state = ctx.state;
    switch (b) {
        case Button::Up:
            if (state.keyboard_row == 0) {
                state.keyboard_focus = KeyboardFocus::Trending;
                // Spreads ten keys over the four topics of the lower row: column 4 goes to topic
                // 5, and column 9 to topic 7.
                state.trending_cursor = 4 + std::min<std::size_t>(state.keyboard_col / 3, 3);
            } else {
                // The column is kept: from SHIFT, the last key of the bottom row, Up goes to
                // column 3 of the row above, the "V".
                state.keyboard_row -= 1;
            }
            break;
        case Button::Down:
            if (state.keyboard_row < 4) {
                state.keyboard_row += 1;
                // The last row has only four keys, so columns 3 to 9 all land on SEARCH. Without
                // this the column could point past the row's end, which keyboard_key does not
                // check.
                if (state.keyboard_row == 4 && state.keyboard_col >= 3) state.keyboard_col = 2;
            } else if (const std::size_t n = dialog_entries(state).entries.size(); n > 0) {
                state.keyboard_focus = KeyboardFocus::Entries;
                // With fewer entries than the column asks for, the last one is taken: Down from
                // SEARCH with a single entry lands on entry 0.
                state.entry_cursor = std::min(state.keyboard_col, n - 1);
            }
            break;
        case Button::Left:
            if (state.keyboard_col > 0) state.keyboard_col -= 1;
            break;
        case Button::Right:
            if (state.keyboard_col + 1 < keyboard_row_length(state.keyboard_row)) state.keyboard_col += 1;
            break;
        case Button::A: press_key(ctx); break;
        case Button::X: backspace(state); break;
        case Button::Y: state.search_text += " "; break;
        default: break;
    }
}

}  // namespace

// The keys that mean the same everywhere are taken first, so the handlers of the four parts do not
// see them. Closing with B or Menu leaves the typed text in the state.
void handle_search_button(ScreenContext& ctx, Button b) {
    if (b == Button::B || b == Button::Menu) {
        ctx.state.screen = ScreenMode::Grid;
    } else if (b == Button::Select) {
        clear_recent_searches(ctx);
    } else if (b == Button::Start) {
        search_text(ctx);
    } else if (b == Button::R1) {
        show_recent_searches(ctx.state);
    } else if (ctx.state.keyboard_focus == KeyboardFocus::Trending) {
        handle_trending_button(ctx, b);
    } else if (ctx.state.keyboard_focus == KeyboardFocus::Keyboard) {
        handle_keyboard_button(ctx, b);
    } else if (ctx.state.keyboard_focus == KeyboardFocus::Filters) {
        handle_filters_button(ctx.state, b);
    } else {
        handle_entries_button(ctx, b);
    }
}

KeyRect keyboard_key_rect(std::int32_t W, std::int32_t H, std::size_t row, std::size_t col) {
    const DialogBox d = search_dialog_box(W, H);
    const std::int32_t top = d.y + 190;
    // The key height is a fifth of what the box leaves, held between 28 and 38: a box 520 high
    // gives 285 / 5 = 57, cut to 38, so the rows are 46 apart.
    const std::int32_t k = std::clamp((d.h - 235) / 5, 28, 38);
    const std::int32_t y = top + static_cast<std::int32_t>(row) * (k + 8);
    if (row < 4) {
        // The 136 is a margin of 32 on each side and nine gaps of 8. In a box 840 wide a key is 70
        // wide and the row 772, so it starts 34 from the box's edge; centring takes up what the
        // division dropped.
        const std::int32_t kw = (d.w - 136) / 10;
        const std::int32_t row_w = 10 * (kw + 8) - 8;
        const std::int32_t x0 = d.x + (d.w - row_w) / 2;
        return {x0 + static_cast<std::int32_t>(col) * (kw + 8), y, kw, k};
    }
    // [SPACE] wide, the other three sharing what is left of the row.
    const std::int32_t first = 35 * (d.w - 64) / 100;
    // In a box 840 wide the row has 776: [SPACE] takes 271, and the others (776 - 271 - 24) / 3 =
    // 160 each.
    const std::int32_t other = (d.w - 64 - first - 3 * 8) / 3;
    std::int32_t x = d.x + (d.w - (d.w - 64)) / 2;
    // Adds up the keys to the left with their gaps. In that same box, column 2 starts at 32 + 279
    // + 168 = 479 from the box's edge.
    for (std::size_t i = 0; i < col; ++i) x += (i == 0 ? first : other) + 8;
    return {x, y, col == 0 ? first : other, k};
}

// `i` is a place on screen, not in the list: a scrolled list must subtract its first shown entry.
// The rows hang below the last keyboard row, so they move with the key height.
KeyRect entry_rect(std::int32_t W, std::int32_t H, std::size_t i) {
    const DialogBox d = search_dialog_box(W, H);
    const KeyRect last_row = keyboard_key_rect(W, H, 4, 0);
    const std::int32_t w =
        (d.w - 64 - 8 * static_cast<std::int32_t>(kEntryColumns - 1)) / static_cast<std::int32_t>(kEntryColumns);
    const auto col = static_cast<std::int32_t>(i % kEntryColumns);
    const auto row = static_cast<std::int32_t>(i / kEntryColumns);
    return {d.x + 32 + col * (w + 8), last_row.y + last_row.h + 24 + row * 28, w, 24};
}

namespace {

void draw_entries(Painter& p, const AppState& state) {
    const DialogEntries shown = dialog_entries(state);
    if (shown.entries.empty()) return;
    const Canvas c = p.canvas();
    const Theme::Dialog& t = kTheme.dialog;
    const KeyRect first = entry_rect(c.width, c.height, 0);
    const std::size_t n = shown.entries.size();
    // The same window serves the caption and the loop. With 14 entries and the cursor on 7 it is 3
    // up to 9, and the caption reads "(4-9 of 14)".
    const std::size_t from = first_shown_entry(state, n);
    const std::size_t to = std::min(n, from + kMaxEntries);
    std::string caption = shown.kind == DialogEntries::Kind::Recent ? "RECENT SEARCHES" : "SUGGESTIONS";
    if (n > kMaxEntries) {
        caption += " (" + std::to_string(from + 1) + "-" + std::to_string(to) + " of " + std::to_string(n) + ")";
    }
    p.text(caption + ":", first.x, first.y - 6, kTheme.key_yellow, t.caption_size);
    for (std::size_t i = from; i < to; ++i) {
        const KeyRect r = entry_rect(c.width, c.height, i - from);
        // Clamped as handle_entries_button does it, because the state is read-only here and the
        // cursor may still stand past the end.
        const bool lit = state.keyboard_focus == KeyboardFocus::Entries &&
                         i == std::min(state.entry_cursor, shown.entries.size() - 1);
        fill_rounded_rect(c, r.x, r.y, r.w, r.h, t.topic_radius, lit ? kTheme.accent : t.field);
        if (lit) draw_rect(c, r.x, r.y, r.w, r.h, 1, kTheme.text);
        p.text_in(Rect{r.x, r.y, r.w, r.h}, p.fit(shown.entries[i], r.w - 14, t.caption_size), Align::Centre, r.y + 16,
                  lit ? kTheme.text : kTheme.text_pale, t.caption_size);
    }
}

// The four filters between the dialog's title and its region, each its
// choice; a part set otherwise than "any" in the accent's colour.
void draw_filter_row(Painter& p, const AppState& state, std::int32_t left, std::int32_t right, std::int32_t y) {
    const Canvas c = p.canvas();
    const Theme::Dialog& t = kTheme.dialog;
    const std::int32_t gap = 6;
    const std::int32_t w =
        (right - left - gap * static_cast<std::int32_t>(kFilterParts - 1)) / static_cast<std::int32_t>(kFilterParts);
    // In a narrow dialog the title and the region may leave no room, or even a negative width; the
    // row is then left out.
    if (w < 24) return;
    for (std::size_t i = 0; i < kFilterParts; ++i) {
        const std::int32_t x = left + static_cast<std::int32_t>(i) * (w + gap);
        const bool lit = state.keyboard_focus == KeyboardFocus::Filters && i == state.filter_cursor;
        const FilterChoice choice = filter_choice(state.search_filter, i);
        fill_rounded_rect(c, x, y, w, 26, t.topic_radius, lit ? kTheme.accent : t.field);
        if (lit) draw_rect(c, x, y, w, 26, 1, kTheme.text);
        // The focus wins over a set filter, whose yellow shows again once the cursor has moved on.
        const Color colour = lit ? kTheme.text : choice.index != 0 ? kTheme.key_yellow : kTheme.text_pale;
        p.text_in(Rect{x, y, w, 26}, p.fit(choice.name, w - 10, t.caption_size), Align::Centre, y + 17, colour,
                  t.caption_size);
    }
}

const char* help_line(const AppState& state) {
    // Has no default case, so that a compiler can warn when a new focus is added without a line
    // here. The topics' line stands after the switch, which gives every path a return.
    switch (state.keyboard_focus) {
        case KeyboardFocus::Keyboard:
            return "[A] Type   [Y] Space   [X] Backspace   [START] Search   [UP] To Trending   [R1] Recent   [B] "
                   "Cancel";
        case KeyboardFocus::Entries:
            return dialog_entries(state).kind == DialogEntries::Kind::Recent
                       ? "[A] Search   [Y] Edit   [X] Remove   [SELECT] Clear all   [UP] Keyboard   [B] Cancel"
                       : "[A] Search   [Y] Edit   [UP] To Keyboard   [B] Cancel";
        case KeyboardFocus::Filters:
            return "[LEFT/RIGHT] Choose   [A] Change   [X] Clear filters   [DOWN] To Topics   [B] Cancel";
        case KeyboardFocus::Trending: break;
    }
    return "[D-PAD] Browse   [A] Instant Search   [UP] Filters   [DOWN] To Keyboard   [R1] Recent   [B] Cancel";
}

}  // namespace

// Paints from back to front, the frame first, since each later part is drawn over it. It reads the
// state only, so the cursors must already fit, or be clamped by the part drawn.
void draw_search_dialog(Painter& p, const AppState& state, const SharedState& shared) {
    const Canvas c = p.canvas();
    const Theme::Dialog& t = kTheme.dialog;
    const DialogBox d = search_dialog_box(c.width, c.height);
    draw_dialog_frame(c, d);
    p.text("SEARCH YOUTUBE", d.x + 32, d.y + 36, kTheme.text, t.title_size);
    const std::string region = "Region: " + shared.region->get();
    p.text_in(Rect{d.x, d.y, d.w - 32, d.h}, region, Align::Right, d.y + 36, kTheme.text_secondary, t.subtitle_size);
    // The filters get the width that the title and the region leave, both measured, so a longer
    // region name makes them narrower.
    draw_filter_row(p, state, d.x + 48 + p.measure("SEARCH YOUTUBE", t.title_size),
                    d.x + d.w - 48 - p.measure(region, t.subtitle_size), d.y + 15);

    fill_rounded_rect(c, d.x + 32, d.y + 48, d.w - 64, 38, t.field_radius, t.field);
    if (!state.search_text.empty()) {
        p.text(state.search_text, d.x + 48, d.y + 73, kTheme.text, t.field_size);
    } else {
        p.text("Enter keywords or select a trending topic below...", d.x + 48, d.y + 73, kTheme.text_faint,
               t.field_size);
    }
    fill_rect(c, d.x + 50 + p.measure(state.search_text, t.field_size), d.y + 56, 2, 22, kTheme.accent);

    p.text("HOT TRENDING TOPICS (Press [A] to search instantly):", d.x + 32, d.y + 104, kTheme.key_yellow,
           t.caption_size);
    const auto topics = trending_topics(shared.region->get());
    // The 88 is both margins of 32 and three gaps of 8: a box 840 wide gives topics 188 wide.
    const std::int32_t cw = (d.w - 88) / 4;
    for (std::size_t i = 0; i < std::min<std::size_t>(8, topics.size()); ++i) {
        const std::int32_t cx = d.x + 32 + (cw + 8) * static_cast<std::int32_t>(i % 4);
        const std::int32_t cy = d.y + 110 + 34 * static_cast<std::int32_t>(i / 4);
        const bool lit = state.keyboard_focus == KeyboardFocus::Trending && i == state.trending_cursor;
        fill_rounded_rect(c, cx, cy, cw, 28, t.topic_radius, lit ? kTheme.accent : t.field);
        if (lit) draw_rect(c, cx, cy, cw, 28, 1, kTheme.text);
        p.text_in(Rect{cx, cy, cw, 28}, p.fit(topics[i], cw - 14, t.caption_size), Align::Centre, cy + 18,
                  lit ? kTheme.text : kTheme.text_pale, t.caption_size);
    }

    draw_keyboard(p, state.keyboard_focus == KeyboardFocus::Keyboard, state.keyboard_row, state.keyboard_col,
                  keyboard_key(4, 2).label, state.shift);
    draw_entries(p, state);
    p.text(help_line(state), d.x + 36, d.y + d.h - 15, kTheme.text_secondary, t.footer_size);
}

// Takes the focus, cursor, shift and label of the key in row 4, column 2 as arguments instead of
// the state, so another dialog can show the same keyboard with its own word there. With `focused`
// false no key is lit.
void draw_keyboard(Painter& p, bool focused, std::size_t row, std::size_t col, const std::string& enter_label,
                   bool shift) {
    const Canvas c = p.canvas();
    const Theme::Dialog& t = kTheme.dialog;
    for (std::size_t r = 0; r < 5; ++r) {
        for (std::size_t k_col = 0; k_col < keyboard_row_length(r); ++k_col) {
            const KeyRect k = keyboard_key_rect(c.width, c.height, r, k_col);
            const bool lit = focused && r == row && k_col == col;
            fill_rounded_rect(c, k.x, k.y, k.w, k.h, t.key_radius, lit ? kTheme.accent : t.key);
            if (lit) draw_rect(c, k.x, k.y, k.w, k.h, 1, kTheme.text);
            // Shift on: its key says so in the accent's colour (or framed
            // in gold under the cursor).
            const bool shift_key = r == 4 && k_col == 3;
            // Drawn after the cursor's thin frame, so that it covers it. Gold is needed under the
            // cursor because the key is then filled with the accent's colour, where a frame in
            // that colour would vanish.
            if (shift_key && shift) draw_rect(c, k.x, k.y, k.w, k.h, 2, lit ? kTheme.key_gold : kTheme.accent);
            const std::string label = r == 4 && k_col == 2 ? enter_label : keyboard_key(r, k_col, shift).label;
            p.text_in(Rect{k.x, k.y, k.w, k.h}, label, Align::Centre, k.y + k.h / 2 + 5, kTheme.text, t.key_size);
        }
    }
}

}  // namespace mirabel
