/*
 * Runs a small menu whose cursor, sleep choice and sleep label live in AppState. A button moves
 * the cursor or acts on its row; the timer row changes the playback service's timer and copies the
 * result into the state. Drawing reads that state and asks no service, so the copy has to be
 * renewed whenever the timer's choice changes here.
 */
#include "ui/listen_menu.hpp"

#include "graphics/theme.hpp"
#include "ui/dialog.hpp"
#include "ui/screen_off.hpp"

namespace mirabel {

namespace {

constexpr std::int32_t kListenRowStep = 44;
// Sets the wrap of the cursor, the dialog's height and the rows drawn. A further row also needs
// its own case in listen_row_label and choose_listen_row, which take any row but 0 for the sleep
// timer.
constexpr std::size_t kListenRows = 2;  // Screen off, Sleep timer

std::string listen_row_label(const AppState& state, std::size_t row) {
    if (row == 0) return "Screen off";
    return std::string("Sleep timer: ") + sleep_choice_label(state.sleep_choice) +
           (state.sleep_label.empty() || state.sleep_choice == SleepChoice::Off ? "" : " (" + state.sleep_label + ")");
}

void choose_listen_row(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.listen_cursor == 0) return turn_screen_off(ctx);
    SleepTimer* timer = ctx.services.playback.sleep_timer();
    if (!timer) return s.toast.set("No sleep timer here", 90);
    // The next choice is counted from the timer's own choice, not from the copy in the state. The
    // label is asked for after this call, so that it belongs to the new choice.
    const std::string said = timer->choose(next_sleep_choice(timer->choice()), ctx.services.playback.playing_now());
    s.sleep_choice = timer->choice();
    s.sleep_label = timer->label(ctx.services.playback.playing_now());
    s.toast.set(said, 90);
}

}  // namespace

void open_listen_menu(AppState& state) {
    state.screen = ScreenMode::ListenMenu;
    state.listen_cursor = 0;
}

void handle_listen_menu_button(ScreenContext& ctx, Button b) {
    AppState& s = ctx.state;
    switch (b) {
        // The cursor is unsigned, so 0 is handled apart instead of being decremented: Up from 0
        // goes to 1, and Down from 1 gives (1 + 1) % 2 = 0.
        case Button::Up: s.listen_cursor = s.listen_cursor == 0 ? kListenRows - 1 : s.listen_cursor - 1; break;
        case Button::Down: s.listen_cursor = (s.listen_cursor + 1) % kListenRows; break;
        case Button::A: choose_listen_row(ctx); break;
        case Button::B:
        case Button::Start:
        case Button::Menu: s.screen = ScreenMode::Grid; break;
        default: break;
    }
    // The sound ended meanwhile: nothing left to act on.
    if (!s.mini_player.active && s.screen == ScreenMode::ListenMenu) s.screen = ScreenMode::Grid;
}

void draw_listen_menu(Painter& p, const AppState& state) {
    const Canvas c = p.canvas();
    const Theme::Dialog& t = kTheme.dialog;
    // Two rows ask for a height of 96 + 44 * 2 = 184. The rows then start at 62 and 106 and are 36
    // high, so the last ends at 142, above the footer's text at 170.
    const DialogBox d =
        centred_dialog(c.width, c.height, 460, 96 + kListenRowStep * static_cast<std::int32_t>(kListenRows), 40, 40);
    draw_dialog_frame(c, d);
    p.text(p.fit(state.mini_player.video.title, d.w - 56, t.row_size), d.x + 28, d.y + 40, kTheme.text, t.row_size);
    for (std::size_t i = 0; i < kListenRows; ++i) {
        const std::int32_t y = d.y + 62 + kListenRowStep * static_cast<std::int32_t>(i);
        const bool lit = state.listen_cursor == i;
        fill_rounded_rect(c, d.x + 24, y, d.w - 48, kListenRowStep - 8, t.row_radius, lit ? t.row_lit : t.row_idle);
        if (lit) draw_rect(c, d.x + 24, y, d.w - 48, kListenRowStep - 8, 2, kTheme.accent);
        p.text(p.fit(listen_row_label(state, i), d.w - 88, t.row_size), d.x + 44, y + 24,
               lit ? kTheme.text : kTheme.text_secondary, t.row_size);
    }
    p.text("[A] Choose   [B/START] Close   [UP/DOWN] Move", d.x + 28, d.y + d.h - 14, kTheme.text_secondary,
           t.footer_size);
}

}  // namespace mirabel
