// What the dialogs may ask of the main loop: blocking work is done inline,
// with a toast on screen while it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "storage/records.hpp"
#include "updater/update_info.hpp"

namespace mirabel {

class ScreenActions {
public:
    virtual ~ScreenActions() = default;
    // Sets the toast and redraws at once, so the message shows while the
    // next blocking step runs.
    virtual void announce(const std::string& text, std::uint32_t frames) = 0;
    virtual std::vector<VideoItem> fetch_videos(const std::string& query) = 0;
    // Replaces the grid's list, back to its first card, thumbnails requested.
    virtual void show_list(std::vector<VideoItem> videos) = 0;
    virtual void save_region(const std::string& region) = 0;
    virtual Result<UpdateInfo> check_for_update() = 0;
    virtual Status install_update(const std::string& download_url) = 0;
    virtual void wait(std::chrono::milliseconds duration) = 0;
};

}  // namespace mirabel
