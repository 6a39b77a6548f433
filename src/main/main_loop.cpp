#include "main/main_loop.hpp"

#include "base/log.hpp"
#include "input/readers.hpp"
#include "player/engine/background_audio.hpp"
#include "ui/details_screen.hpp"
#include "ui/downloads.hpp"
#include "ui/grid_buttons.hpp"
#include "ui/history.hpp"
#include "ui/screen_off.hpp"
#include "ui/screens.hpp"
#include "ui/search_screen.hpp"
#include "youtube/trust.hpp"

namespace mirabel {

namespace {

constexpr auto kFrame = std::chrono::milliseconds(16);
constexpr std::uint32_t kBannerFrames = 30;
// The page in view asks for its missing thumbnails again about twice a
// second (a failed one waits out its back-off).
constexpr std::uint32_t kThumbnailRecheckFrames = 30;
// A selection resting this long on a card has its stream resolved ahead.
constexpr auto kPrefetchRest = std::chrono::milliseconds(700);

// The id of the grid card under the selection; "" on the other screens.
std::string selected_card(const AppState& s) {
    if (s.screen != ScreenMode::Grid || s.selected >= s.videos.size()) return "";
    // A playlist's or a channel's card has no stream to resolve.
    return s.videos[s.selected].is_video() ? s.videos[s.selected].id : "";
}

}  // namespace

MainLoop::MainLoop(AppState& state, const SharedState& shared, InputQueue& input, Services& services)
    : state_(state), shared_(shared), input_(input), services_(services) {
    services_.playback.set_details_screen([this](const VideoItem& video, const std::vector<std::uint32_t>& picture) {
        ScreenContext ctx{state_, shared_, services_, input_};
        return show_details_over_player(ctx, video, picture);
    });
}

void MainLoop::run() {
    while (state_.running) {
        frame();
        if (state_.ends_with_terminal_input && terminal_input_ended()) {
            log_line("[Native] End of terminal input. Exiting cleanly to MainUI.");
            state_.running = false;
        }
    }
}

// The keys of this turn, each to its screen (the first one only wakes a
// dark screen): whether any came.
bool MainLoop::take_keys(ScreenContext& ctx) {
    bool any = false;
    while (state_.running) {
        const auto b = input_.poll();
        if (!b) break;
        any = true;
        if (state_.screen_dark) {
            wake_screen(ctx);
            continue;
        }
        screen_entry(state_.screen).handle(ctx, *b);
    }
    return any;
}

// Background audio: its end redraws at once; while it plays the banner's
// clock is refreshed every 30 frames; paused or absent it forces nothing.
bool MainLoop::watch_background_audio(ScreenContext& ctx) {
    MiniPlayerState& m = state_.mini_player;
    if (!m.active) return false;
    const auto ended = services_.playback.background_audio().finished(m);
    if (ended) {
        // The banner's menu has nothing left to act on.
        if (state_.screen == ScreenMode::ListenMenu) state_.screen = ScreenMode::Grid;
        remember_background_audio(ctx, ended->video, ended->position, ended->total);
        if (ended->stopped) {
            state_.toast.set(kBackgroundStoppedText, 60);
            state_.run.end();
        } else if (!ended->failure.empty()) {
            state_.toast.set("Background audio stopped: " + ended->failure, 120);
            state_.run.end();
        } else {
            (void)continue_background(ctx, ended->video);
        }
    }
    if (!ended && m.paused()) return false;
    state_.tick = (state_.tick + 1) % kBannerFrames;
    return ended || state_.tick == 0;
}

void MainLoop::frame() {
    ScreenContext ctx{state_, shared_, services_, input_};
    bool changed = take_keys(ctx);
    if (++frames_ % kThumbnailRecheckFrames == 0) ctx.request_page_thumbnails();
    if (auto feed = services_.videos.take_refreshed_feed()) {
        show_refreshed_feed(ctx, *feed);
        changed = true;
    }
    watch_selection();
    changed = watch_search_text() || changed;
    changed = watch_downloads(ctx) || changed;
    if (services_.remote) {
        changed = remote_turn(ctx, *services_.remote, remote_publisher_, services_.playback.now_playing()) || changed;
    }
    if (auto refused = take_secure_failure()) {
        log_line("[Native] " + secure_failure_message(*refused));
        state_.toast.set(secure_failure_message(*refused), 180);
        changed = true;
    }
    changed = state_.toast.tick() || changed;
    bool redraw_now = shared_.needs_redraw->exchange(false) || changed;
    redraw_now = watch_background_audio(ctx) || redraw_now;
    if (watch_sleep_timer()) redraw_now = true;
    // While the screen is off nothing is drawn (its blank frame comes once
    // a no-backlight message has been read, whatever else changes).
    if (screen_draws(ctx) && redraw_now) services_.display.redraw(state_);
    services_.machine.sleep(kFrame);
}

bool MainLoop::watch_sleep_timer() {
    SleepTimer* timer = services_.playback.sleep_timer();
    if (!timer) return false;
    const SleepChoice choice = timer->choice();
    if (choice == SleepChoice::Off && state_.sleep_choice == SleepChoice::Off) return false;
    // The label follows the banner's own redraws; a new choice shows at once.
    const bool chosen = choice != state_.sleep_choice;
    state_.sleep_choice = choice;
    state_.sleep_label = choice == SleepChoice::Off ? "" : timer->label(services_.playback.playing_now());
    return chosen;
}

bool MainLoop::watch_search_text() {
    bool changed = false;
    if (auto answer = services_.videos.take_suggestions()) {
        suggestions_.answered();
        if (!take_suggestion_answer(state_, *answer) && !suggestion_failure_logged_) {
            suggestion_failure_logged_ = true;
            log_line("[Search] No suggestions: " + answer->suggestions.error().message +
                     " (further failures are not logged)");
        }
        changed = state_.screen == ScreenMode::Search;
    }
    const bool open = state_.screen == ScreenMode::Search;
    if (auto text = suggestions_.poll(open ? state_.search_text : std::string(), services_.machine.now())) {
        services_.videos.request_suggestions(*text);
    }
    return changed;
}

void MainLoop::watch_selection() {
    std::string id = selected_card(state_);
    const auto now = services_.machine.now();
    if (id != resting_id_) {
        resting_id_ = std::move(id);
        resting_since_ = now;
        prefetch_asked_ = false;
        return;
    }
    if (resting_id_.empty() || prefetch_asked_ || now - resting_since_ < kPrefetchRest) return;
    prefetch_asked_ = true;
    services_.playback.prefetch(resting_id_);
}

}  // namespace mirabel
