// "Up next": at a natural end, the video that plays next (its title, its
// channel and its thumbnail) over the last frame, with a countdown. A plays
// it at once, B or Menu go back to the list, and the countdown's end plays
// it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/machine.hpp"
#include "core/image.hpp"
#include "graphics/painter.hpp"
#include "input/button.hpp"
#include "player/engine/session.hpp"

namespace mirabel {

inline constexpr std::uint32_t kUpNextSeconds = 5;

// How the Up next screen ended: A, the countdown's end, or B / Menu.
enum class UpNextChoice : std::uint8_t { PlayNow, CountedDown, Back };

// The countdown's rules, apart from the clock and the buttons.
class UpNextCountdown {
public:
    using TimePoint = Machine::Clock::time_point;

    explicit UpNextCountdown(TimePoint start) : start_(start) {}
    // A plays at once; B and Menu go back; other buttons do nothing.
    static std::optional<UpNextChoice> key(Button b);
    // The countdown's end once kUpNextSeconds have passed.
    std::optional<UpNextChoice> tick(TimePoint now) const;
    // The whole seconds still to count (5, 4, ... 1), as the screen shows them.
    std::uint32_t seconds_left(TimePoint now) const;

private:
    TimePoint start_;
};

// The panel over `canvas` (the last frame, dimmed first): "Up next", the
// thumbnail (a dark box when there is none), the title on at most two
// lines, the channel, "Playing in N s" and the keys. The caller presents.
void draw_up_next(Painter p, const VideoItem& next, const Image* thumbnail, std::uint32_t seconds_left);

// The screen itself: over the back buffer as the ended session left it
// (its last frame), the panel drawn at each second, the buttons read until
// a choice.
UpNextChoice show_up_next(PlayerContext& ctx, const VideoItem& next, const std::shared_ptr<const Image>& thumbnail);

}  // namespace mirabel
