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
#include <utility>
#include <vector>

#include "player/answer/chapters.hpp"
#include "player/screen/player_menu.hpp"

namespace mirabel {

inline constexpr std::uint64_t kDisplayMs = 2000;
// The info display's time on the screen.
inline constexpr std::uint64_t kInfoMs = 3000;

// The info display as drawn: what plays, where it stands and the keys.
struct InfoPanel {
    std::string title;
    std::string details;  // "Channel • 720p • 1.5x"
    std::string chapter;  // the chapter's name; "" without chapters
    std::string times;    // "1:23 / 4:56", "LIVE", "-0:30"
    std::uint32_t permille = 0;
    std::vector<std::uint32_t> marks;  // where chapters start on the bar, in thousandths
    // Spans marked on the bar (such as sponsored segments), in thousandths.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    std::string hints;

    bool operator==(const InfoPanel&) const = default;
};

// What the info display says of the video, beside what the clock gives.
// `status` and `spans` are for other parts of the player to fill (a sleep
// timer's time left, segments on the bar in seconds of the video).
struct InfoText {
    std::string title;
    std::string channel;
    std::string quality;  // "720p", "Live"; "" not known
    std::uint32_t speed_percent = 100;
    std::string hints;
    std::string status;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
};

// "Channel • 720p • 1.5x • status": the speed only when not 1x, each part
// only when there is one.
std::string info_details(const InfoText& info);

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
    // A line with a level under it (the volume's), in thousandths.
    std::optional<std::uint32_t> level;
    // The info display, in the place of the short display and the
    // captions while it shows.
    std::optional<InfoPanel> info;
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
    // A line with a level (the volume's, in thousandths), from `at_ms` on.
    void show_level(std::string line, std::uint32_t permille, std::uint64_t at_ms, std::uint32_t speed_percent);
    // The info display, from `at_ms` on for kInfoMs.
    void show_info(std::uint64_t at_ms, std::uint32_t speed_percent);
    // What the info display says from now on.
    void set_info(InfoText info);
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
        std::optional<std::uint32_t> level;
        bool info = false;
    };
    // The times and the bar at `t_ms` (under the mutex).
    void fill_position(std::uint64_t t_ms, std::string& times, std::uint32_t& permille) const;
    InfoPanel info_at(std::uint64_t t_ms) const;

    const std::uint32_t total_;
    mutable std::mutex mutex_;
    std::vector<Chapter> chapters_;
    std::optional<Shown> shown_;
    InfoText info_;
    std::string menu_title_;
    std::vector<MenuRow> menu_rows_;
    std::size_t menu_cursor_ = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> live_;  // behind the edge, window
};

}  // namespace mirabel
