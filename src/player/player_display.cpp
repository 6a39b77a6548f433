/*
 * Holds the latest display event, a copy of the menu and the live state under one mutex, and
 * builds from them the layer for a given time of the video. Each setter replaces its part whole,
 * so a new event displaces the one still showing. frame_at changes nothing: the display ends by
 * the time it is asked about, not by a timer.
 */
#include "player/player_display.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace mirabel {

PlayerDisplay::PlayerDisplay(std::uint32_t total, std::vector<Chapter> chapters)
    : total_(total), chapters_(std::move(chapters)) {}

void PlayerDisplay::show_position(std::uint64_t at_ms, std::uint32_t speed_percent) {
    std::lock_guard lock(mutex_);
    // The end is in the video's time: at 200 percent, 2000 ms for the viewer are 4000 ms of video.
    // The empty line makes frame_at draw the position bar.
    shown_ = Shown{at_ms, at_ms + kDisplayMs * speed_percent / 100, ""};
}

void PlayerDisplay::show_line(std::string line, std::uint64_t at_ms, std::uint32_t speed_percent,
                              std::uint64_t shown_ms) {
    std::lock_guard lock(mutex_);
    shown_ = Shown{at_ms, at_ms + shown_ms * speed_percent / 100, std::move(line)};
}

void PlayerDisplay::show_menu(const PlayerMenu* menu) {
    std::lock_guard lock(mutex_);
    // The text is copied and the pointer is not kept, so the caller must call again after a key
    // changes the menu.
    menu_title_ = menu ? menu->title() : "";
    menu_rows_ = menu ? menu->rows() : std::vector<MenuRow>{};
    menu_cursor_ = menu ? menu->cursor() : 0;
}

void PlayerDisplay::set_live(std::uint32_t behind, std::uint32_t window) {
    std::lock_guard lock(mutex_);
    live_ = std::pair{behind, window};
}

void PlayerDisplay::set_chapters(std::vector<Chapter> chapters) {
    std::lock_guard lock(mutex_);
    chapters_ = std::move(chapters);
}

LayerFrame PlayerDisplay::frame_at(std::uint64_t t_ms, std::vector<std::string> captions) const {
    LayerFrame frame;
    frame.captions = std::move(captions);
    std::lock_guard lock(mutex_);
    frame.menu_title = menu_title_;
    frame.menu_rows = menu_rows_;
    frame.menu_cursor = menu_cursor_;
    // The end is exclusive, and a seek back to before the start hides the display too. Captions
    // and menu are already filled in and show either way.
    if (!shown_ || t_ms < shown_->from_ms || t_ms >= shown_->until_ms) return frame;
    frame.display = true;
    if (!shown_->line.empty()) {
        frame.label = shown_->line;
        return frame;
    }
    if (live_) {
        const auto [behind, window] = *live_;
        frame.times = behind == 0 ? "LIVE" : "-" + minutes_seconds(behind);
        // 30 s behind in a window of 120 s gives 1000 - 250 = 750. The cap keeps the unsigned
        // subtraction from wrapping when `behind` exceeds the window.
        frame.permille =
            window == 0 || behind == 0 ? 1000 : 1000 - std::min<std::uint32_t>(1000, behind * 1000 / window);
        return frame;
    }
    const auto seconds = static_cast<std::uint32_t>(std::min<std::uint64_t>(t_ms / 1000, UINT32_MAX));
    if (const auto chapter = chapter_at(chapters_, seconds)) frame.label = chapters_[*chapter].title;
    frame.times = minutes_seconds(seconds) + (total_ > 0 ? " / " + minutes_seconds(total_) : "");
    // Milliseconds divided by seconds are already thousandths: 30000 ms of 120 s gives 250.
    frame.permille = total_ > 0 ? std::min<std::uint32_t>(1000, static_cast<std::uint32_t>(t_ms / total_)) : 0;
    return frame;
}

}  // namespace mirabel
