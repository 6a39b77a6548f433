// The main loop: polls the buttons, applies them to the current screen,
// watches background audio, and redraws only when something changed. It
// hands the whole thread to the player when a video is played.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "input/input_queue.hpp"
#include "ui/app_state.hpp"
#include "player/proxy.hpp"
#include "player/session.hpp"
#include "base/machine.hpp"
#include "storage/files.hpp"
#include "ui/actions.hpp"

namespace mirabel {

// Everything the loop reaches outside its state through: the network, the
// player, the files, the screen and the clock. The program wires the real
// ones; tests record what the loop asked for.
class LoopServices {
public:
    virtual ~LoopServices() = default;
    virtual std::vector<VideoItem> fetch_videos(const std::string& query) = 0;
    virtual std::vector<VideoItem> fetch_more_videos(const std::string& query) = 0;
    virtual SessionResult play_video(const VideoItem& video, std::uint32_t start) = 0;
    virtual std::vector<VideoItem> load_favorites() = 0;
    virtual ToggleResult toggle_favorite(const VideoItem& video) = 0;
    virtual void save_region(const std::string& region) = 0;
    virtual Result<UpdateInfo> check_for_update() = 0;
    virtual Status install_update(const std::string& download_url) = 0;
    virtual std::string change_volume(bool up) = 0;
    virtual void request_thumbnail(const std::string& url) = 0;
    virtual void redraw(const AppState& state) = 0;  // draw_screen and present
    virtual void reset_pan() = 0;
    virtual Machine& system() = 0;  // clock, sleeps, media commands
    virtual ActiveProxy& proxy() = 0;
};

class MainLoop final : public ScreenActions {
public:
    MainLoop(AppState& state, const SharedState& shared, InputQueue& input, LoopServices& services);

    // Frames until `running` becomes false.
    void run();
    // One frame: input, toast, redraw flag, background audio, redraw.
    void frame();

    // ScreenActions, for the dialogs.
    void announce(const std::string& text, std::uint32_t frames) override;
    std::vector<VideoItem> fetch_videos(const std::string& query) override;
    void show_list(std::vector<VideoItem> videos) override;
    void save_region(const std::string& region) override;
    Result<UpdateInfo> check_for_update() override;
    Status install_update(const std::string& download_url) override;
    void wait(std::chrono::milliseconds duration) override;

    void handle_grid_button(Button b);

private:
    std::size_t page_count() const { return (state_.videos.size() + 5) / 6; }
    void redraw() { services_.redraw(state_); }
    void request_thumbnails_for_page();
    void page_step();
    void end_of_list_check();
    void load_more();
    void switch_category(Category category);
    void toggle_favorite();
    void play();
    void stop_background_audio(bool with_toast);
    void toggle_background_pause();
    void resume_full_screen();
    void start_background(const SessionResult& result, const VideoItem& video);

    AppState& state_;
    const SharedState& shared_;
    InputQueue& input_;
    LoopServices& services_;
};

}  // namespace mirabel
