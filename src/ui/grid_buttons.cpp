#include "ui/grid_buttons.hpp"

#include <algorithm>
#include <random>

#include "base/log.hpp"
#include "base/text.hpp"
#include "graphics/theme.hpp"
#include "input/interruptible.hpp"
#include "player/engine/background_audio.hpp"
#include "ui/card_actions.hpp"
#include "ui/card_menu.hpp"
#include "ui/downloads.hpp"
#include "ui/history.hpp"
#include "ui/listen_menu.hpp"
#include "ui/play_queue.hpp"
#include "ui/playlists_tab.hpp"
#include "ui/search_screen.hpp"
#include "ui/settings_screen.hpp"
#include "youtube/categories.hpp"

namespace mirabel {

namespace {

const std::size_t kPerPage = static_cast<std::size_t>(kTheme.grid.cards_per_page);

constexpr const char* kNoSubscriptionsText = "No subscriptions yet. Press START on a video and choose Subscribe.";
constexpr const char* kNoSubscribedVideosText = "No videos from your subscriptions yet.";
constexpr const char* kSubscriptionsFailedText = "Your subscriptions could not be refreshed. Try again later.";
constexpr const char* kPressBAgainText = "Press B again to exit";
constexpr std::uint32_t kPressBAgainFrames = 120;  // about 2 s
const std::size_t kColumns = static_cast<std::size_t>(kTheme.grid.columns);

// The grid's list grows as the user pages through a search; past this many
// videos (about 330 pages) no more are fetched.
constexpr std::size_t kMaxListedVideos = 2000;

std::size_t page_count(const AppState& s) { return (s.videos.size() + kPerPage - 1) / kPerPage; }

void load_more(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (load_more_of_opened(ctx) || s.videos.size() >= kMaxListedVideos) return;
    // A search's results go on with that search.
    const std::string query = s.search_query.empty() ? category_query(s.category, s.settings.region) : s.search_query;
    const auto more = ctx.ask_while(kLoadingMoreText, Meanwhile::Keep, [&](CancelToken* cancel) {
        return ctx.services.videos.fetch_more_videos(query, cancel);
    });
    if (!more || more->empty()) return;
    for (const auto& v : *more) {
        const bool listed =
            std::any_of(s.videos.begin(), s.videos.end(), [&](const VideoItem& w) { return w.id == v.id; });
        if (!listed) s.videos.push_back(v);
    }
    if (s.search_query.empty()) s.category_cache[s.category] = s.videos;
}

// Near the end of a search's list the next page is fetched.
void end_of_list_check(ScreenContext& ctx) {
    const AppState& s = ctx.state;
    if (list_grows(s) && s.page() + 2 >= page_count(s)) load_more(ctx);
}

void go_to_page(ScreenContext& ctx, std::size_t page) {
    ctx.state.selected = page * kPerPage;
    ctx.request_page_thumbnails();
}

// The subscriptions' tab: the last merged list at once (offline too), and
// a refresh in the background when it is missing or old.
void show_subscriptions(ScreenContext& ctx) {
    const auto channels = ctx.services.records.subscriptions();
    ctx.show_list(ctx.services.videos.subscription_feed());
    if (channels.empty()) {
        ctx.state.empty_text = kNoSubscriptionsText;
        return;
    }
    ctx.state.empty_text = kNoSubscribedVideosText;
    if (!ctx.services.videos.subscription_feed_stale()) return;
    ctx.services.videos.refresh_subscription_feed(channels);
    // Empty until the refresh answers: that is loading, not nothing.
    if (ctx.state.videos.empty()) ctx.state.empty_text.clear();
}

void switch_category(ScreenContext& ctx, Category category) {
    AppState& s = ctx.state;
    // What a cancelled load brings back.
    const Category left = s.category;
    const std::size_t selected = s.selected;
    std::string searched = s.search_query;
    std::string empty = s.empty_text;
    s.category = category;
    s.selected = 0;
    // What the last tab said (a toast, its search) stays with it.
    s.toast.clear();
    s.search_query.clear();
    s.empty_text.clear();
    if (category == kFavoritesCategory) {
        ctx.show_list(ctx.services.records.load_favorites());
        s.empty_text = "No favourites yet. Press Y on a video to keep it here.";
        return;
    }
    if (category == kSubscriptionsCategory) {
        show_subscriptions(ctx);
        return;
    }
    if (category == kHistoryCategory) {
        show_history(ctx);
        return;
    }
    if (category == kPlaylistsCategory) {
        show_playlists_tab(ctx);
        return;
    }
    if (category == kDownloadsCategory) {
        show_downloads(ctx);
        return;
    }
    if (auto it = s.category_cache.find(category); it != s.category_cache.end()) {
        ctx.show_list(it->second);
        return;
    }
    const std::string query = category_query(category, s.settings.region);
    auto videos = ctx.ask_while(std::string("Loading ") + category_name(category) + "...", Meanwhile::Drop,
                                [&](CancelToken* cancel) { return ctx.services.videos.fetch_videos(query, cancel); });
    if (!videos) {
        // Back to the tab the user left, its list as it was.
        s.category = left;
        s.selected = selected;
        s.search_query = std::move(searched);
        s.empty_text = std::move(empty);
        return;
    }
    s.category_cache[category] = *videos;
    ctx.show_list(std::move(*videos));
}

void toggle_favorite(ScreenContext& ctx) {
    AppState& s = ctx.state;
    const auto result = ctx.services.records.toggle_favorite(s.videos[s.selected]);
    if (!result.saved) {
        s.toast.set(save_failure_text(result.saved), 90);
    } else {
        s.toast.set(result.added ? "Added to Favorites" : "Removed from Favorites", 90);
    }
    if (s.category != kFavoritesCategory || !s.search_query.empty()) return;
    // The favourites list is shown, or waits below the lists opened from it.
    const bool shown = s.opened.empty();
    std::vector<VideoItem>& list = shown ? s.videos : s.opened.front().videos;
    std::size_t& selected = shown ? s.selected : s.opened.front().selected;
    list = result.favorites;
    if (!list.empty() && selected >= list.size()) selected = list.size() - 1;
}

void start_background(ScreenContext& ctx, const SessionResult& result, const VideoItem& video) {
    ctx.services.playback.background_audio().start(ctx.state.mini_player, result, video);
}

void stop_background(ScreenContext& ctx, bool with_toast) {
    const NowPlaying now = background_now_playing(ctx.state.mini_player, ctx.services.machine.now());
    remember_background_audio(ctx, now.card, now.live ? 0 : now.position, now.live ? 0 : now.length);
    ctx.services.playback.background_audio().stop(ctx.state.mini_player);
    if (with_toast) ctx.state.toast.set("Background Audio Stopped", 60);
}

void toggle_background_pause(ScreenContext& ctx) {
    MiniPlayerState& m = ctx.state.mini_player;
    if (m.paused()) {
        ctx.services.playback.background_audio().resume(m);
        ctx.state.toast.set("Background Audio Playing", 60);
    } else {
        ctx.services.playback.background_audio().pause(m);
        ctx.state.toast.set("Background Audio Paused", 60);
    }
}

// Keeps where a session left its video (its length once it played to its
// end) with the rest of its card, for the History tab and the watched
// bars. A session that never played keeps nothing.
void remember_position(ScreenContext& ctx, const VideoItem& video, const SessionResult& result) {
    if (!result.played) return;
    // A live stream is kept without a position: it has no place to resume.
    if (result.live) return remember_watch(ctx, video, 0, 0);
    remember_watch(ctx, video, result.finished ? result.total_secs : result.position, result.total_secs);
}

void resume_full_screen(ScreenContext& ctx) {
    auto [video, position] = ctx.services.playback.background_audio().leave(ctx.state.mini_player);
    const SessionResult result = ctx.services.playback.play_video(video, position, "");
    remember_position(ctx, video, result);
    if (result.end == SessionEnd::Minimize) return start_background(ctx, result, video);
    ctx.state.run.end();
}

// A video left part way starts again a little before that point. A
// `carried` notice (a video skipped before this one) shows as it starts.
SessionResult play_from_history(ScreenContext& ctx, const VideoItem& video, PlayOrigin origin,
                                const std::string& carried) {
    std::uint32_t start = 0;
    if (const auto entry = ctx.services.records.watched(video.id)) start = resume_point(*entry);
    std::string notice = start > 0 ? "Resuming at " + clock_time(start) : "";
    if (!carried.empty()) notice = notice.empty() ? carried : carried + " - " + notice;
    const SessionResult result = ctx.services.playback.play_video(video, start, notice, origin);
    remember_position(ctx, video, result);
    return result;
}

// The thumbnail the grid holds for the video, if any.
std::shared_ptr<const Image> thumbnail_of(ScreenContext& ctx, const VideoItem& video) {
    if (video.thumbnail_url.empty()) return nullptr;
    return ctx.shared.thumbnails->with([&](ThumbnailCache& cache) { return cache.find(video.thumbnail_url); });
}

bool start_background_track(ScreenContext& ctx, const VideoItem& track, const std::string& said);

// The run's view of the program: the shown list (growing as the grid's
// does), the Downloads tab's cards on the card, the queue, the player and
// background audio.
class GridRunHost final : public RunHost {
public:
    explicit GridRunHost(ScreenContext& ctx) : ctx_(ctx) {}
    const std::vector<VideoItem>& cards() override { return ctx_.state.videos; }
    bool downloaded_only() override { return shows_tab(ctx_.state, kDownloadsCategory); }
    bool is_downloaded(const std::string& id) override { return mirabel::is_downloaded(ctx_.state, id); }
    void near_end(std::size_t i) override {
        if (list_grows(ctx_.state) && i + 2 >= ctx_.state.videos.size()) load_more(ctx_);
    }
    std::optional<VideoItem> queue_head() override {
        auto queue = ctx_.services.records.queue();
        if (queue.empty()) return std::nullopt;
        return std::move(queue.front());
    }
    std::string take_queue_head() override {
        std::string said;
        (void)mirabel::take_queue_head(ctx_, said);
        return said;
    }
    void select(std::size_t i) override { ctx_.state.selected = i; }
    SessionResult play(const VideoItem& video, PlayOrigin origin, const std::string& carried) override {
        return play_from_history(ctx_, video, origin, carried);
    }
    UpNextChoice up_next(const VideoItem& next) override {
        return ctx_.services.playback.up_next(next, thumbnail_of(ctx_, next));
    }
    void minimized(const SessionResult& result, const VideoItem& video) override {
        start_background(ctx_, result, video);
    }
    bool play_in_background(const VideoItem& video, const std::string& said) override {
        return start_background_track(ctx_, video, said);
    }

private:
    ScreenContext& ctx_;
};

}  // namespace

bool run_ends_here(ScreenContext& ctx) {
    if (!ctx.state.run.active()) return true;
    GridRunHost host(ctx);
    return !ctx.state.run.has_next(host);
}

namespace {

// A run from the selection (in the list's order, or in `order`), then the
// grid again.
void play_run(ScreenContext& ctx, std::optional<std::vector<std::size_t>> order = std::nullopt) {
    AppState& s = ctx.state;
    if (s.mini_player.active) stop_background(ctx, false);
    std::string closing_toast;
    if (s.selected < s.videos.size()) {
        GridRunHost host(ctx);
        s.run.start(host, s.selected, std::move(order));
        closing_toast = s.run.play(host);
    }
    s.toast.clear();
    if (!closing_toast.empty()) s.toast.set(closing_toast, 180);
    ctx.services.display.reset_pan();
    ctx.services.display.redraw(s);
    ctx.input.discard_all();
}

// A in the opened queue: the chosen video leaves the queue as it starts,
// and the run goes on through the queue alone (the list shows the queue as
// it was when the run began).
void play_from_queue_list(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.selected >= s.videos.size()) return;
    std::vector<VideoItem> queue = ctx.services.records.queue();
    std::erase_if(queue, [&](const VideoItem& v) { return v.id == s.videos[s.selected].id; });
    if (const Status saved = ctx.services.records.save_queue(queue); !saved) {
        s.toast.set(save_failure_text(saved), 90);
        return;
    }
    log_line("[Main] From the queue: '" + s.videos[s.selected].title + "' (" + std::to_string(queue.size()) + " left)");
    play_run(ctx, std::vector<std::size_t>{s.selected});
    refresh_queue_list(ctx);
}

void play(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (selected_tab_card(s) != TabCard::None) {
        (void)open_tab_card(ctx);
        return;
    }
    if (shows_queue(s)) return play_from_queue_list(ctx);
    // A playlist's card opens it; its videos play from there.
    if (s.selected < s.videos.size() && s.videos[s.selected].is_playlist()) return open_playlist(ctx);
    // A channel's card (a filtered search's) opens its uploads.
    if (s.selected < s.videos.size() && s.videos[s.selected].is_channel()) {
        const VideoItem card = s.videos[s.selected];
        return open_channel_list(ctx, card.id, card.title);
    }
    play_run(ctx);
}

// Moves: the selection by one card or one row; Down and Right near the end
// of the list load more.
// A selection that moved onto another page brings that page into view.
void select_card(ScreenContext& ctx, std::size_t index) {
    const std::size_t page = ctx.state.page();
    ctx.state.selected = index;
    if (ctx.state.page() != page) ctx.request_page_thumbnails();
}
void move_up(ScreenContext& ctx) {
    if (ctx.state.selected >= kColumns) select_card(ctx, ctx.state.selected - kColumns);
}
void move_down(ScreenContext& ctx) {
    if (ctx.state.selected + kColumns < ctx.state.videos.size()) select_card(ctx, ctx.state.selected + kColumns);
    end_of_list_check(ctx);
}
void move_left(ScreenContext& ctx) {
    if (ctx.state.selected > 0) select_card(ctx, ctx.state.selected - 1);
}
void move_right(ScreenContext& ctx) {
    if (ctx.state.selected + 1 < ctx.state.videos.size()) select_card(ctx, ctx.state.selected + 1);
    end_of_list_check(ctx);
}

// Pages: the next page past the last loads more (not in Favorites).
void previous_page(ScreenContext& ctx) {
    if (ctx.state.page() > 0) go_to_page(ctx, ctx.state.page() - 1);
}
void next_page(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.page() + 1 < page_count(s)) {
        go_to_page(ctx, s.page() + 1);
    } else if (list_grows(s)) {
        load_more(ctx);
        if (s.page() + 1 < page_count(s)) go_to_page(ctx, s.page() + 1);
    }
}

// Categories, round from the first to History and back (leaving a
// list opened from a card).
void previous_category(ScreenContext& ctx) {
    ctx.state.opened.clear();
    const Category c = ctx.state.category;
    switch_category(ctx, c == 0 ? kCategoryCount - 1 : static_cast<Category>(c - 1));
}
void next_category(ScreenContext& ctx) {
    ctx.state.opened.clear();
    const Category c = ctx.state.category;
    switch_category(ctx, c + 1 >= kCategoryCount ? 0 : static_cast<Category>(c + 1));
}

// B on the category's own list asks first: a second B while the question
// shows leaves.
void leave_from_b(ScreenContext& ctx) {
    if (close_opened_list(ctx)) {
        // Back on the Playlists tab: its counts as they are now.
        if (shows_tab(ctx.state, kPlaylistsCategory)) show_playlists_tab(ctx, true);
        return;
    }
    if (back_from_search(ctx)) return;
    Toast& toast = ctx.state.toast;
    if (!toast.visible() || toast.text != kPressBAgainText) {
        toast.set(kPressBAgainText, kPressBAgainFrames);
        return;
    }
    log_line("[Native] B button pressed in Grid. Exiting cleanly to MainUI.");
    ctx.state.running = false;
}
void leave_from_menu(ScreenContext& ctx) {
    log_line("[Native] Menu button pressed. Exiting cleanly to MainUI.");
    ctx.state.running = false;
}
// Y: on a History card the video leaves the history; elsewhere the card's
// favourite is toggled.
void y_on_card(ScreenContext& ctx) {
    if (undo_unsubscribe(ctx)) return;
    // A search that found nothing: its query to change.
    if (ctx.state.videos.empty() && !ctx.state.search_query.empty() && ctx.state.opened.empty()) {
        edit_search(ctx.state);
        return;
    }
    if (shows_tab(ctx.state, kPlaylistsCategory)) return;  // no favourites among the user's own lists
    if (shows_tab(ctx.state, kHistoryCategory)) {
        remove_selection_from_history(ctx);
    } else {
        favorite_selection(ctx);
    }
}
void search(ScreenContext& ctx) {
    ctx.state.recent_searches = ctx.services.records.recent_searches();
    open_search(ctx.state);
}
void settings(ScreenContext& ctx) { open_settings(ctx.state); }
void card_menu(ScreenContext& ctx) { open_card_menu(ctx); }
void stop_background_with_toast(ScreenContext& ctx) {
    stop_background(ctx, true);
    ctx.state.run.end();
}
void volume_up(ScreenContext& ctx) { ctx.state.toast.set(ctx.services.playback.change_volume(true), 60); }
void volume_down(ScreenContext& ctx) { ctx.state.toast.set(ctx.services.playback.change_volume(false), 60); }

void open_banner_menu(ScreenContext& ctx) { open_listen_menu(ctx.state); }

struct GridKey {
    Button button;
    void (*action)(ScreenContext&);
};

// What each key does while browsing.
constexpr GridKey kBrowsingKeys[] = {
    {Button::Up, move_up},           {Button::Down, move_down},         {Button::Left, move_left},
    {Button::Right, move_right},     {Button::L2, previous_page},       {Button::R2, next_page},
    {Button::L1, previous_category}, {Button::R1, next_category},       {Button::A, play},
    {Button::B, leave_from_b},       {Button::Menu, leave_from_menu},   {Button::X, search},
    {Button::Y, y_on_card},          {Button::Select, settings},        {Button::Start, card_menu},
    {Button::VolumeUp, volume_up},   {Button::VolumeDown, volume_down},
};

void skip_background_forward(ScreenContext& ctx);
void skip_background_back(ScreenContext& ctx);

// The keys that mean something else while background audio plays; the rest
// keep their browsing meaning.
constexpr GridKey kBackgroundAudioKeys[] = {
    {Button::B, stop_background_with_toast}, {Button::X, resume_full_screen},
    {Button::Y, toggle_background_pause},    {Button::Select, stop_background_with_toast},
    {Button::Start, open_banner_menu},       {Button::R2, skip_background_forward},
    {Button::L2, skip_background_back},
};

template <std::size_t N>
const GridKey* find_key(const GridKey (&keys)[N], Button b) {
    for (const GridKey& k : keys) {
        if (k.button == b) return &k;
    }
    return nullptr;
}

}  // namespace

void show_refreshed_feed(ScreenContext& ctx, const FeedRefresh& feed) {
    AppState& s = ctx.state;
    // Said only on the tab it belongs to.
    if (!shows_tab(s, kSubscriptionsCategory)) return;
    if (feed.failed > 0) {
        s.toast.set(
            std::to_string(feed.failed) + " of " + std::to_string(feed.channels) + " channels could not be refreshed",
            120);
    }
    if (s.videos.empty())
        s.empty_text = feed.failed == feed.channels ? kSubscriptionsFailedText : kNoSubscribedVideosText;
    if (feed.failed == feed.channels) return;
    const std::string at = s.selected < s.videos.size() ? s.videos[s.selected].id : "";
    s.videos = feed.videos;
    const auto same = std::find_if(s.videos.begin(), s.videos.end(), [&](const VideoItem& v) { return v.id == at; });
    s.selected = same != s.videos.end() ? static_cast<std::size_t>(same - s.videos.begin()) : 0;
    ctx.request_page_thumbnails();
}

void favorite_selection(ScreenContext& ctx) {
    if (ctx.state.selected < ctx.state.videos.size()) toggle_favorite(ctx);
}

namespace {

// Starts `track` in the background from where the history left it (with
// `said` as its toast); false, with the reason in a toast, when it cannot.
bool start_background_track(ScreenContext& ctx, const VideoItem& track, const std::string& said) {
    AppState& s = ctx.state;
    std::uint32_t start = 0;
    if (const auto entry = ctx.services.records.watched(track.id)) start = resume_point(*entry);
    auto stream = ctx.services.playback.background_stream(track, start);
    if (!stream) {
        log_line("[Main] Background audio cannot go on with '" + track.title + "': " + stream.error().message);
        // B or Menu while its streams were resolved: the user stopped it.
        if (stream.error().message == kBackgroundStoppedText) {
            s.toast.set(kBackgroundStoppedText, 60);
        } else {
            s.toast.set("Background audio stopped: " + stream.error().message, 120);
        }
        return false;
    }
    ctx.services.playback.background_audio().start(s.mini_player, *stream, track);
    if (!said.empty()) s.toast.set(said, 120);
    return true;
}

// The run background audio goes on with: the one it came from, else one
// from its track's card in the shown list.
void ensure_run(ScreenContext& ctx, GridRunHost& host, const VideoItem& track) {
    PlayRun& run = ctx.state.run;
    if (run.active() && run.current().video.id == track.id) return;
    run.adopt(host, track);
}

// R2 with background audio: the next track now (as after a natural end),
// unless there is none (then the sound goes on and a toast says so).
void skip_background_forward(ScreenContext& ctx) {
    AppState& s = ctx.state;
    GridRunHost host(ctx);
    const VideoItem current = s.mini_player.video;
    ensure_run(ctx, host, current);
    if (!s.run.has_next(host)) {
        s.toast.set("Nothing more to play", 90);
        return;
    }
    log_line("[Main] Background audio skips '" + current.title + "'");
    stop_background(ctx, false);
    if (!s.run.go_on(host)) s.run.end();
}

// L2 with background audio: back through the tracks it went on from, else
// to the list's card before the current one.
void skip_background_back(ScreenContext& ctx) {
    AppState& s = ctx.state;
    GridRunHost host(ctx);
    ensure_run(ctx, host, s.mini_player.video);
    const auto previous = s.run.previous();
    if (!previous) {
        s.toast.set("Nothing to go back to", 90);
        return;
    }
    log_line("[Main] Background audio goes back to '" + previous->title + "'");
    stop_background(ctx, false);
    if (!s.run.go_back(host)) s.run.end();
}

}  // namespace

bool continue_background(ScreenContext& ctx, const VideoItem& ended) {
    GridRunHost host(ctx);
    ensure_run(ctx, host, ended);
    if (ctx.state.run.go_on(host)) return true;
    ctx.state.run.end();
    return false;
}

void shuffle_play(ScreenContext& ctx) {
    AppState& s = ctx.state;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < s.videos.size(); ++i) {
        if (s.videos[i].is_video()) order.push_back(i);
    }
    if (order.empty()) return;
    std::mt19937 random(static_cast<std::uint32_t>(ctx.services.machine.now().time_since_epoch().count()));
    std::shuffle(order.begin(), order.end(), random);
    log_line("[Main] Shuffle play: " + std::to_string(order.size()) + " videos");
    s.selected = order.front();
    play_run(ctx, std::move(order));
}

void play_tab_card(ScreenContext& ctx, bool shuffled) {
    const TabCard card = selected_tab_card(ctx.state);
    if (card == TabCard::None || !open_tab_card(ctx)) return;
    AppState& s = ctx.state;
    if (s.videos.empty()) {
        s.toast.set(card == TabCard::Queue ? "The queue is empty" : "Nothing to play", 90);
        return;
    }
    if (shuffled) return shuffle_play(ctx);
    s.selected = 0;
    play(ctx);
}

void play_from(ScreenContext& ctx, const VideoItem& video, std::uint32_t start) {
    const std::string notice = start > 0 ? "Playing from " + clock_time(start) : "";
    const SessionResult result = ctx.services.playback.play_video(video, start, notice);
    remember_position(ctx, video, result);
    if (result.end == SessionEnd::Minimize) start_background(ctx, result, video);
}

void handle_grid_button(ScreenContext& ctx, Button b) {
    // A key while the sleep timer fades the sound only cancels its end.
    if (SleepTimer* timer = ctx.services.playback.sleep_timer(); timer && ctx.state.mini_player.active) {
        if (std::string said = timer->cancel_fade(); !said.empty()) return ctx.state.toast.set(said, 90);
    }
    const GridKey* key = ctx.state.mini_player.active ? find_key(kBackgroundAudioKeys, b) : nullptr;
    if (!key) key = find_key(kBrowsingKeys, b);
    if (key) key->action(ctx);
}

void play_queue_from_head(ScreenContext& ctx) {
    open_queue_list(ctx);
    if (ctx.state.videos.empty()) return;
    ctx.state.selected = 0;
    play_from_queue_list(ctx);
}

}  // namespace mirabel
