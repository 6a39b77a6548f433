#include "main/startup.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/process.hpp"
#include "base/signature.hpp"
#include "base/unique_fd.hpp"
#include "core/revision.hpp"
#include "framebuffer/framebuffer.hpp"
#include "graphics/text.hpp"
#include "input/readers.hpp"
#include "main/cli.hpp"
#include "main/main_loop.hpp"
#include "main/program_services.hpp"
#include "main/remote_link.hpp"
#include "main/shutdown.hpp"
#include "player/answer/profile_store.hpp"
#include "player/engine/session.hpp"
#include "player/screen/osd.hpp"
#include "storage/files.hpp"
#include "storage/record_file.hpp"
#include "storage/subscription_import.hpp"
#include "storage/user_playlists.hpp"
#include "ui/app_state.hpp"
#include "ui/grid_buttons.hpp"
#include "ui/history.hpp"
#include "ui/screens.hpp"
#include "ui/settings_screen.hpp"
#include "ui/splash.hpp"
#include "ui/texts.hpp"
#include "updater/card_update.hpp"
#include "updater/service_fetch.hpp"
#include "updater/versions.hpp"
#include "youtube/home_feed.hpp"
#include "youtube/service_profile.hpp"
#include "youtube/thumbnail_fetch.hpp"
#include "youtube/trust.hpp"

namespace mirabel {

namespace {

// The media children of this run (pipelines, relays, downloads) are kept
// here while they run, so that the start after a crash ends what is left.
constexpr const char* kRunFile = "cache/children.run";

// A pipeline a crashed run left could still be drawing into the screen or
// a download's curl writing into its part file: their groups end first.
void end_children_left_behind() {
    if (const int ended = end_recorded_groups(kRunFile); ended > 0) {
        log_line("[Main] Ended " + std::to_string(ended) + " process group(s) an earlier run left running");
    }
    record_groups_in(kRunFile);
    // A crash or a kill ends this run's groups too, without waiting for
    // the next start.
    if (const Status warden = start_group_warden(kRunFile); !warden) log_line("[Main] " + warden.message());
}

constexpr const char* kRule = "======================================================";
constexpr const char* kSplashConnecting = "Đang kết nối YouTube...";
constexpr const char* kSplashLoadingCached = "Đang nạp video...";
constexpr const char* kSplashFetching = "Đang tải video thịnh hành...";
constexpr const char* kSplashInstalling = "Đang cài bản cập nhật...";
constexpr auto kScreenshotDelay = std::chrono::milliseconds(1500);
constexpr const char* kHeadlessKeysHint =
    "[Input] No window: type keys in this terminal, then Enter (arrows or w a s d move, space is A, b is B, "
    "p is Start, y is Y, x is X, q and e are L1 and R1, m is Menu; mirabel --help lists them). "
    "Ctrl-D or Menu on the grid ends the program.";

void print_banner() {
    log_line(kRule);
    log_line(" 📺 Starting Native MIRABEL (TrimUI Smart Pro) ");
    log_line(" Zero Browser • Direct Framebuffer • Native Gamepad");
    log_line(kRule);
}

TextRenderer load_font_or_exit(Framebuffer& fb) {
    auto text = load_font(fb);
    if (!text) {
        log_line("Failed to load embedded font");
        end_program(1);
    }
    return std::move(*text);
}

// The screen and the font drawn on it.
struct StartDisplay {
    Framebuffer fb = Framebuffer::open();
    TextRenderer text = load_font_or_exit(fb);
};

// The display, opened on first use: after the settings are read, or earlier
// when an install has something to show.
struct DisplayOnDemand {
    std::unique_ptr<StartDisplay> opened;
    TextRenderer& text() {
        if (!opened) opened = std::make_unique<StartDisplay>();
        return opened->text;
    }
};

// The settings, read once; a missing or unusable file is written with the
// defaults (a failure is logged; the defaults hold in memory).
AppConfig load_settings_value() {
    if (auto settings = load_config()) {
        for (const auto& line : settings->fallbacks) log_line("[Main] " + line);
        settings->fallbacks.clear();
        return std::move(*settings);
    }
    const AppConfig defaults;
    (void)save_config(defaults);
    return defaults;
}

// The sample video of the player display's test images.
constexpr const char* kSampleTitle = "TrimUI Smart Pro Review: The Budget Handheld King";
constexpr const char* kSampleDuration = "12:36";
constexpr const char* kSampleChannel = "TrimUI Hub";
constexpr const char* kSampleQuality = "720p";

int direct_playback(const std::string& id) {
    Framebuffer fb = Framebuffer::open();
    TextRenderer text = load_font_or_exit(fb);
    InputQueue input = start_input();
    PlayerPlayback playback(
        text, input, real_machine(),
        std::make_shared<Guarded<PlayerSettings>>(player_settings(load_config().value_or(AppConfig{}))));
    (void)playback.play_video(VideoItem{id, "Direct Playback", "", "", "", ""}, 0, "");
    return 0;
}

// Draws the player's display over the current frame and saves it.
void save_player_image(TextRenderer& text, Framebuffer& fb, bool paused, const std::string& path) {
    const OsdVideo sample{kSampleTitle, kSampleChannel, parse_duration(kSampleDuration), kSampleQuality};
    draw_player_osd(text, sample, paused, paused ? "PAUSED" : "Buffering stream (high speed)...", paused ? 185 : 45);
    (void)fb.save_image(path);
}

// The start-screen options: the search screen with a preset query, the
// settings screen, or a demonstration background-audio entry that plays
// nothing (its banner counts up from 1:35 of 5:14 and never ends).
void apply_start_screen(StartScreen start, AppState& state, Clock::time_point now) {
    switch (start) {
        case StartScreen::Search:
            state.screen = ScreenMode::Search;
            state.keyboard_focus = KeyboardFocus::Trending;
            state.trending_cursor = 0;
            state.search_text = "TrimUI Smart Pro";
            break;
        case StartScreen::Settings: open_settings(state); break;
        case StartScreen::MiniPlayerDemo: {
            MiniPlayerState& m = state.mini_player;
            m.reset(now);
            m.video = VideoItem{"demo123", "Lo-fi Beats to Study and Relax To", "Chillhop Music", "", "05:14", ""};
            m.play.total = 314;
            m.play.clock.start(95, now);
            m.play.input = MediaInput(kProxyPort);
            m.active = true;
            break;
        }
        case StartScreen::Grid: break;
    }
}

// Before anything else uses the app folder: an update copied onto the card
// is installed (and the program started again through launch.sh, once, so
// that the new version runs), the folders of earlier versions and
// interrupted updates go, and so do temporary files of cut writes. What
// the start says of updates comes back.
// The install shows its progress on the display (opened for it), redrawn
// at each whole percent only.
std::vector<std::string> tidy_app_folder(const std::vector<std::string>& args,
                                         const std::function<TextRenderer&()>& display) {
    int shown = -1;
    const auto progress = [&](std::size_t read, std::size_t entries) {
        const int percent = entries == 0 ? 100 : static_cast<int>(read * 100 / entries);
        if (percent == shown) return;
        shown = percent;
        TextRenderer& text = display();
        draw_splash(text, std::string(kSplashInstalling) + " " + std::to_string(read) + "/" + std::to_string(entries),
                    static_cast<float>(percent) / 100.0f);
        text.target().present();
    };
    const CardUpdate update = install_card_update(".", UpdaterConfig{}, progress);
    if (update.installed && !std::getenv("MIRABEL_UPDATED") && file_exists("launch.sh")) {
        ::setenv("MIRABEL_UPDATED", "1", 1);
        std::vector<std::string> argv = {"sh", "launch.sh"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        std::fflush(stdout);
        ::execv("/bin/sh", raw.data());
        log_line("[Updater] Could not start the new version now (" + errno_text() + "); it runs from the next start");
    }
    const char* running = std::getenv("MIRABEL_VERSION");
    remove_other_versions(".", running ? running : "");
    remove_stale_temporaries(".");
    // A version passed over by launch.sh since the last start is said too.
    std::vector<std::string> notices;
    for (std::string said : {rollback_notice("."), update.notice}) {
        if (!said.empty()) notices.push_back(std::move(said));
    }
    return notices;
}

// The first list: the cached home feed shown at once and refreshed in the
// background, or fetched now; the first page's thumbnails asked for. True
// when it had to be the built-in picks because the service could not be
// reached.
bool load_first_list(AppState& state, SharedState& shared, TextRenderer& text) {
    Framebuffer& fb = text.target();
    state.videos = load_home_feed();
    bool offline = false;
    if (!state.videos.empty()) {
        draw_splash(text, kSplashLoadingCached, 0.85f);
        fb.present();
        start_feed_refresh(shared);
    } else {
        draw_splash(text, kSplashFetching, 0.55f);
        fb.present();
        InitialFeed feed = fetch_initial_feed(shared);
        state.videos = std::move(feed.videos);
        offline = feed.offline;
    }
    state.category_cache[kLatestCategory] = state.videos;
    for (std::size_t i = 0; i < std::min<std::size_t>(6, state.videos.size()); ++i) {
        (void)request_thumbnail(shared, state.videos[i].thumbnail_url);
    }
    return offline;
}

// What the start says of the record files it found damaged, each file's
// notice in turn (the download queue's come from its thread).
constexpr std::uint32_t kStartNoticeFrames = 180;

std::vector<std::string> record_notices(const RecordList<WatchEntry>& history) {
    const std::string said[] = {
        kept_aside_notice(kFavoritesFile, load_favorites_list(), SIZE_MAX),
        kept_aside_notice(kHistoryFile, history, kHistoryLimit),
        kept_aside_notice(kSubscriptionsFile, load_subscriptions_list(), kMaxSubscriptions),
        kept_aside_notice(kSearchHistoryFile, load_search_history_list(), kSearchHistoryLimit),
        kept_aside_notice(kQueueFile, load_queue(), kQueueLimit),
        kept_aside_notice(kPlaylistsFile, load_playlists(), kMaxPlaylists),
    };
    std::vector<std::string> notices;
    for (const std::string& one : said) {
        if (!one.empty()) notices.push_back(one);
    }
    return notices;
}

// The state the program starts in: the region's row, what was watched, the
// first list, the screen asked for, and the subscriptions dropped into the
// app folder.
AppState first_state(AppConfig settings, const CommandLine& cl, SharedState& shared, TextRenderer& text) {
    AppState state;
    state.settings = std::move(settings);
    const std::string& region = state.settings.region;
    state.settings_cursor = region_row(region);
    state.mini_player.reset(Clock::now());
    const RecordList<WatchEntry> history = load_history_list();
    state.watched = watched_parts(history.entries);
    // Offline the built-in picks could pass for today's feed: said once.
    if (load_first_list(state, shared, text)) {
        state.toast.then(texts::kOffline.in(state.settings.language), kStartNoticeFrames);
    }
    apply_start_screen(cl.start_screen, state, real_machine().now());
    // Subscriptions exported elsewhere and dropped into the app folder.
    // Every record list is read once here, so that what of each had to be
    // set aside is said at once, one notice after another.
    for (const std::string& said : record_notices(history)) state.toast.then(said, kStartNoticeFrames);
    if (const ImportOutcome imported = import_subscription_files("."); !imported.toast.empty()) {
        state.toast.then(imported.toast, 120);
    }
    return state;
}

// The service profile the program speaks by: the kept or the card's, then
// the update server's when its last ask is a day old (a short ask, which
// start-up waits for). What was refused is said once.
ProfileChoice choose_service(const std::vector<PublicKey>& keys) {
    ProfileChoice choice = choose_service_profile(".", keys);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto last_ask = read_file(kServiceCheckedFile, 64);
    if (!service_check_due(last_ask ? std::optional(*last_ask) : std::nullopt, now)) return choice;
    (void)save_record(kServiceCheckedFile, std::to_string(now) + "\n");
    auto offer = fetch_service_offer();
    if (!offer) {
        log_line("[Service] The update server offers no service profile: " + offer.error().message);
        return choice;
    }
    ProfileChoice served = take_profile_offer(".", *offer, "the update server", choice.profile, keys);
    if (served.notice.empty()) served.notice = choice.notice;
    return served;
}

void save_screenshot(TextRenderer& text, const AppState& state, const SharedState& shared, const std::string& path) {
    log_line("[Native] Rendering screenshot to: " + path);
    std::this_thread::sleep_for(kScreenshotDelay);
    draw_screen(text, state, shared);
    if (Status saved = text.target().save_image(path); !saved) {
        log_line("[Native] Failed to save screenshot: " + saved.message());
    } else {
        log_line("[Native] Screenshot saved successfully: " + path);
    }
}

// The connection rules of this run, and the notice of a clock before the
// build's date, said once at start. The CA bundle is the one of the package
// the running program came in (bin/'s parent: versions/N/ or the app folder).
std::optional<std::string> start_connection_rules() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string package_dir = ".";
    if (n > 0) {
        package_dir.assign(exe, static_cast<std::size_t>(n));
        for (int up = 0; up < 2 && package_dir.rfind('/') != std::string::npos; ++up) {
            package_dir.erase(package_dir.rfind('/'));
        }
    }
    ConnectionTrust trust = trust_from(std::getenv("CURL_CA_BUNDLE"), std::getenv("MIRABEL_SERVICE_HOSTS"), package_dir,
                                       [](const std::string& path) { return file_exists(path); });
    log_line("[Native] Certificates verified against " +
             (trust.ca_bundle.empty() ? std::string("curl's own bundle") : trust.ca_bundle));
    set_connection_trust(std::move(trust));
    auto notice = clock_behind_notice(today_utc(), build_date());
    if (notice) log_line("[Native] " + *notice);
    return notice;
}

// The start's notices, each said in turn on the grid: the service
// profile's, the app folder's tidy-up (updates, record files), the clock's;
// and, with neither a device nor a window, how to type keys.
void say_start_notices(AppState& state, const ProfileChoice& service, const std::vector<std::string>& folder_notices,
                       const std::optional<std::string>& clock_notice, const Framebuffer& fb) {
    state.service_label = profile_label(service.profile);
    if (!service.notice.empty()) state.toast.then(service.notice, kStartNoticeFrames);
    for (const std::string& said : folder_notices) state.toast.then(said, kStartNoticeFrames);
    if (clock_notice) state.toast.then(*clock_notice, kStartNoticeFrames);
    if (!fb.has_device() && !fb.has_window()) {
        state.ends_with_terminal_input = true;
        log_line(kHeadlessKeysHint);
    }
}

// The phone remote at start: listening when the settings keep it on, and
// what its file or its start could not do said.
void start_phone_remote(AppState& state, PhoneRemote& remote) {
    if (!remote.load_notice().empty()) state.toast.then(remote.load_notice(), kStartNoticeFrames);
    if (!state.settings.phone_remote) return;
    if (const Status started = remote.start(); !started) {
        log_line("[Remote] Not listening: " + started.message());
        state.toast.then("Phone remote: " + started.message(), kStartNoticeFrames);
    }
}

// The real services, the download thread and the main loop, then the way
// back to the launcher.
[[noreturn]] void run_main_loop(AppState& state, const SharedState& shared, InputQueue& input, TextRenderer& text,
                                PlayerPlayback& playback) {
    YouTubeVideos videos(shared);
    FileRecords records;
    ServerUpdates updates;
    FramebufferDisplay display(text, shared);
    // The download thread runs for the rest of the program; its object is
    // never destroyed, so leaving never waits for a piece to finish.
    auto* downloads = new ProgramDownloads(shared.player);
    downloads->set_download_limit(state.settings.download_limit_gb);
    // What the queue's file said at its reading joins the start's notices.
    while (auto notice = downloads->take_download_notice()) state.toast.then(*notice, kStartNoticeFrames);
    playback.set_downloads(&downloads->queue());
    Services services{videos, records, updates, playback, display, real_machine(), *downloads};
    playback.set_last_of_run([&](const VideoItem&) {
        ScreenContext ctx{state, shared, services, input};
        return run_ends_here(ctx);
    });
    // The phone remote lives as long as the program; it listens while it
    // is on.
    auto* remote_actions = new ProgramRemoteActions(shared, playback.commands());
    auto* remote = new PhoneRemote(".", *remote_actions);
    remote_actions->use(remote);
    services.remote = remote;
    start_phone_remote(state, *remote);
    (void)playback.add_feature(remote_feature(ScreenContext{state, shared, services, input}, *remote));
    display.redraw(state);
    // This version starts: launch.sh never passes it over.
    if (const char* version = std::getenv("MIRABEL_VERSION")) mark_version_reached(".", version);
    MainLoop(state, shared, input, services).run();
    // The launcher never starts on a dark panel.
    if (state.screen_dark) (void)display.set_backlight(true);
    shutdown_to_launcher(state, real_machine(), playback.proxy());
}

}  // namespace

int run_program(const std::vector<std::string>& args) {
    // Writes to a closed socket or pipe are reported as errors, not signals.
    std::signal(SIGPIPE, SIG_IGN);
    print_banner();
    const CommandLine cl = parse_command_line(args);
    if (cl.show_version || cl.show_help) {
        write_stdout_once(std::string(kVersionLine) + "\n" + (cl.show_help ? help_text() : ""));
        return 0;
    }
    if (cl.play) return direct_playback(*cl.play);

    DisplayOnDemand screen;
    const std::vector<std::string> update_notices =
        tidy_app_folder(args, [&]() -> TextRenderer& { return screen.text(); });
    const auto clock_notice = start_connection_rules();
    AppConfig settings = load_settings_value();
    const std::string region = settings.region;
    log_line("[Native] Active region loaded from settings: " + region);

    TextRenderer& text = screen.text();
    Framebuffer& fb = text.target();
    draw_splash(text, kSplashConnecting, 0.25f);
    fb.present();

    if (cl.test_osd || cl.test_paused) {
        save_player_image(text, fb, cl.test_paused.has_value(), cl.test_osd ? *cl.test_osd : *cl.test_paused);
        return 0;
    }

    (void)make_directories(kCacheDir);
    end_children_left_behind();
    SharedState shared;
    shared.region->set(region);
    shared.player->set(player_settings(settings));
    InputQueue input = start_input();
    PlayerPlayback playback(text, input, real_machine(), shared.player, shared.region);
    playback.volume().init_volume();

    const ProfileChoice service = choose_service(trusted_keys("."));
    program_client_chain().use_profile(service.profile);
    use_browser_clients(service.profile);
    AppState state = first_state(std::move(settings), cl, shared, text);
    say_start_notices(state, service, update_notices, clock_notice, fb);
    if (cl.screenshot) {
        save_screenshot(text, state, shared, *cl.screenshot);
        return 0;
    }
    run_main_loop(state, shared, input, text, playback);
}

}  // namespace mirabel
