/*
 * Switches the panel off and on through two flags: one says that the screen is dark, the other
 * that a message must still be shown before the panel is blanked. turn_screen_off sets them,
 * screen_draws settles the pending one frame by frame, and wake_screen clears both.
 */
#include "ui/screen_off.hpp"

#include "base/log.hpp"

namespace mirabel {

namespace {

constexpr std::uint32_t kNoBacklightFrames = 150;

}  // namespace

void turn_screen_off(ScreenContext& ctx) {
    AppState& s = ctx.state;
    s.screen = ScreenMode::Grid;
    s.screen_dark = true;
    if (Status off = ctx.services.display.set_backlight(false); !off) {
        log_line("[Screen] The backlight cannot be switched off (" + off.message() + "): the panel is blanked");
        s.toast.set(kNoBacklightText, kNoBacklightFrames);
        // Blanking now would hide the toast just set, so screen_draws does it once the toast has
        // gone.
        s.screen_blank_pending = true;
        return;
    }
    log_line("[Screen] Screen off");
    ctx.services.display.blank();
}

void wake_screen(ScreenContext& ctx) {
    AppState& s = ctx.state;
    s.screen_dark = false;
    s.screen_blank_pending = false;
    if (Status on = ctx.services.display.set_backlight(true); !on) {
        log_line("[Screen] The backlight cannot be switched on: " + on.message());
    }
    log_line("[Screen] Woken by a key");
    if (SleepTimer* timer = ctx.services.playback.sleep_timer()) {
        if (std::string said = timer->cancel_fade(); !said.empty()) s.toast.set(said, 90);
    }
}

bool screen_draws(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (!s.screen_dark) return true;
    if (!s.screen_blank_pending) return false;
    if (s.toast.visible()) return true;
    s.screen_blank_pending = false;
    ctx.services.display.blank();
    return false;
}

}  // namespace mirabel
