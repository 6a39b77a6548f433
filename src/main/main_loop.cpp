#include "main/main_loop.hpp"

#include "base/log.hpp"
#include "player/background_audio.hpp"
#include "player/pipeline.hpp"
#include "ui/search_screen.hpp"
#include "ui/settings_screen.hpp"
#include "youtube/categories.hpp"

namespace mirabel {

namespace {

constexpr auto kFrame = std::chrono::milliseconds(16);
constexpr std::uint32_t kBannerFrames = 30;

}  // namespace

MainLoop::MainLoop(AppState& state, const SharedState& shared, InputQueue& input, LoopServices& services)
    : state_(state), shared_(shared), input_(input), services_(services) {}

void MainLoop::run() {
    while (state_.running) frame();
}

void MainLoop::frame() {
    bool changed = false;
    while (state_.running) {
        const auto b = input_.poll();
        if (!b) break;
        changed = true;
        switch (state_.screen) {
            case ScreenMode::Grid: handle_grid_button(*b); break;
            case ScreenMode::Search: handle_search_button(state_, shared_, *this, *b); break;
            case ScreenMode::Settings: handle_settings_button(state_, shared_, *this, *b); break;
        }
    }
    if (state_.toast.frames_left > 0) {
        state_.toast.frames_left -= 1;
        changed = true;
    }
    bool redraw_now = shared_.needs_redraw->exchange(false) || changed;
    // Background audio: its end redraws at once; while it plays the banner's
    // clock is refreshed every 30 frames; paused or absent it forces nothing.
    MiniPlayerState& m = state_.mini_player;
    if (m.active) {
        const bool finished = background_audio_finished(m, services_.system(), services_.proxy());
        if (finished || !m.paused()) {
            state_.tick = (state_.tick + 1) % kBannerFrames;
            redraw_now = redraw_now || finished || state_.tick == 0;
        }
    }
    if (redraw_now) redraw();
    services_.system().sleep(kFrame);
}

void MainLoop::announce(const std::string& text, std::uint32_t frames) {
    state_.toast.set(text, frames);
    redraw();
}

std::vector<VideoItem> MainLoop::fetch_videos(const std::string& query) { return services_.fetch_videos(query); }

void MainLoop::show_list(std::vector<VideoItem> videos) {
    state_.videos = std::move(videos);
    state_.selected = 0;
    state_.page = 0;
    request_thumbnails_for_page();
}

void MainLoop::save_region(const std::string& region) { services_.save_region(region); }
Result<UpdateInfo> MainLoop::check_for_update() { return services_.check_for_update(); }
Status MainLoop::install_update(const std::string& url) { return services_.install_update(url); }
void MainLoop::wait(std::chrono::milliseconds duration) { services_.system().sleep(duration); }

void MainLoop::request_thumbnails_for_page() {
    const std::size_t first = state_.page * 6;
    for (std::size_t i = first; i < std::min(state_.videos.size(), first + 6); ++i) {
        services_.request_thumbnail(state_.videos[i].thumbnail_url);
    }
}

void MainLoop::page_step() {
    if (state_.selected / 6 != state_.page) {
        state_.page = state_.selected / 6;
        request_thumbnails_for_page();
    }
}

void MainLoop::end_of_list_check() {
    if (state_.category != kFavoritesCategory && state_.page + 2 >= page_count()) load_more();
}

void MainLoop::load_more() {
    const auto more = services_.fetch_more_videos(category_query(state_.category, state_.region));
    if (more.empty()) return;
    for (const auto& v : more) {
        const bool listed = std::any_of(state_.videos.begin(), state_.videos.end(),
                                        [&](const VideoItem& w) { return w.id == v.id; });
        if (!listed) state_.videos.push_back(v);
    }
    state_.category_cache[state_.category] = state_.videos;
}

void MainLoop::switch_category(Category category) {
    state_.category = category;
    state_.selected = 0;
    state_.page = 0;
    if (category == kFavoritesCategory) {
        show_list(services_.load_favorites());
        return;
    }
    if (auto it = state_.category_cache.find(category); it != state_.category_cache.end()) {
        show_list(it->second);
        return;
    }
    announce(std::string("Loading ") + category_name(category) + "...", 120);
    auto videos = services_.fetch_videos(category_query(category, state_.region));
    state_.category_cache[category] = videos;
    show_list(std::move(videos));
    state_.toast.clear();
}

void MainLoop::toggle_favorite() {
    const auto result = services_.toggle_favorite(state_.videos[state_.selected]);
    state_.toast.set(result.added ? "Added to Favorites" : "Removed from Favorites", 90);
    if (state_.category != kFavoritesCategory) return;
    state_.videos = result.favorites;
    if (!state_.videos.empty() && state_.selected >= state_.videos.size()) {
        state_.selected = state_.videos.size() - 1;
        state_.page = state_.selected / 6;
    }
}

void MainLoop::start_background(const SessionResult& result, const VideoItem& video) {
    start_background_audio_from(state_.mini_player, result, video, services_.system());
}

void MainLoop::stop_background_audio(bool with_toast) {
    mirabel::stop_background_audio(state_.mini_player, services_.system(), services_.proxy());
    if (with_toast) state_.toast.set("Background Audio Stopped", 60);
}

void MainLoop::toggle_background_pause() {
    if (state_.mini_player.paused()) {
        resume_background_audio(state_.mini_player, services_.system());
        state_.toast.set("Background Audio Playing", 60);
    } else {
        pause_background_audio(state_.mini_player, services_.system());
        state_.toast.set("Background Audio Paused", 60);
    }
}

void MainLoop::resume_full_screen() {
    auto [video, position] = leave_background_audio(state_.mini_player, services_.system());
    const SessionResult result = services_.play_video(video, position);
    if (result.end == SessionEnd::Minimize) start_background(result, video);
}

void MainLoop::play() {
    if (state_.mini_player.active) stop_background_audio(false);
    std::size_t i = state_.selected;
    while (i < state_.videos.size()) {
        state_.selected = i;
        state_.page = i / 6;
        const VideoItem video = state_.videos[i];
        const SessionResult result = services_.play_video(video, 0);
        if (result.end == SessionEnd::Exit) break;
        if (result.end == SessionEnd::PrevVideo) {
            i = i == 0 ? 0 : i - 1;
            continue;
        }
        if (result.end == SessionEnd::Minimize) {
            start_background(result, video);
            break;
        }
        if (state_.category != kFavoritesCategory && i + 2 >= state_.videos.size()) load_more();
        ++i;
    }
    state_.toast.clear();
    services_.reset_pan();
    redraw();
    input_.discard_all();
}

void MainLoop::handle_grid_button(Button b) {
    const bool bg = state_.mini_player.active;
    const std::size_t count = state_.videos.size();
    switch (b) {
        case Button::Up:
            if (state_.selected >= 3) {
                state_.selected -= 3;
                page_step();
            }
            break;
        case Button::Down:
            if (state_.selected + 3 < count) {
                state_.selected += 3;
                page_step();
            }
            end_of_list_check();
            break;
        case Button::Left:
            if (state_.selected > 0) {
                state_.selected -= 1;
                page_step();
            }
            break;
        case Button::Right:
            if (state_.selected + 1 < count) {
                state_.selected += 1;
                page_step();
            }
            end_of_list_check();
            break;
        case Button::L2:
            if (state_.page > 0) {
                state_.page -= 1;
                state_.selected = state_.page * 6;
                request_thumbnails_for_page();
            }
            break;
        case Button::R2:
            if (state_.page + 1 < page_count()) {
                state_.page += 1;
                state_.selected = state_.page * 6;
                request_thumbnails_for_page();
            } else if (state_.category != kFavoritesCategory) {
                load_more();
                if (state_.page + 1 < page_count()) {
                    state_.page += 1;
                    state_.selected = state_.page * 6;
                    request_thumbnails_for_page();
                }
            }
            break;
        case Button::L1:
            switch_category(state_.category == 0 ? kFavoritesCategory : static_cast<Category>(state_.category - 1));
            break;
        case Button::R1:
            switch_category(state_.category == kFavoritesCategory ? 0 : static_cast<Category>(state_.category + 1));
            break;
        case Button::A: play(); break;
        case Button::B:
            if (bg) {
                stop_background_audio(true);
            } else {
                log_line("[Native] B button pressed in Grid. Exiting cleanly to MainUI.");
                state_.running = false;
            }
            break;
        case Button::Menu:
            log_line("[Native] Menu button pressed. Exiting cleanly to MainUI.");
            state_.running = false;
            break;
        case Button::X:
            if (bg) {
                resume_full_screen();
            } else {
                open_search(state_);
            }
            break;
        case Button::Y:
            if (bg) {
                toggle_background_pause();
            } else if (state_.selected < count) {
                toggle_favorite();
            }
            break;
        case Button::Select:
            if (bg) {
                stop_background_audio(true);
            } else {
                open_settings(state_);
            }
            break;
        case Button::VolumeUp:
        case Button::VolumeDown: state_.toast.set(services_.change_volume(b == Button::VolumeUp), 60); break;
    }
}

}  // namespace mirabel
