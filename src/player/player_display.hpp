// What the program lays over the playing picture at a time of the video:
// the player's menu, a short display (the position bar with the chapter's
// name after a seek or a chapter jump, or a line such as the volume after
// its key), and the captions. The session sets it on the main thread; the
// layer's thread asks for the frame of each time of the video. A display
// shows from the video's time of its event for kDisplayMs of the viewer's
// time (so for that times the speed of the video's own time).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "player/chapters.hpp"
#include "player/player_menu.hpp"

namespace mirabel {

inline constexpr std::uint64_t kDisplayMs = 2000;

// One frame of the layer, compared whole to tell whether it must be drawn
// again.
struct LayerFrame {
    std::vector<std::string> captions;
    // The short display: a label with the times and a bar, or (without
    // times) a line alone.
    bool display = false;
    std::string label;
    std::string times;  // "1:23 / 4:56"
    std::uint32_t permille = 0;
    // The menu: its title, rows and cursor; no rows when it is closed.
    std::string menu_title;
    std::vector<MenuRow> menu_rows;
    std::size_t menu_cursor = 0;

    bool operator==(const LayerFrame&) const = default;
};

class PlayerDisplay {
public:
    // `total`: the video's length in seconds (0: not known).
    PlayerDisplay(std::uint32_t total, std::vector<Chapter> chapters);

    // The position bar, from the video's time `at_ms` on.
    void show_position(std::uint64_t at_ms, std::uint32_t speed_percent);
    // A line alone (the volume), from `at_ms` on.
    void show_line(std::string line, std::uint64_t at_ms, std::uint32_t speed_percent,
                   std::uint64_t shown_ms = kDisplayMs);
    // The menu as it stands now; nothing: closed.
    void show_menu(const PlayerMenu* menu);
    // A live stream: the bar reads "LIVE" at the edge, "-M:SS" `behind` it
    // (of a window of `window` seconds) in place of the video's times.
    void set_live(std::uint32_t behind, std::uint32_t window);
    // The chapters whose names the bar shows, from now on.
    void set_chapters(std::vector<Chapter> chapters);

    // What lies over the picture at the video's time `t_ms`.
    LayerFrame frame_at(std::uint64_t t_ms, std::vector<std::string> captions) const;

private:
    struct Shown {
        std::uint64_t from_ms = 0;
        std::uint64_t until_ms = 0;
        std::string line;  // empty: the position bar
    };

    const std::uint32_t total_;
    mutable std::mutex mutex_;
    std::vector<Chapter> chapters_;
    std::optional<Shown> shown_;
    std::string menu_title_;
    std::vector<MenuRow> menu_rows_;
    std::size_t menu_cursor_ = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> live_;  // behind the edge, window
};

}  // namespace mirabel
