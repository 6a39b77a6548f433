#include "ui/search_screen.hpp"

#include <algorithm>
#include <array>

#include "base/utf8.hpp"
#include "graphics/theme.hpp"
#include "ui/dialog.hpp"
#include "youtube/categories.hpp"

namespace mirabel {

namespace {

constexpr std::array<const char*, 4> kRows = {"1234567890", "QWERTYUIOP", "ASDFGHJKL.", "ZXCVBNM-_/"};
constexpr std::array<const char*, 3> kLastRowLabels = {"[SPACE]", "[BACKSPACE]", "[SEARCH]"};
constexpr std::array<const char*, 3> kLastRowTyped = {" ", "BACKSPACE", "SEARCH"};
constexpr std::uint32_t kSearchToastFrames = 120;

DialogBox search_dialog_box(std::int32_t W, std::int32_t H) { return centred_dialog(W, H, 840, 520, 60, 70); }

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

void search(ScreenContext& ctx, const std::string& query, const std::string& shown) {
    ctx.announce("Searching '" + shown + "'...", kSearchToastFrames);
    ctx.show_list(ctx.services.videos.fetch_videos(query));
    ctx.state.toast.clear();
    ctx.state.screen = ScreenMode::Grid;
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

namespace {

// The trending topics: two rows of four; Down from the lower row goes to
// the keyboard below the topic.
void handle_trending_button(ScreenContext& ctx, Button b) {
    AppState& state = ctx.state;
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
            const auto topics = trending_topics(ctx.shared.region->get());
            if (state.trending_cursor < topics.size()) {
                search(ctx, topics[state.trending_cursor], topics[state.trending_cursor]);
            }
            break;
        }
        default: break;
    }
}

// A on a key of the keyboard: type it, erase, or search.
void press_key(ScreenContext& ctx) {
    AppState& state = ctx.state;
    const KeyboardKey key = keyboard_key(state.keyboard_row, state.keyboard_col);
    if (key.typed == "BACKSPACE") {
        backspace(state);
    } else if (key.typed == "SEARCH") {
        const std::string trimmed = trim(state.search_text);
        if (trimmed.empty()) {
            state.screen = ScreenMode::Grid;
        } else {
            search(ctx, state.search_text, trimmed);
        }
    } else {
        state.search_text += key.typed;
    }
}

// The keyboard: Up from its top row goes to the topic above.
void handle_keyboard_button(ScreenContext& ctx, Button b) {
    AppState& state = ctx.state;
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
        case Button::A: press_key(ctx); break;
        case Button::X: backspace(state); break;
        case Button::Y: state.search_text += " "; break;
        default: break;
    }
}

}  // namespace

void handle_search_button(ScreenContext& ctx, Button b) {
    if (b == Button::B || b == Button::Menu) {
        ctx.state.screen = ScreenMode::Grid;
    } else if (ctx.state.keyboard_focus == KeyboardFocus::Trending) {
        handle_trending_button(ctx, b);
    } else {
        handle_keyboard_button(ctx, b);
    }
}

KeyRect keyboard_key_rect(std::int32_t W, std::int32_t H, std::size_t row, std::size_t col) {
    const DialogBox d = search_dialog_box(W, H);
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

void draw_search_dialog(Painter& p, const AppState& state, const SharedState& shared) {
    const Canvas c = p.canvas();
    const Theme::Dialog& t = kTheme.dialog;
    const DialogBox d = search_dialog_box(c.width, c.height);
    draw_dialog_frame(c, d);
    p.text("SEARCH YOUTUBE", d.x + 32, d.y + 36, kTheme.text, t.title_size);
    p.text_in(Rect{d.x, d.y, d.w - 32, d.h}, "Region: " + shared.region->get(), Align::Right, d.y + 36,
              kTheme.text_secondary, t.subtitle_size);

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

    for (std::size_t r = 0; r < 5; ++r) {
        for (std::size_t col = 0; col < keyboard_row_length(r); ++col) {
            const KeyRect k = keyboard_key_rect(c.width, c.height, r, col);
            const bool lit =
                state.keyboard_focus == KeyboardFocus::Keyboard && r == state.keyboard_row && col == state.keyboard_col;
            fill_rounded_rect(c, k.x, k.y, k.w, k.h, t.key_radius, lit ? kTheme.accent : t.key);
            if (lit) draw_rect(c, k.x, k.y, k.w, k.h, 1, kTheme.text);
            p.text_in(Rect{k.x, k.y, k.w, k.h}, keyboard_key(r, col).label, Align::Centre, k.y + k.h / 2 + 5,
                      kTheme.text, t.key_size);
        }
    }
    p.text(state.keyboard_focus == KeyboardFocus::Keyboard
               ? "[A] Type   [Y] Space   [X] Backspace   [START] Search   [UP] To Trending   [B] Cancel"
               : "[D-PAD] Browse   [A] Instant Search   [DOWN] To Keyboard   [B] Cancel",
           d.x + 36, d.y + d.h - 15, kTheme.text_secondary, t.footer_size);
}

}  // namespace mirabel
