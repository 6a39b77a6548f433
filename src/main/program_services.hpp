// The main loop's services as the program provides them: the real network,
// player, files and screen.
#pragma once

#include "framebuffer/framebuffer.hpp"
#include "graphics/text.hpp"
#include "main/main_loop.hpp"
#include "player/session.hpp"
#include "player/volume.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

class ProgramServices final : public LoopServices {
public:
    ProgramServices(TextRenderer& text, const SharedState& shared, PlayerContext& player)
        : text_(text), shared_(shared), player_(player) {}

    std::vector<VideoItem> fetch_videos(const std::string& query) override;
    std::vector<VideoItem> fetch_more_videos(const std::string& query) override;
    SessionResult play_video(const VideoItem& video, std::uint32_t start) override;
    std::vector<VideoItem> load_favorites() override { return mirabel::load_favorites(); }
    ToggleResult toggle_favorite(const VideoItem& video) override { return mirabel::toggle_favorite(video); }
    void save_region(const std::string& region) override { save_settings(region); }
    Result<UpdateInfo> check_for_update() override;
    Status install_update(const std::string& download_url) override;
    std::string change_volume(bool up) override { return player_.volume.change_volume(up); }
    void request_thumbnail(const std::string& url) override;
    void redraw(const AppState& state) override;
    void reset_pan() override { text_.target().reset_pan(); }
    Machine& system() override { return player_.system; }
    ActiveProxy& proxy() override { return player_.proxy; }

private:
    TextRenderer& text_;
    const SharedState& shared_;
    PlayerContext& player_;
};

}  // namespace mirabel
