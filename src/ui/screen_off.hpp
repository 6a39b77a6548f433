// The screen off while background audio plays: the panel's backlight goes
// off (where none can be switched, the panel is blanked, after saying so),
// nothing is drawn meanwhile, and the first key only wakes it. The sound,
// the queue and the sleep timer go on.
#pragma once

#include "ui/screens.hpp"

namespace mirabel {

inline constexpr const char* kNoBacklightText = "No backlight can be switched off here: the screen is blanked instead";

void turn_screen_off(ScreenContext& ctx);
// A key while the screen is off wakes it and does nothing else (but end a
// sleep timer's fade).
void wake_screen(ScreenContext& ctx);
// Once a frame: whether the frame may be drawn (the panel blanked once the
// no-backlight message has been read).
bool screen_draws(ScreenContext& ctx);

}  // namespace mirabel
