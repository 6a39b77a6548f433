#include "ui/search_screen.hpp"

#include <algorithm>
#include <array>

#include "base/utf8.hpp"
#include "ui/grid.hpp"
#include "ui/text_fit.hpp"
#include "graphics/theme.hpp"
#include "youtube/categories.hpp"

namespace mirabel {

namespace {

constexpr std::array<const char*, 4> kRows = {"1234567890", "QWERTYUIOP", "ASDFGHJKL.", "ZXCVBNM-_/"};
constexpr std::array<const char*, 3> kLastRowLabels = {"[SPACE]", "[BACKSPACE]", "[SEARCH]"};
constexpr std::array<const char*, 3> kLastRowTyped = {" ", "BACKSPACE", "SEARCH"};
constexpr std::uint32_t kSearchToastFrames = 120;

DialogBox dialog_box(std::int32_t W, std::int32_t H) { return centred_dialog(W, H, 840, 520, 60, 70); }

std::string trim(const std::string& s) {
    std::size_t a = 0, pos = 0;
    std::size_t end = 0;
    bool seen = false;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const char32_t c = utf8_next(s, pos);
        if (!is_unicode_space(c)) {
            if (!seen) a = start;
            seen = true;
            end = pos;
        }
    }
    return seen ? s.substr(a, end - a) : std::string();
}

void search(AppState& state, ScreenActions& actions, const std::string& query, const std::string& shown) {
    actions.announce("Searching '" + shown + "'...", kSearchToastFrames);
    actions.show_list(actions.fetch_videos(query));
    state.toast.clear();
    state.screen = ScreenMode::Grid;
}

void backspace(AppState& state) { utf8_pop_back(state.search_text); }

}  // namespace

std::size_t keyboard_row_length(std::size_t row) { return row == 4 ? 3 : 10; }

KeyboardKey keyboard_key(std::size_t row, std::size_t col) {
    if (row == 4) return {kLastRowLabels[col], kLastRowTyped[col]};
    const char label = kRows[row][col];
    const char typed = static_cast<char>(label >= 'A' && label <= 'Z' ? label - 'A' + 'a' : label);
    return {std::string(1, label), std::string(1, typed)};
}

void open_search(AppState& state) {
    state.screen = ScreenMode::Search;
    state.keyboard_focus = KeyboardFocus::Trending;
    state.trending_cursor = 0;
}

void handle_search_button(AppState& state, const SharedState& shared, ScreenActions& actions, Button b) {
    if (b == Button::B || b == Button::Menu) {
        state.screen = ScreenMode::Grid;
        return;
    }
    if (state.keyboard_focus == KeyboardFocus::Trending) {
        switch (b) {
            case Button::Up:
                if (state.trending_cursor > 3) state.trending_cursor -= 4;
                break;
            case Button::Down:
                if (state.trending_cursor + 4 < 8) {
                    state.trending_cursor += 4;
                } else {
                    state.keyboard_focus = KeyboardFocus::Keyboard;
                    state.keyboard_row = 0;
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
                const auto topics = trending_topics(shared.region->get());
                if (state.trending_cursor < topics.size()) {
                    search(state, actions, topics[state.trending_cursor], topics[state.trending_cursor]);
                }
                break;
            }
            default: break;
        }
        return;
    }
    switch (b) {
        case Button::Up:
            if (state.keyboard_row == 0) {
                state.keyboard_focus = KeyboardFocus::Trending;
                state.trending_cursor = 4 + std::min<std::size_t>(state.keyboard_col / 3, 3);
            } else {
                state.keyboard_row -= 1;
            }
            break;
        case Button::Down:
            if (state.keyboard_row < 4) {
                state.keyboard_row += 1;
                if (state.keyboard_row == 4 && state.keyboard_col >= 3) state.keyboard_col = 2;
            }
            break;
        case Button::Left:
            if (state.keyboard_col > 0) state.keyboard_col -= 1;
            break;
        case Button::Right:
            if (state.keyboard_col + 1 < keyboard_row_length(state.keyboard_row)) state.keyboard_col += 1;
            break;
        case Button::A: {
            const KeyboardKey key = keyboard_key(state.keyboard_row, state.keyboard_col);
            if (key.typed == "BACKSPACE") {
                backspace(state);
            } else if (key.typed == "SEARCH") {
                const std::string trimmed = trim(state.search_text);
                if (trimmed.empty()) {
                    state.screen = ScreenMode::Grid;
                } else {
                    search(state, actions, state.search_text, trimmed);
                }
            } else {
                state.search_text += key.typed;
            }
            break;
        }
        case Button::X: backspace(state); break;
        case Button::Y: state.search_text += " "; break;
        default: break;
    }
}

KeyRect keyboard_key_rect(std::int32_t W, std::int32_t H, std::size_t row, std::size_t col) {
    const DialogBox d = dialog_box(W, H);
    const std::int32_t top = d.y + 190;
    const std::int32_t k = std::clamp((d.h - 235) / 5, 28, 38);
    const std::int32_t y = top + static_cast<std::int32_t>(row) * (k + 8);
    if (row < 4) {
        const std::int32_t kw = (d.w - 136) / 10;
        const std::int32_t row_w = 10 * (kw + 8) - 8;
        const std::int32_t x0 = d.x + (d.w - row_w) / 2;
        return {x0 + static_cast<std::int32_t>(col) * (kw + 8), y, kw, k};
    }
    const std::int32_t first = 45 * (d.w - 64) / 100;
    const std::int32_t other = 25 * (d.w - 64) / 100;
    std::int32_t x = d.x + (d.w - (d.w - 64)) / 2;
    for (std::size_t i = 0; i < col; ++i) x += (i == 0 ? first : other) + 8;
    return {x, y, col == 0 ? first : other, k};
}

void draw_search_dialog(TextRenderer& text, const AppState& state, const SharedState& shared) {
    const Canvas c = text.canvas();
    const DialogBox d = dialog_box(c.width, c.height);
    draw_dialog_frame(c, d);
    text.draw_text("SEARCH YOUTUBE", d.x + 32, d.y + 36, theme::kWhite, 20);
    const std::string region = "Region: " + shared.region->get();
    text.draw_text(region, d.x + d.w - 32 - text.measure_text(region, 13), d.y + 36, theme::kSecondaryText, 13);

    fill_rounded_rect(c, d.x + 32, d.y + 48, d.w - 64, 38, 8, 0xFF2A2A2A);
    if (!state.search_text.empty()) {
        text.draw_text(state.search_text, d.x + 48, d.y + 73, theme::kWhite, 16);
    } else {
        text.draw_text("Enter keywords or select a trending topic below...", d.x + 48, d.y + 73, theme::kFaintText,
                       16);
    }
    fill_rect(c, d.x + 50 + text.measure_text(state.search_text, 16), d.y + 56, 2, 22, theme::kAccent);

    text.draw_text("HOT TRENDING TOPICS (Press [A] to search instantly):", d.x + 32, d.y + 104, 0xFFFFCC00, 12);
    const auto topics = trending_topics(shared.region->get());
    const std::int32_t cw = (d.w - 88) / 4;
    for (std::size_t i = 0; i < std::min<std::size_t>(8, topics.size()); ++i) {
        const std::int32_t cx = d.x + 32 + (cw + 8) * static_cast<std::int32_t>(i % 4);
        const std::int32_t cy = d.y + 110 + 34 * static_cast<std::int32_t>(i / 4);
        const bool lit = state.keyboard_focus == KeyboardFocus::Trending && i == state.trending_cursor;
        fill_rounded_rect(c, cx, cy, cw, 28, 6, lit ? theme::kAccent : 0xFF2A2A2A);
        if (lit) draw_rect(c, cx, cy, cw, 28, 1, theme::kWhite);
        const std::string label = fit_with_ellipsis(text, topics[i], cw - 14, 12);
        text.draw_text(label, cx + (cw - text.measure_text(label, 12)) / 2, cy + 18,
                       lit ? theme::kWhite : 0xFFCCCCCC, 12);
    }

    for (std::size_t r = 0; r < 5; ++r) {
        for (std::size_t col = 0; col < keyboard_row_length(r); ++col) {
            const KeyRect k = keyboard_key_rect(c.width, c.height, r, col);
            const bool lit =
                state.keyboard_focus == KeyboardFocus::Keyboard && r == state.keyboard_row && col == state.keyboard_col;
            fill_rounded_rect(c, k.x, k.y, k.w, k.h, 8, lit ? theme::kAccent : 0xFF2B2B2B);
            if (lit) draw_rect(c, k.x, k.y, k.w, k.h, 1, theme::kWhite);
            const std::string label = keyboard_key(r, col).label;
            text.draw_text(label, k.x + (k.w - text.measure_text(label, 14)) / 2, k.y + k.h / 2 + 5, theme::kWhite,
                           14);
        }
    }
    text.draw_text(state.keyboard_focus == KeyboardFocus::Keyboard
                       ? "[A] Type   [Y] Space   [X] Backspace   [START] Search   [UP] To Trending   [B] Cancel"
                       : "[D-PAD] Browse   [A] Instant Search   [DOWN] To Keyboard   [B] Cancel",
                   d.x + 36, d.y + d.h - 15, theme::kSecondaryText, 13);
}

}  // namespace mirabel
