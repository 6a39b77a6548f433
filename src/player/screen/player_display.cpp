/*
 * Keeps what is to be shown over the picture and answers what a frame at a given video time holds.
 * The show and set methods store state under mutex_, and frame_at() reads it under the same lock,
 * so callers and the frame-drawing thread can differ. There is one slot for the short display, so
 * a new position, line, level or info panel replaces the one before. Nothing is cleared by a
 * timer: a frame outside the slot's time span simply leaves it out.
 */
#include "player/screen/player_display.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "storage/records.hpp"

namespace mirabel {

PlayerDisplay::PlayerDisplay(std::uint32_t total, std::vector<Chapter> chapters)
    : total_(total), chapters_(std::move(chapters)) {}

void PlayerDisplay::show_position(std::uint64_t at_ms, std::uint32_t speed_percent) {
    std::lock_guard lock(mutex_);
    shown_ = Shown{at_ms, at_ms + kDisplayMs * speed_percent / 100, ""};
}

void PlayerDisplay::show_line(std::string line, std::uint64_t at_ms, std::uint32_t speed_percent,
                              std::uint64_t shown_ms) {
    std::lock_guard lock(mutex_);
    // The span is in video time, scaled so that it lasts equally long for the viewer at any speed:
    // 3000 ms from 60000 at 150 percent ends at 64500.
    shown_ = Shown{at_ms, at_ms + shown_ms * speed_percent / 100, std::move(line)};
}

void PlayerDisplay::show_level(std::string line, std::uint32_t permille, std::uint64_t at_ms,
                               std::uint32_t speed_percent) {
    std::lock_guard lock(mutex_);
    shown_ = Shown{at_ms, at_ms + kDisplayMs * speed_percent / 100, std::move(line), std::min(permille, 1000u)};
}

void PlayerDisplay::show_info(std::uint64_t at_ms, std::uint32_t speed_percent) {
    std::lock_guard lock(mutex_);
    shown_ = Shown{at_ms, at_ms + kInfoMs * speed_percent / 100, "", std::nullopt, true};
}

void PlayerDisplay::set_info(InfoText info) {
    std::lock_guard lock(mutex_);
    info_ = std::move(info);
}

// Empty parts are skipped with their separator: channel "A", quality "720p", speed 100 and no
// status give "A • 720p".
std::string info_details(const InfoText& info) {
    std::string out = info.channel;
    const auto add = [&](const std::string& part) {
        if (part.empty()) return;
        out += out.empty() ? part : " • " + part;
    };
    add(info.quality);
    if (info.speed_percent != 100 && info.speed_percent != 0) add(speed_label(info.speed_percent));
    add(info.status);
    return out;
}

// Takes no lock; frame_at() already holds it, here and for info_at().
void PlayerDisplay::fill_position(std::uint64_t t_ms, std::string& times, std::uint32_t& permille) const {
    if (live_) {
        const auto [behind, window] = *live_;
        times = behind == 0 ? "LIVE" : "-" + minutes_seconds(behind);
        // The bar is full at the live edge: 30 s behind in a window of 120 s gives 1000 - 250 =
        // 750. A window of 0 counts as full, which avoids the division.
        permille = window == 0 || behind == 0 ? 1000 : 1000 - std::min<std::uint32_t>(1000, behind * 1000 / window);
        return;
    }
    const auto seconds = static_cast<std::uint32_t>(std::min<std::uint64_t>(t_ms / 1000, UINT32_MAX));
    times = minutes_seconds(seconds) + (total_ > 0 ? " / " + minutes_seconds(total_) : "");
    // Of whole seconds, as the times: the frame changes (and is drawn
    // again) once a second at most, however short the video.
    permille = total_ > 0
                   ? std::min<std::uint32_t>(1000, static_cast<std::uint32_t>(std::uint64_t{seconds} * 1000 / total_))
                   : 0;
}

InfoPanel PlayerDisplay::info_at(std::uint64_t t_ms) const {
    InfoPanel panel;
    panel.title = info_.title;
    panel.details = info_details(info_);
    panel.hints = info_.hints;
    fill_position(t_ms, panel.times, panel.permille);
    const auto seconds = static_cast<std::uint32_t>(std::min<std::uint64_t>(t_ms / 1000, UINT32_MAX));
    if (!live_) {
        if (const auto chapter = chapter_at(chapters_, seconds)) panel.chapter = chapters_[*chapter].title;
    }
    // Marks and spans need a length to be placed on; a live stream's bar shows its window instead.
    if (total_ > 0 && !live_) {
        const auto at = [&](std::uint32_t s) {
            return std::min<std::uint32_t>(1000, static_cast<std::uint32_t>(std::uint64_t{s} * 1000 / total_));
        };
        for (const Chapter& c : chapters_) {
            // A chapter at 0 would only mark the bar's own start. With a total of 600 s, one at
            // 150 s lies at 250.
            if (c.start > 0) panel.marks.push_back(at(c.start));
        }
        for (const auto& [from, to] : info_.spans) panel.spans.emplace_back(at(from), at(to));
    }
    return panel;
}

// Copies what is drawn, so the menu may go afterwards; null clears it.
void PlayerDisplay::show_menu(const PlayerMenu* menu) {
    std::lock_guard lock(mutex_);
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

// Captions and menu go into the frame whether or not the short display is on.
LayerFrame PlayerDisplay::frame_at(std::uint64_t t_ms, std::vector<std::string> captions) const {
    LayerFrame frame;
    frame.captions = std::move(captions);
    std::lock_guard lock(mutex_);
    frame.menu_title = menu_title_;
    frame.menu_rows = menu_rows_;
    frame.menu_cursor = menu_cursor_;
    // The start belongs to the span and the end does not.
    if (!shown_ || t_ms < shown_->from_ms || t_ms >= shown_->until_ms) return frame;
    if (shown_->info) {
        frame.info = info_at(t_ms);
        return frame;
    }
    frame.display = true;
    // A line takes the place of the times and the chapter's title.
    if (!shown_->line.empty()) {
        frame.label = shown_->line;
        frame.level = shown_->level;
        return frame;
    }
    fill_position(t_ms, frame.times, frame.permille);
    const auto seconds = static_cast<std::uint32_t>(std::min<std::uint64_t>(t_ms / 1000, UINT32_MAX));
    if (live_) return frame;
    if (const auto chapter = chapter_at(chapters_, seconds)) frame.label = chapters_[*chapter].title;
    return frame;
}

}  // namespace mirabel
