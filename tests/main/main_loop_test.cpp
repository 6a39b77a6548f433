#include "main/main_loop.hpp"

#include <gtest/gtest.h>

#include "remote/phone_remote.hpp"
#include "support/fake_machine.hpp"
#include "test_util.hpp"
#include "ui/card_menu.hpp"
#include "ui/grid.hpp"
#include "ui/grid_buttons.hpp"
#include "ui/playlists_tab.hpp"
#include "ui/screen_off.hpp"
#include "ui/search_screen.hpp"
#include "ui/subscriptions_screen.hpp"
#include "youtube/categories.hpp"
#include "youtube/search.hpp"
#include "youtube/trust.hpp"

namespace mirabel {
namespace {

using std::chrono::seconds;

std::vector<VideoItem> videos(const std::string& prefix, int n) {
    std::vector<VideoItem> out;
    for (int i = 0; i < n; ++i) {
        const std::string id = prefix + std::to_string(i);
        out.push_back({id, "Title " + id, "A", "1 view", "01:00", "https://t/vi/" + id + "/mq.jpg"});
    }
    return out;
}

using test::contains;
using test::ids;

// Records what the loop and the screens asked for and answers from tables.
class FakeServices final : public VideoSource,
                           public RecordStore,
                           public UpdateSource,
                           public PlaybackService,
                           public Display,
                           public DownloadService {
public:
    std::vector<VideoItem> fetch_videos(const std::string& q, CancelToken* cancel) override {
        calls.push_back("fetch " + q);
        if (hung(cancel)) return {};
        return results.count(q) ? results[q] : std::vector<VideoItem>{};
    }
    std::vector<VideoItem> fetch_more_videos(const std::string& q, CancelToken* cancel) override {
        calls.push_back("more " + q);
        if (hung(cancel)) return {};
        return more;
    }
    std::optional<std::vector<VideoItem>> search_videos(const std::string& q, CancelToken* cancel) override {
        calls.push_back("search " + q);
        if (hung(cancel)) return std::nullopt;
        return results.count(q) ? results[q] : std::vector<VideoItem>{};
    }
    // With `hang` set every request waits until it is cancelled, as one to
    // a server that never answers (true then).
    bool hung(CancelToken* cancel) const {
        if (!hang || !cancel) return false;
        cancel->wait();
        return true;
    }
    bool hang = false;
    SessionResult play_video(const VideoItem& v, std::uint32_t start, const std::string& notice,
                             PlayOrigin origin) override {
        calls.push_back("play " + v.id + " at " + std::to_string(start) + (notice.empty() ? "" : " (" + notice + ")") +
                        (origin == PlayOrigin::Continued ? " [continued]" : ""));
        if (play_results.empty()) return SessionResult{SessionEnd::Exit};
        const SessionResult r = play_results.front();
        play_results.erase(play_results.begin());
        return r;
    }
    std::vector<VideoItem> load_favorites() override { return favorites; }
    ToggleResult toggle_favorite(const VideoItem& v) override {
        if (save_error) return {true, favorites, Status(Error{*save_error})};
        const auto it = std::find(favorites.begin(), favorites.end(), v);
        if (it != favorites.end()) {
            favorites.erase(it);
            return {false, favorites, {}};
        }
        favorites.insert(favorites.begin(), v);
        return {true, favorites, {}};
    }
    Status save_settings(const AppConfig& s) override {
        calls.push_back("save " + s.region +
                        (s.download_limit_gb ? " limit " + std::to_string(s.download_limit_gb) : ""));
        if (save_error) return Error{*save_error};
        return {};
    }
    std::optional<WatchEntry> watched(const std::string& id) override {
        for (const auto& e : watch_history) {
            if (e.id == id) return e;
        }
        return std::nullopt;
    }
    Status save_watch(const WatchEntry& e) override {
        saved.push_back(e.id + " at " + std::to_string(e.position) + "/" + std::to_string(e.total));
        std::erase_if(watch_history, [&](const WatchEntry& o) { return o.id == e.id; });
        watch_history.insert(watch_history.begin(), e);
        return {};
    }
    void prefetch(const std::string& id) override { prefetched.push_back(id); }
    Result<UpdateInfo> check_for_update() override { return Error{"offline"}; }
    Status install_update(const std::string&) override { return Error{"offline"}; }
    std::string change_volume(bool up) override { return up ? "Volume: 45%" : "Volume: 35%"; }
    void request_thumbnail(const std::string& url) override { thumbnails.push_back(url); }
    void redraw(const AppState& s) override {
        ++redraws;
        if (on_redraw) on_redraw(s);
    }
    std::function<void(const AppState&)> on_redraw;
    void reset_pan() override { calls.push_back("reset pan"); }
    // The panel: its backlight switched (refused with `no_backlight`) and
    // its blank frame, recorded with the redraws in between.
    Status set_backlight(bool on) override {
        screen.push_back(std::string(on ? "backlight on" : "backlight off") + (no_backlight ? " refused" : ""));
        if (no_backlight) return Error{"no backlight under /sys/class/backlight"};
        return {};
    }
    void blank() override { screen.push_back("blank at " + std::to_string(redraws)); }
    std::vector<std::string> screen;
    bool no_backlight = false;
    SleepTimer* sleep_timer() override { return &timer; }
    NowPlaying playing_now() override { return now; }
    NowPlaying now;
    SleepTimer timer{SleepTimerSeams{[this] { return sys.now(); }, [this](int p) { fades.push_back(p); }, nullptr}};
    std::vector<int> fades;
    BackgroundAudio& background_audio() override { return audio; }
    Result<SessionResult> background_stream(const VideoItem& v, std::uint32_t start) override {
        calls.push_back("background " + v.id + " at " + std::to_string(start));
        SessionResult r{SessionEnd::Minimize};
        r.position = start;
        r.total_secs = 60;
        r.port = 41234;
        return r;
    }
    // Each Up next shown ("vX" or "vX with thumbnail"), answered from the
    // table (the countdown's end when it runs out).
    UpNextChoice up_next(const VideoItem& next, const std::shared_ptr<const Image>& thumbnail) override {
        up_nexts.push_back(next.id + (thumbnail ? " with thumbnail" : ""));
        if (up_next_choices.empty()) return UpNextChoice::CountedDown;
        const UpNextChoice c = up_next_choices.front();
        up_next_choices.erase(up_next_choices.begin());
        return c;
    }
    std::vector<std::string> up_nexts;
    std::vector<UpNextChoice> up_next_choices;
    Result<VideoPage> channel_page(const std::string& id, const std::string& name, const std::string& token,
                                   CancelToken* cancel) override {
        calls.push_back("channel " + id + " (" + name + ")" + (token.empty() ? "" : " after " + token));
        if (hung(cancel)) return Error{"cancelled"};
        const auto it = channel_pages.find(token);
        if (it == channel_pages.end()) return Error{"no videos"};
        return it->second;
    }
    Result<VideoPage> playlist_page(const std::string& id, const std::string& token, CancelToken* cancel) override {
        calls.push_back("playlist " + id + (token.empty() ? "" : " after " + token));
        if (hung(cancel)) return Error{"cancelled"};
        const auto it = playlist_pages.find(token);
        if (it == playlist_pages.end()) return Error{"no videos"};
        return it->second;
    }
    std::map<std::string, VideoPage> playlist_pages;  // by the token asked with
    Result<std::vector<VideoItem>> channel_playlists(const std::string& id, const std::string& name,
                                                     CancelToken* cancel) override {
        calls.push_back("playlists of " + id + " (" + name + ")");
        if (hung(cancel)) return Error{"cancelled"};
        if (playlist_cards.empty()) return Error{"no playlists"};
        return playlist_cards;
    }
    std::vector<VideoItem> playlist_cards;
    Result<std::vector<VideoItem>> related_videos(const std::string& id, CancelToken* cancel) override {
        calls.push_back("related " + id);
        if (hung(cancel)) return Error{"cancelled"};
        if (related.empty()) return Error{"no videos"};
        return related;
    }
    Result<std::string> channel_of(const std::string& id, CancelToken* cancel) override {
        calls.push_back("channel of " + id);
        if (hung(cancel)) return Error{"cancelled"};
        if (channel_of_card.empty()) return Error{"no answer"};
        return channel_of_card;
    }
    std::vector<Channel> subscriptions() override { return subscribed; }
    SubscribeResult toggle_subscription(const Channel& c) override {
        calls.push_back("toggle subscription " + c.id + " " + c.name);
        const auto same = [&](const Channel& o) { return o.id == c.id; };
        if (std::any_of(subscribed.begin(), subscribed.end(), same)) {
            std::erase_if(subscribed, same);
            return {false, false, subscribed, {}};
        }
        if (subscribed.size() >= kMaxSubscriptions) return {false, true, subscribed, {}};
        subscribed.push_back(c);
        return {true, false, subscribed, {}};
    }

    std::vector<VideoItem> subscription_feed() override { return cached_feed; }
    bool subscription_feed_stale() override { return feed_stale; }
    void refresh_subscription_feed(const std::vector<Channel>& channels) override {
        calls.push_back("refresh " + std::to_string(channels.size()) + " channels");
    }
    std::optional<FeedRefresh> take_refreshed_feed() override { return std::exchange(refreshed, std::nullopt); }
    void subscribed_to(const Channel& c, const std::vector<Channel>& all) override {
        calls.push_back("feed of " + c.id + " of " + std::to_string(all.size()));
    }
    void unsubscribed_from(const std::string& id) override { calls.push_back("feed without " + id); }
    std::vector<FeedVideo> subscription_uploads() override { return uploads; }
    std::vector<FeedVideo> uploads;

    void request_suggestions(const std::string& text) override { calls.push_back("suggest " + text); }
    std::optional<SuggestionAnswer> take_suggestions() override {
        return std::exchange(suggestion_answer, std::nullopt);
    }
    std::vector<WatchEntry> history() override { return watch_history; }
    Status forget_watched(const std::string& id) override {
        calls.push_back("forget " + id);
        if (save_error) return Error{*save_error};
        std::erase_if(watch_history, [&](const WatchEntry& e) { return e.id == id; });
        return {};
    }
    Status restore_watched(const WatchEntry& e, std::size_t index) override {
        watch_history.insert(watch_history.begin() + static_cast<std::ptrdiff_t>(std::min(index, watch_history.size())),
                             e);
        return {};
    }
    Status clear_history() override {
        calls.push_back("clear history");
        watch_history.clear();
        return {};
    }

    std::vector<VideoItem> queue() override { return play_queue; }
    PlayQueueChange add_to_queue(const VideoItem& v, QueuePlace place) override {
        PlayQueueChange change{QueuePlacing::Placed, {}, play_queue};
        change.placing = place_in_queue(change.queue, v, place);
        if (save_error) return {change.placing, Status(Error{*save_error}), play_queue};
        play_queue = change.queue;
        return change;
    }
    Status save_queue(const std::vector<VideoItem>& q) override {
        calls.push_back("save queue of " + std::to_string(q.size()));
        if (save_error) return Error{*save_error};
        play_queue = q;
        return {};
    }
    std::vector<VideoItem> play_queue;
    PlaylistsLoad playlists() override { return {user_playlists, 0, {}, true}; }
    Status save_playlists(const std::vector<UserPlaylist>& p) override {
        calls.push_back("save playlists");
        if (save_error) return Error{*save_error};
        user_playlists = p;
        return {};
    }
    std::vector<UserPlaylist> user_playlists = with_watch_later({});

    std::vector<DownloadEntry> downloads() override { return download_queue; }
    std::uint64_t downloads_revision() override { return download_revision; }
    DownloadChange queue_download(const VideoItem& v) override {
        calls.push_back("download " + v.id);
        DownloadEntry e;
        e.video = v;
        download_queue.push_back(e);
        ++download_revision;
        return {true, false, {}};
    }
    DownloadChange delete_download(const std::string& id) override {
        calls.push_back("delete download " + id);
        std::erase_if(download_queue, [&](const DownloadEntry& e) { return e.video.id == id; });
        ++download_revision;
        return {true, false, {}};
    }
    std::optional<std::string> take_download_notice() override { return std::exchange(download_notice, std::nullopt); }
    DownloadChange retry_download(const std::string& id) override {
        calls.push_back("retry download " + id);
        for (auto& e : download_queue) {
            if (e.video.id == id) e.state = DownloadEntry::State::Queued;
        }
        ++download_revision;
        return {true, false, {}};
    }
    std::uint64_t bytes_on_card(const std::string& id) override { return part_bytes[id]; }

    std::map<std::string, std::uint64_t> part_bytes;
    std::vector<DownloadEntry> download_queue;  // oldest first
    std::uint64_t download_revision = 1;
    std::optional<std::string> download_notice;
    std::optional<SuggestionAnswer> suggestion_answer;
    std::vector<VideoItem> cached_feed;
    bool feed_stale = false;
    std::optional<FeedRefresh> refreshed;
    std::map<std::string, VideoPage> channel_pages;  // by the token asked with
    std::vector<VideoItem> related;
    std::string channel_of_card;
    std::vector<Channel> subscribed;
    std::map<std::string, std::vector<VideoItem>> results;
    std::vector<VideoItem> more;
    std::vector<SessionResult> play_results;
    std::vector<VideoItem> favorites;
    std::optional<std::string> save_error;  // every save fails with this
    std::vector<WatchEntry> watch_history;  // history.json, most recent first
    std::vector<std::string> saved;         // watch positions saved
    std::vector<std::string> prefetched;    // cards whose streams were asked for ahead
    std::vector<std::string> calls;
    std::vector<std::string> thumbnails;
    int redraws = 0;
    test::FakeMachine sys;
    ActiveProxy slot;
    BackgroundAudio audio{sys, slot, [](const std::string&, CancelToken*) -> Resolution { return {}; }};
};

struct Loop {
    Loop() : sender(input.sender()), loop(state, shared, input, wired) {
        state.settings.region = "US";
        shared.region->set("US");
        state.videos = videos("v", 12);
        state.category_cache[0] = state.videos;
    }
    // Presses the buttons, then runs one frame.
    void press(std::initializer_list<Button> buttons) {
        for (Button b : buttons) sender.send(b);
        testing::internal::CaptureStdout();
        loop.frame();
        log += testing::internal::GetCapturedStdout();
    }
    AppState state;
    SharedState shared;
    InputQueue input;
    ButtonSender sender;
    FakeServices services;
    Services wired{services, services, services, services, services, services.sys, services};
    MainLoop loop;
    std::string log;
};

TEST(MainLoop, DownOnASmallGridStillChecksTheEndOfTheList) {
    Loop l;
    l.state.videos = videos("v", 5);
    l.state.selected = 2;
    l.services.more = videos("m", 3);
    l.press({Button::Down});
    EXPECT_EQ(l.state.selected, 2u);
    EXPECT_EQ(l.services.calls, std::vector<std::string>{"more latest videos news today"});
    EXPECT_EQ(ids(l.state.videos), (std::vector<std::string>{"v0", "v1", "v2", "v3", "v4", "m0", "m1", "m2"}));
    EXPECT_EQ(l.state.category_cache[0].size(), 8u);
}

// A search's results load more of that search, not of the category under
// them; the category's cache keeps its own list.
TEST(MainLoop, SearchResultsGoOnWithTheirSearch) {
    Loop l;
    l.state.search_query = "cats";
    l.state.videos = videos("c", 6);
    l.services.more = videos("m", 3);
    l.press({Button::R2});
    EXPECT_EQ(l.services.calls, std::vector<std::string>{"more cats"});
    EXPECT_EQ(l.state.videos.size(), 9u);
    EXPECT_EQ(l.state.category_cache[0].size(), 12u);
}

TEST(MainLoop, PagingByShoulderButtonsAndLoadingMore) {
    Loop l;
    l.press({Button::R2});
    EXPECT_EQ(l.state.page(), 1u);
    EXPECT_EQ(l.state.selected, 6u);
    EXPECT_EQ(l.services.thumbnails.size(), 6u);
    l.services.more = videos("v", 3);  // all already listed: nothing appended
    l.press({Button::R2});
    EXPECT_EQ(l.state.page(), 1u);
    l.services.more = videos("n", 2);
    l.press({Button::R2});
    EXPECT_EQ(l.state.page(), 2u);
    EXPECT_EQ(l.state.selected, 12u);
    l.press({Button::L2, Button::Left});
    EXPECT_EQ(l.state.page(), 0u);  // L2 to page 1 (selected 6), Left to 5: page 0
    EXPECT_EQ(l.state.selected, 5u);
}

TEST(MainLoop, CategoriesFavouritesAndTheCache) {
    Loop l;
    l.services.favorites = videos("f", 7);
    l.press({Button::L1, Button::L1, Button::L1, Button::L1,
             Button::L1});  // round past Downloads, Playlists, History, Subscriptions
    EXPECT_EQ(l.state.category, kFavoritesCategory);
    EXPECT_EQ(ids(l.state.videos), ids(l.services.favorites));
    l.press({Button::R2, Button::R2});  // the last favourites page: nothing more
    EXPECT_EQ(l.state.page(), 1u);
    EXPECT_TRUE(l.services.calls.empty());
    l.press({Button::R1, Button::R1, Button::R1, Button::R1, Button::R1});
    EXPECT_EQ(l.state.category, 0);
    EXPECT_TRUE(l.services.calls.empty());  // from the cache
    l.services.results["official music video hits top tracks"] = videos("mu", 4);
    l.press({Button::R1});
    EXPECT_EQ(l.services.calls, std::vector<std::string>{"fetch official music video hits top tracks"});
    EXPECT_EQ(ids(l.state.videos), ids(videos("mu", 4)));
    EXPECT_FALSE(l.state.toast.visible());
    EXPECT_FALSE(l.state.category_cache.count(kFavoritesCategory));
}

TEST(MainLoop, RemovingTheOnlyFavouriteLeavesAnEmptyGrid) {
    Loop l;
    l.services.favorites = videos("f", 1);
    l.press({Button::L1, Button::L1, Button::L1, Button::L1, Button::L1, Button::Y});
    EXPECT_TRUE(l.state.videos.empty());
    EXPECT_EQ(l.state.toast.text, "Removed from Favorites");
    l.press({Button::R1, Button::R1, Button::R1, Button::R1, Button::R1, Button::Y});
    EXPECT_EQ(l.state.toast.text, "Added to Favorites");
    EXPECT_EQ(l.services.favorites.size(), 1u);
}

// A request refused for its peer's certificate (on any thread) is said on
// screen with its reason at the next frame, once.
TEST(MainLoop, ARefusedCertificateIsSaidOnScreenOnce) {
    Loop l;
    (void)take_secure_failure();
    note_secure_failure("the handheld's clock is wrong (2020-01-01)");
    l.press({});
    EXPECT_EQ(l.state.toast.text, "Could not reach YouTube securely: the handheld's clock is wrong (2020-01-01)");
    l.state.toast.text.clear();
    l.press({});
    EXPECT_EQ(l.state.toast.text, "");
    note_secure_failure("the certificate could not be verified");
    l.press({});
    EXPECT_EQ(l.state.toast.text, "Could not reach YouTube securely: the certificate could not be verified");
}

// A favourite that cannot be saved says why instead of the success toast,
// and the Favorites tab keeps the list as it is on the card.
TEST(MainLoop, AFailedSaveIsSaidOnScreen) {
    const std::pair<std::string, std::string> cases[] = {
        {"File: cannot write ./favorites.json: No space left on device", "Could not save: card full"},
        {"File: cannot create a temporary file for ./favorites.json: Read-only file system",
         "Could not save: card is read-only"},
        {"File: cannot write ./favorites.json: Input/output error", "Could not save: write error"},
    };
    for (const auto& [error, toast] : cases) {
        Loop l;
        l.services.favorites = videos("f", 2);
        l.services.save_error = error;
        l.press({Button::L1, Button::L1, Button::L1, Button::L1, Button::L1, Button::Y});
        EXPECT_EQ(l.state.toast.text, toast) << error;
        EXPECT_EQ(ids(l.state.videos), ids(videos("f", 2))) << error;
    }
}

TEST(MainLoop, PlayingOnLoadsMoreAtTheEndAndPreviousStopsAtTheFirst) {
    Loop l;
    l.state.videos = videos("s", 2);
    l.state.selected = 1;
    l.services.more = videos("m", 2);
    l.services.play_results = {SessionResult{SessionEnd::Finished}, SessionResult{SessionEnd::PrevVideo},
                               SessionResult{SessionEnd::PrevVideo}, SessionResult{SessionEnd::PrevVideo},
                               SessionResult{SessionEnd::Exit}};
    l.sender.send(Button::A);
    l.press({});
    EXPECT_EQ(l.services.calls,
              (std::vector<std::string>{"play s1 at 0", "more latest videos news today", "play m0 at 0 [continued]",
                                        "play s1 at 0", "play s0 at 0", "play s0 at 0", "reset pan"}));
    EXPECT_EQ(l.state.selected, 0u);
}

// Play next and Add to queue from the card menu; a natural end or Next
// takes the queue's head off the queue before the list's next card, and
// Previous goes back through what the run played.
TEST(PlayQueueRun, TheQueueComesBeforeTheListAndPreviousGoesBackThroughTheRun) {
    Loop l;
    l.state.selected = 3;
    l.press({Button::Start, Button::Down, Button::Down, Button::Down, Button::Down, Button::Down, Button::A});
    EXPECT_EQ(l.state.toast.text, "Plays next");
    l.press({Button::Right, Button::Start, Button::Down, Button::Down, Button::Down, Button::Down, Button::Down,
             Button::Down, Button::A});
    EXPECT_EQ(l.state.toast.text, "Added to the queue (2)");
    l.press(
        {Button::Start, Button::Down, Button::Down, Button::Down, Button::Down, Button::Down, Button::Down, Button::A});
    EXPECT_EQ(l.state.toast.text, "Already in the queue");
    l.press(
        {Button::Left, Button::Start, Button::Down, Button::Down, Button::Down, Button::Down, Button::Down, Button::A});
    EXPECT_EQ(l.state.toast.text, "Already next in the queue");
    EXPECT_EQ(ids(l.services.play_queue), (std::vector<std::string>{"v3", "v4"}));

    l.services.calls.clear();
    l.state.selected = 0;
    l.services.play_results = {SessionResult{SessionEnd::Finished},  SessionResult{SessionEnd::NextVideo},
                               SessionResult{SessionEnd::PrevVideo}, SessionResult{SessionEnd::Finished},
                               SessionResult{SessionEnd::Finished},  SessionResult{SessionEnd::Exit}};
    l.sender.send(Button::A);
    l.press({});
    EXPECT_EQ(l.services.calls,
              (std::vector<std::string>{"play v0 at 0", "save queue of 1", "play v3 at 0 [continued]",
                                        "save queue of 0", "play v4 at 0", "play v3 at 0", "play v1 at 0 [continued]",
                                        "play v2 at 0 [continued]", "reset pan"}));
    EXPECT_TRUE(l.services.play_queue.empty());
    EXPECT_EQ(l.state.selected, 2u);  // the list's card the run ended on
    // Up next shows at the natural ends only.
    EXPECT_EQ(l.services.up_nexts, (std::vector<std::string>{"v3", "v1", "v2"}));

    // A on Up next plays at once as the user's choice; B ends the run on
    // the card that ended.
    l.services.calls.clear();
    l.services.up_nexts.clear();
    l.state.selected = 5;
    l.services.play_results = {SessionResult{SessionEnd::Finished}, SessionResult{SessionEnd::Finished}};
    l.services.up_next_choices = {UpNextChoice::PlayNow, UpNextChoice::Back};
    l.sender.send(Button::A);
    l.press({});
    EXPECT_EQ(l.services.calls, (std::vector<std::string>{"play v5 at 0", "play v6 at 0", "reset pan"}));
    EXPECT_EQ(l.services.up_nexts, (std::vector<std::string>{"v6", "v7"}));
    EXPECT_EQ(l.state.selected, 6u);

    // A queue that cannot be saved still plays its head, and says so.
    l.services.calls.clear();
    l.state.selected = 2;
    l.services.play_queue = {l.state.videos[7]};
    l.services.save_error = "No space left on device";
    l.services.play_results = {SessionResult{SessionEnd::Finished}, SessionResult{SessionEnd::Exit}};
    l.sender.send(Button::A);
    l.press({});
    EXPECT_EQ(l.services.calls,
              (std::vector<std::string>{"play v2 at 0", "save queue of 0",
                                        "play v7 at 0 (Could not save: card full) [continued]", "reset pan"}));
}

// A playlist's card among a search's: A opens it ("Playlist: TITLE") and
// its next page comes as the list grows; B goes back to the card. Runs
// pass over the card; it has no menu of a video's.
TEST(PlaylistCards, OpenPageOnAndPassedOverByRuns) {
    Loop l;
    l.state.videos = videos("v", 3);
    VideoItem& card = l.state.videos[1];
    card.id = "PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj";
    card.title = "Hits";
    card.duration = "9 videos";
    card.kind = VideoItem::Kind::Playlist;
    l.services.playlist_pages[""] = VideoPage{videos("p", 6), "T2"};
    l.services.playlist_pages["T2"] = VideoPage{videos("q", 3), std::nullopt, 2};
    // The grid holds the next card's thumbnail: Up next shows it.
    l.shared.thumbnails->with([&](ThumbnailCache& cache) {
        cache.insert(l.state.videos[2].thumbnail_url,
                     std::make_shared<const Image>(Image{2, 2, std::vector<std::uint32_t>(4, 0xFF00FF00u), true}));
    });
    l.services.play_results = {SessionResult{SessionEnd::Finished}, SessionResult{SessionEnd::Exit}};
    l.sender.send(Button::A);  // the run from the first card passes over the playlist
    l.press({});
    EXPECT_EQ(l.services.calls, (std::vector<std::string>{"play v0 at 0", "play v2 at 0 [continued]", "reset pan"}));
    EXPECT_EQ(l.services.up_nexts, std::vector<std::string>{"v2 with thumbnail"});

    l.services.calls.clear();
    l.press({Button::Left, Button::Start});  // the card names no channel: Save playlist alone
    EXPECT_EQ(card_menu_actions(l.state), std::vector<CardAction>{CardAction::SavePlaylist});
    l.press({Button::B});
    EXPECT_EQ(l.state.screen, ScreenMode::Grid);
    EXPECT_TRUE(l.services.prefetched.empty() || l.services.prefetched.back() != card.id);
    l.press({Button::A});
    ASSERT_TRUE(shows_playlist(l.state.opened));
    EXPECT_EQ(l.state.opened.back().name, "Hits");
    EXPECT_EQ(ids(l.state.videos), ids(videos("p", 6)));
    l.press({Button::Down});  // near the end: the next page
    EXPECT_EQ(l.services.calls, (std::vector<std::string>{"playlist PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj",
                                                          "playlist PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj after T2"}));
    EXPECT_EQ(l.state.videos.size(), 9u);
    EXPECT_EQ(l.state.toast.text, "2 private or deleted videos skipped");  // said, not only logged
    l.press({Button::B});
    EXPECT_FALSE(shows_playlist(l.state.opened));
    EXPECT_EQ(l.state.selected, 1u);
}

// A channel's card among a filtered search's: A opens its uploads; its menu
// offers the channel and subscribing (by its title), and runs pass over it.
TEST(ChannelCards, OpenSubscribeAndPassedOverByRuns) {
    Loop l;
    l.state.videos = videos("v", 3);
    VideoItem& card = l.state.videos[1];
    card.id = card.channel_id = "UCsXVk37bltHxD1rDPwtNM8Q";
    card.title = "Kurzgesagt";
    card.author = "@kurzgesagt";
    card.kind = VideoItem::Kind::Channel;
    l.services.channel_pages[""] = VideoPage{videos("c", 6), std::nullopt};
    l.services.play_results = {SessionResult{SessionEnd::Finished}, SessionResult{SessionEnd::Exit}};
    l.sender.send(Button::A);  // the run from the first card passes over the channel
    l.press({});
    EXPECT_EQ(l.services.calls, (std::vector<std::string>{"play v0 at 0", "play v2 at 0 [continued]", "reset pan"}));
    l.services.calls.clear();
    l.press({Button::Left, Button::Start});
    ASSERT_EQ(l.state.videos[l.state.selected].id, card.id);
    EXPECT_EQ(card_menu_actions(l.state), (std::vector<CardAction>{CardAction::OpenChannel, CardAction::Subscribe}));
    l.press({Button::Down, Button::A});
    EXPECT_EQ(l.services.subscribed, (std::vector<Channel>{{"UCsXVk37bltHxD1rDPwtNM8Q", "Kurzgesagt"}}));
    l.press({Button::A});
    EXPECT_EQ(l.services.calls.back(), "channel UCsXVk37bltHxD1rDPwtNM8Q (Kurzgesagt)");
    ASSERT_EQ(l.state.opened.size(), 1u);
    EXPECT_EQ(ids(l.state.videos), ids(videos("c", 6)));
}

// In a channel's list the card menu offers its playlists (a list of
// playlist cards over it); in a playlist, Shuffle play plays every video
// once, in an order of its own.
TEST(PlaylistCards, ChannelPlaylistsAndShufflePlay) {
    Loop l;
    l.state.videos[0].channel_id = "UCsXVk37bltHxD1rDPwtNM8Q";
    l.services.channel_pages[""] = VideoPage{videos("c", 6), std::nullopt};
    VideoItem card{"PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj", "Hits", "A", "Playlist", "6 videos", ""};
    card.kind = VideoItem::Kind::Playlist;
    l.services.playlist_cards = {card};
    l.services.playlist_pages[""] = VideoPage{videos("p", 6), std::nullopt};
    l.press({Button::Start, Button::A});  // Open channel
    ASSERT_EQ(l.state.opened.size(), 1u);
    const auto in_channel = card_menu_actions(l.state);
    ASSERT_EQ(in_channel.back(), CardAction::ChannelPlaylists);
    l.press({Button::Start});
    for (std::size_t i = 1; i < in_channel.size(); ++i) l.press({Button::Down});
    l.press({Button::A});
    ASSERT_EQ(l.state.opened.size(), 2u);
    EXPECT_EQ(l.state.opened.back().kind, OpenedList::Kind::Playlists);
    EXPECT_EQ(l.services.calls.back(), "playlists of UCsXVk37bltHxD1rDPwtNM8Q (A)");
    EXPECT_EQ(ids(l.state.videos), std::vector<std::string>{card.id});
    l.press({Button::A});  // the playlist
    ASSERT_TRUE(shows_playlist(l.state.opened));
    const auto in_playlist = card_menu_actions(l.state);
    ASSERT_EQ(in_playlist.back(), CardAction::ShufflePlay);

    l.services.calls.clear();
    l.services.play_results.assign(6, SessionResult{SessionEnd::Finished});
    l.press({Button::Start});
    for (std::size_t i = 1; i < in_playlist.size(); ++i) l.press({Button::Down});
    l.press({Button::A});
    std::vector<std::string> played;
    for (const auto& call : l.services.calls) {
        if (call.starts_with("play ")) played.push_back(call.substr(5, 2));
    }
    ASSERT_EQ(played.size(), 6u) << testing::PrintToString(l.services.calls);
    EXPECT_NE(played, ids(videos("p", 6)));
    std::sort(played.begin(), played.end());
    EXPECT_EQ(played, ids(videos("p", 6)));
}

// Save to playlist lists Watch later and the user's own playlists (not the
// links); B there goes back to the entries. Save playlist keeps a
// playlist's card as a link, once.
TEST(PlaylistCards, SaveToPlaylistAndSavePlaylist) {
    Loop l;
    (void)create_playlist(l.services.user_playlists, "Mine");
    VideoItem card{"PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj", "Hits", "A", "Playlist", "6 videos", ""};
    card.kind = VideoItem::Kind::Playlist;
    (void)save_playlist_link(l.services.user_playlists, card);
    const auto pick = [&](std::size_t row) {
        l.press({Button::Start});
        const auto actions = card_menu_actions(l.state);
        const auto at = std::find(actions.begin(), actions.end(), CardAction::SaveToPlaylist) - actions.begin();
        for (auto i = 0; i < at; ++i) l.press({Button::Down});
        l.press({Button::A});
        EXPECT_EQ(l.state.card_menu.playlist_names, (std::vector<std::string>{"Watch later", "Mine", "New playlist"}));
        for (std::size_t i = 0; i < row; ++i) l.press({Button::Down});
        l.press({Button::A});
    };
    pick(1);
    EXPECT_EQ(l.state.toast.text, "Saved to Mine");
    EXPECT_EQ(ids(l.services.user_playlists[1].videos), std::vector<std::string>{"v0"});
    pick(1);
    EXPECT_EQ(l.state.toast.text, "Already in Mine");
    l.services.save_error = "No space left on device";
    pick(0);
    EXPECT_EQ(l.state.toast.text, "Could not save: card full");
    EXPECT_TRUE(l.services.user_playlists[0].videos.empty());
    l.services.save_error.reset();

    l.press({Button::Start, Button::Down, Button::Down, Button::Down, Button::Down, Button::Down, Button::Down,
             Button::Down, Button::A, Button::B});
    EXPECT_EQ(l.state.screen, ScreenMode::CardMenu);
    EXPECT_FALSE(l.state.card_menu.picking);
    EXPECT_EQ(card_menu_actions(l.state)[l.state.card_menu.cursor], CardAction::SaveToPlaylist);
    l.press({Button::B});

    l.state.videos[1] = card;
    l.state.videos[1].id = "PLAD454F0807B6CB80";
    l.press({Button::Right, Button::Start, Button::A});
    EXPECT_EQ(l.state.toast.text, "Playlist saved: Hits");
    EXPECT_EQ(l.services.user_playlists.back().playlist_id, "PLAD454F0807B6CB80");
    l.press({Button::Start, Button::A});
    EXPECT_EQ(l.state.toast.text, "Playlist already saved");

    // New playlist: named on the keyboard (Q, W from the letters' first
    // row), the video saved to it; a name taken (without case) is said and
    // the dialog stays.
    l.press({Button::Left});
    pick(2);
    ASSERT_EQ(l.state.screen, ScreenMode::Naming);
    l.press({Button::A, Button::Right, Button::A, Button::Y, Button::Y, Button::Start});
    EXPECT_EQ(l.state.screen, ScreenMode::Grid);
    EXPECT_EQ(l.state.toast.text, "Saved to qw");
    ASSERT_EQ(l.services.user_playlists.size(), 5u);  // with two links
    EXPECT_EQ(l.services.user_playlists[4].name, "qw");
    EXPECT_EQ(ids(l.services.user_playlists[4].videos), std::vector<std::string>{"v0"});
    l.press({Button::Start});
    const auto actions = card_menu_actions(l.state);
    const auto at = std::find(actions.begin(), actions.end(), CardAction::SaveToPlaylist) - actions.begin();
    for (auto i = 0; i < at; ++i) l.press({Button::Down});
    l.press({Button::A, Button::Down, Button::Down, Button::Down, Button::A});
    ASSERT_EQ(l.state.screen, ScreenMode::Naming);
    l.press({Button::A, Button::Right, Button::A, Button::Start});
    EXPECT_EQ(l.state.screen, ScreenMode::Naming);
    EXPECT_EQ(l.state.toast.text, "A playlist named qw exists");
    // A name of nothing but spaces is no name: said, the dialog kept.
    l.press({Button::X, Button::X, Button::Y, Button::Start});
    EXPECT_EQ(l.state.screen, ScreenMode::Naming);
    EXPECT_EQ(l.state.toast.text, "A playlist needs a name");
    l.press({Button::B});
    EXPECT_EQ(l.services.user_playlists.size(), 5u);
}

// The Playlists tab (after History): the Queue row, Watch later, the user's
// playlists and links, each with its count and its first video's
// thumbnail; each card's menu.
TEST(PlaylistsTab, CardsAndTheirMenus) {
    Loop l;
    l.services.play_queue = videos("q", 2);
    (void)add_to_playlist(l.services.user_playlists, 0, videos("w", 1)[0]);
    (void)create_playlist(l.services.user_playlists, "Mine");
    for (const auto& v : videos("m", 3)) (void)add_to_playlist(l.services.user_playlists, 1, v);
    VideoItem link{"PLAD454F0807B6CB80", "Hits", "Owner", "Playlist", "6 videos", ""};
    link.kind = VideoItem::Kind::Playlist;
    (void)save_playlist_link(l.services.user_playlists, link);
    l.press({Button::L1, Button::L1});
    ASSERT_EQ(l.state.category, kPlaylistsCategory);
    EXPECT_EQ(ids(l.state.videos), (std::vector<std::string>{":queue", ":saved:0", ":saved:1", ":link:2"}));
    EXPECT_EQ(page_counter(l.state), "Page 1/1 (4 lists)");
    std::vector<std::string> shown;
    for (const auto& v : l.state.videos) shown.push_back(v.title + " | " + v.duration + " | " + v.thumbnail_url);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"Queue | 2 videos | " + videos("q", 1)[0].thumbnail_url,
                                        "Watch later | 1 video | " + videos("w", 1)[0].thumbnail_url,
                                        "Mine | 3 videos | " + videos("m", 1)[0].thumbnail_url, "Hits | YouTube | "}));
    const std::vector<std::vector<CardAction>> menus = {
        {CardAction::PlayAll, CardAction::ClearQueue},
        {CardAction::PlayAll, CardAction::ShufflePlay},
        {CardAction::PlayAll, CardAction::ShufflePlay, CardAction::Rename, CardAction::DeletePlaylist},
        {CardAction::PlayAll, CardAction::ShufflePlay, CardAction::Rename, CardAction::DeletePlaylist},
    };
    for (std::size_t i = 0; i < menus.size(); ++i) {
        l.state.selected = i;
        EXPECT_EQ(card_menu_actions(l.state), menus[i]) << i;
    }
    l.state.selected = 0;
    l.press({Button::Y});  // no favourites of the tab's cards
    EXPECT_TRUE(l.services.favorites.empty());

    // Rename Mine (erased, then "q" typed).
    l.press({Button::Right, Button::Right, Button::Start, Button::Down, Button::Down, Button::A});
    ASSERT_EQ(l.state.screen, ScreenMode::Naming);
    EXPECT_EQ(l.state.naming.text, "Mine");
    l.press({Button::X, Button::X, Button::X, Button::X, Button::A, Button::Start});
    EXPECT_EQ(l.state.toast.text, "Renamed to q");
    EXPECT_EQ(l.services.user_playlists[1].name, "q");
    EXPECT_EQ(l.state.videos[2].title, "q");
    EXPECT_EQ(l.state.selected, 2u);

    // Delete asks twice; Watch later cannot be deleted.
    l.press({Button::Start, Button::Down, Button::Down, Button::Down, Button::A});
    EXPECT_EQ(l.services.user_playlists.size(), 3u);
    l.press({Button::A});
    EXPECT_EQ(l.state.toast.text, "Deleted q");
    ASSERT_EQ(l.services.user_playlists.size(), 2u);
    EXPECT_EQ(ids(l.state.videos), (std::vector<std::string>{":queue", ":saved:0", ":link:1"}));

    // Clear queue on the Queue row, asked twice.
    l.press({Button::Left, Button::Left, Button::Start, Button::Down, Button::A, Button::A});
    EXPECT_EQ(l.state.toast.text, "Queue cleared");
    EXPECT_TRUE(l.services.play_queue.empty());
    EXPECT_EQ(l.state.videos[0].duration, "0 videos");
}

// Opened from the tab, a playlist of the user's is a list whose menu moves
// and removes its videos (saved at once; a failed save changes nothing);
// back on the tab, its count is the new one.
TEST(PlaylistsTab, AnOpenedPlaylistIsReordered) {
    Loop l;
    (void)create_playlist(l.services.user_playlists, "Mine");
    for (const auto& v : videos("m", 3)) (void)add_to_playlist(l.services.user_playlists, 1, v);
    l.press({Button::L1, Button::L1, Button::Right, Button::Right, Button::A});
    ASSERT_TRUE(shows_saved_playlist(l.state));
    EXPECT_EQ(ids(l.state.videos), ids(videos("m", 3)));
    const auto actions = card_menu_actions(l.state);
    ASSERT_GE(actions.size(), 3u);
    EXPECT_EQ(std::vector<CardAction>(actions.begin(), actions.begin() + 3),
              (std::vector<CardAction>{CardAction::MoveUp, CardAction::MoveDown, CardAction::Remove}));
    l.press({Button::Start, Button::Down, Button::A});  // Move down: m0 after m1
    EXPECT_EQ(ids(l.services.user_playlists[1].videos), (std::vector<std::string>{"m1", "m0", "m2"}));
    EXPECT_EQ(ids(l.state.videos), (std::vector<std::string>{"m1", "m0", "m2"}));
    EXPECT_EQ(l.state.selected, 1u);
    l.services.save_error = "No space left on device";
    l.press({Button::Start, Button::A});  // Move up, not saved
    EXPECT_EQ(l.state.toast.text, "Could not save: card full");
    EXPECT_EQ(ids(l.state.videos), (std::vector<std::string>{"m1", "m0", "m2"}));
    l.services.save_error.reset();
    l.press({Button::Start, Button::Down, Button::Down, Button::A});  // Remove m0
    EXPECT_EQ(l.state.toast.text, "Removed from Mine");
    EXPECT_EQ(ids(l.services.user_playlists[1].videos), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(l.state.selected, 1u);
    l.press({Button::B});
    EXPECT_EQ(l.state.category, kPlaylistsCategory);
    EXPECT_EQ(l.state.videos[2].duration, "2 videos");
    EXPECT_EQ(l.state.selected, 2u);
}

// A in the opened queue plays the chosen video, taken off the queue, and
// goes on through the queue alone; the list then shows what is left. Play
// all on the Queue row starts at its head.
TEST(PlaylistsTab, TheOpenedQueuePlaysThroughTheQueue) {
    Loop l;
    l.services.play_queue = videos("q", 3);
    SessionResult natural{SessionEnd::Finished};
    natural.played = true;
    natural.finished = true;
    l.services.play_results = {natural, natural, natural};
    l.press({Button::L1, Button::L1, Button::A, Button::Right});
    ASSERT_TRUE(shows_queue(l.state));
    l.sender.send(Button::A);
    l.press({});
    const auto played = [&] {
        std::vector<std::string> p;
        for (const auto& c : l.services.calls) {
            if (c.starts_with("play ")) p.push_back(c.substr(5, 2));
        }
        return p;
    };
    EXPECT_EQ(played(), (std::vector<std::string>{"q1", "q0", "q2"}));
    EXPECT_TRUE(l.services.play_queue.empty());
    EXPECT_TRUE(l.state.videos.empty());
    EXPECT_EQ(l.state.empty_text, "The queue is empty. Press START on a video and choose Play next.");

    l.services.calls.clear();
    l.services.play_queue = videos("r", 2);
    l.services.play_results = {natural, natural};
    l.press({Button::B, Button::Start});
    l.sender.send(Button::A);
    l.press({});
    EXPECT_EQ(played(), (std::vector<std::string>{"r0", "r1"}));
    EXPECT_TRUE(l.services.play_queue.empty());
}

// A video left at 0:45 of 1:30 starts again at 0:40 with a toast; where each
// session ends is kept, a natural end as the video's length, a session that never played not
// at all.
TEST(MainLoop, WatchedVideosResumeAndEverySessionKeepsItsPosition) {
    Loop l;
    l.state.videos = videos("s", 3);
    l.services.watch_history = {
        {"s0", "Title s0", "A", 45, 90}, {"s1", "Title s1", "A", 70, 90}, {"s2", "", "", 31, 0}};
    SessionResult left{SessionEnd::Exit};
    left.played = true;
    left.position = 52;
    left.total_secs = 90;
    SessionResult natural{SessionEnd::Finished};
    natural.played = true;
    natural.position = 88;
    natural.total_secs = 90;
    natural.finished = true;
    SessionResult skipped{SessionEnd::NextVideo};
    skipped.played = true;
    skipped.position = 12;
    skipped.total_secs = 90;
    l.services.play_results = {natural, skipped, SessionResult{SessionEnd::Failed}};
    l.sender.send(Button::A);
    l.press({});
    // s1 is within 30 s of its end and s2's length is unknown: both from the
    // start. s2, asked for with Next, cannot be played: the grid stays on it.
    EXPECT_EQ(l.services.calls,
              (std::vector<std::string>{"play s0 at 40 (Resuming at 00:40)", "play s1 at 0 [continued]",
                                        "more latest videos news today", "play s2 at 0", "reset pan"}));
    EXPECT_EQ(l.state.selected, 2u);
    EXPECT_EQ(l.services.saved, (std::vector<std::string>{"s0 at 90/90", "s1 at 12/90"}));  // s0 played to its end

    l.services.calls.clear();
    l.state.selected = 0;
    l.services.play_results = {left};
    l.sender.send(Button::A);
    l.press({});
    EXPECT_EQ(l.services.saved.back(), "s0 at 52/90");
}

// A live stream: kept in the history without a position, and not
// downloaded (its card says so).
TEST(MainLoop, ALiveStreamHasNoPositionAndNoDownload) {
    Loop l;
    l.state.videos = videos("s", 2);
    l.state.videos[0].duration = kLiveDuration;
    SessionResult left{SessionEnd::Exit};
    left.played = true;
    left.live = true;
    left.position = 52;
    l.services.play_results = {left};
    l.sender.send(Button::A);
    l.press({});
    EXPECT_EQ(l.services.saved, std::vector<std::string>{"s0 at 0/0"});
    l.services.calls.clear();
    l.press({Button::Start, Button::Down, Button::Down, Button::Down, Button::Down, Button::A});
    EXPECT_EQ(l.state.toast.text, "Live streams cannot be downloaded");
    EXPECT_TRUE(l.services.calls.empty());
}

// A video that cannot be played never runs away through the list: the one
// the user chose ends on its own card (its session showed why); after a
// natural end, one that fails is skipped with its reason shown as the next
// starts, and the third failure in a row stops on the grid with a toast.
TEST(MainLoop, VideosThatCannotBePlayedStopTheListInsteadOfRunningThroughIt) {
    const auto failed = [](const char* reason) {
        SessionResult r{SessionEnd::Failed};
        r.failure.reason = reason;
        return r;
    };
    Loop chosen;
    chosen.state.videos = videos("s", 6);
    chosen.state.selected = 2;
    chosen.services.play_results = {failed("This video is private")};
    chosen.press({Button::A});
    EXPECT_EQ(chosen.services.calls, (std::vector<std::string>{"play s2 at 0", "reset pan"}));
    EXPECT_EQ(chosen.state.selected, 2u);
    EXPECT_TRUE(chosen.services.saved.empty());

    Loop loop;
    loop.state.videos = videos("s", 8);
    SessionResult natural{SessionEnd::Finished};
    natural.played = true;
    loop.services.play_results = {natural, failed("Video unavailable"), natural, failed("A"), failed("B"), failed("C"),
                                  natural};
    loop.press({Button::A});
    EXPECT_EQ(loop.services.calls,
              (std::vector<std::string>{"play s0 at 0", "play s1 at 0 [continued]",
                                        "play s2 at 0 (Skipped: Video unavailable) [continued]",
                                        "play s3 at 0 [continued]", "play s4 at 0 (Skipped: A) [continued]",
                                        "play s5 at 0 (Skipped: B) [continued]", "reset pan"}));
    EXPECT_EQ(loop.state.selected, 5u);
    EXPECT_EQ(loop.state.toast.text, "3 videos in a row could not be played");
}

// The card the selection rests on for 700 ms is resolved ahead, once per
// rest; other screens ask for nothing.
TEST(MainLoop, ASelectionThatRestsIsResolvedAhead) {
    Loop l;
    auto frames_for = [&](std::chrono::milliseconds how_long) {
        const auto until = l.services.sys.elapsed() + how_long;
        while (l.services.sys.elapsed() < until) l.loop.frame();
    };
    frames_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(l.services.prefetched.empty());
    frames_for(std::chrono::milliseconds(200));
    EXPECT_EQ(l.services.prefetched, std::vector<std::string>{"v0"});
    frames_for(std::chrono::seconds(3));
    EXPECT_EQ(l.services.prefetched.size(), 1u);
    l.press({Button::Right});
    frames_for(std::chrono::milliseconds(400));
    l.press({Button::Right});  // moved on before 700 ms: v1 is not asked for
    frames_for(std::chrono::milliseconds(800));
    EXPECT_EQ(l.services.prefetched, (std::vector<std::string>{"v0", "v2"}));
    l.state.screen = ScreenMode::Settings;
    l.state.selected = 5;
    frames_for(std::chrono::seconds(2));
    EXPECT_EQ(l.services.prefetched.size(), 2u);
}

TEST(MainLoop, PlayOnAnEmptyGridDiscardsQueuedButtons) {
    Loop l;
    l.state.videos.clear();
    l.state.toast.set("x", 50);
    l.sender.send(Button::A);
    l.sender.send(Button::A);  // pressed while the player was closing
    l.press({});
    EXPECT_EQ(l.services.calls, std::vector<std::string>{"reset pan"});
    EXPECT_FALSE(l.state.toast.visible());
}

TEST(MainLoop, BackgroundAudioPauseKeepsTheTimeAndXResumesThere) {
    Loop l;
    MiniPlayerState& m = l.state.mini_player;
    m.reset(l.services.sys.now());
    m.active = true;
    m.video.id = "bg1";
    m.video.title = "Song";
    m.play.clock.start(95, l.services.sys.now());
    m.play.total = 314;
    l.services.sys.sleep(seconds(10));
    l.press({Button::Y});
    EXPECT_EQ(l.state.toast.text, "Background Audio Paused");
    l.services.sys.sleep(seconds(60));
    EXPECT_EQ(elapsed_seconds(m, l.services.sys.now()), 105u);
    const int redraws = l.services.redraws;
    for (int i = 0; i < 200; ++i) l.loop.frame();
    // Only the toast's count-down redraws (2 s, the shortest toast).
    EXPECT_EQ(l.services.redraws, redraws + static_cast<int>(reading_frames("Background Audio Paused")) - 1);
    l.press({Button::X});
    EXPECT_EQ(l.services.calls.back(), "play bg1 at 105");
    EXPECT_FALSE(m.active);
}

TEST(MainLoop, GridButtonsForBackgroundAudioAndExit) {
    Loop l;
    MiniPlayerState& m = l.state.mini_player;
    m.reset(l.services.sys.now());
    m.active = true;
    m.video = VideoItem{"bg2", "Song", "Band", "1M views", "5:14", "https://i.ytimg.com/vi/bg2/mqdefault.jpg"};
    m.play.total = 314;
    m.play.clock.start(95, l.services.sys.now());
    l.services.sys.sleep(seconds(20));
    l.press({Button::Select});
    EXPECT_EQ(l.state.toast.text, "Background Audio Stopped");
    EXPECT_FALSE(l.state.mini_player.active);
    // Where the sound stopped is kept, with the card's texts.
    EXPECT_EQ(l.services.saved, std::vector<std::string>{"bg2 at 115/314"});
    ASSERT_FALSE(l.services.watch_history.empty());
    EXPECT_EQ(l.services.watch_history.front().views, "1M views");
    EXPECT_EQ(l.services.watch_history.front().thumbnail_url, "https://i.ytimg.com/vi/bg2/mqdefault.jpg");
    EXPECT_EQ(l.state.screen, ScreenMode::Grid);
    l.press({Button::Select});
    EXPECT_EQ(l.state.screen, ScreenMode::Settings);
    l.press({Button::B, Button::X});
    EXPECT_EQ(l.state.screen, ScreenMode::Search);
    l.press({Button::B, Button::VolumeUp});
    EXPECT_EQ(l.state.toast.text, "Volume: 45%");
    // B on the category's list asks first; a second B while that shows leaves.
    l.press({Button::B});
    EXPECT_TRUE(l.state.running);
    EXPECT_EQ(l.state.toast.text, "Press B again to exit");
    for (int i = 0; i < 130; ++i) l.press({});  // the question is gone: B asks again
    l.press({Button::B});
    EXPECT_TRUE(l.state.running);
    l.press({Button::B});
    EXPECT_FALSE(l.state.running);
    EXPECT_NE(l.log.find("[Native] B button pressed in Grid. Exiting cleanly to MainUI.\n"), std::string::npos);
}

// Background audio on the grid, as a minimise leaves it.
void listen(Loop& l) {
    MiniPlayerState& m = l.state.mini_player;
    m.reset(l.services.sys.now());
    m.active = true;
    m.video = VideoItem{"bg3", "Song", "Band", "1M views", "5:14", ""};
    m.play.total = 314;
    m.play.clock.start(95, l.services.sys.now());
    l.services.now.playing = true;
    l.services.now.background = true;
    l.services.now.card = m.video;
    l.services.now.position = 95;
    l.services.now.length = 314;
}

// Start on the banner opens its menu; Screen off switches the backlight
// off after a blank frame, nothing is drawn while the sound goes on, and
// the first key (Select, which would stop the sound) only wakes the screen.
TEST(ScreenOff, TheBannersMenuDarkensTheScreenAndAKeyOnlyWakesIt) {
    Loop l;
    listen(l);
    l.press({Button::Start});
    ASSERT_EQ(l.state.screen, ScreenMode::ListenMenu);
    l.press({Button::A});
    EXPECT_EQ(l.state.screen, ScreenMode::Grid);
    const int redraws = l.services.redraws;
    EXPECT_EQ(l.services.screen, (std::vector<std::string>{"backlight off", "blank at " + std::to_string(redraws)}));
    for (int i = 0; i < 200; ++i) l.loop.frame();  // the banner's clock would redraw every 30
    EXPECT_EQ(l.services.redraws, redraws);
    l.press({Button::Select});
    EXPECT_TRUE(l.state.mini_player.active);
    EXPECT_FALSE(l.state.screen_dark);
    EXPECT_EQ(l.services.screen.back(), "backlight on");
    EXPECT_EQ(l.services.redraws, redraws + 1);
    EXPECT_TRUE(contains(l.log, "[Screen] Woken by a key\n"));
    l.press({Button::Select});
    EXPECT_FALSE(l.state.mini_player.active);

    // No backlight to switch: said, then the panel blanked once it is read.
    Loop bare;
    listen(bare);
    bare.services.no_backlight = true;
    bare.press({Button::Y});  // paused: the banner's clock redraws nothing
    bare.press({Button::Start, Button::A});
    EXPECT_EQ(bare.state.toast.text, kNoBacklightText);
    // The toast stays as long as it takes to read.
    for (int i = 0; i < 1000 && bare.services.screen.size() < 2; ++i) bare.loop.frame();
    ASSERT_EQ(bare.services.screen.size(), 2u);
    EXPECT_EQ(bare.services.screen[0], "backlight off refused");
    EXPECT_EQ(bare.services.screen[1], "blank at " + std::to_string(bare.services.redraws));
    EXPECT_GE(bare.services.redraws, 140);  // the toast read first
    const int dark_redraws = bare.services.redraws;
    for (int i = 0; i < 100; ++i) bare.loop.frame();
    EXPECT_EQ(bare.services.redraws, dark_redraws);
    bare.press({Button::B});
    EXPECT_TRUE(bare.state.mini_player.active);  // B only woke it
    EXPECT_TRUE(bare.state.running);
}

// The banner's menu steps through the sleep timer's choices; the banner
// shows the time left; a key while it fades the sound only cancels its
// end, with the screen off too.
TEST(ScreenOff, TheBannersMenuSetsTheSleepTimerAndAKeyCancelsItsFade) {
    Loop l;
    listen(l);
    l.press({Button::Start, Button::Down, Button::A});
    EXPECT_EQ(l.state.toast.text, "Sleep timer: 15 min");
    EXPECT_EQ(l.state.sleep_label, "Sleep 15:00");
    l.press({Button::A});
    EXPECT_EQ(l.state.toast.text, "Sleep timer: 30 min");
    EXPECT_EQ(l.services.timer.choice(), SleepChoice::Minutes30);
    l.press({Button::B});
    l.services.sys.sleep(std::chrono::minutes(29) + seconds(55));
    for (int i = 0; i < 30; ++i) l.loop.frame();
    EXPECT_EQ(l.state.sleep_label, "Sleep 00:05");
    EXPECT_FALSE(l.services.timer.on_tick(l.services.now));
    ASSERT_TRUE(l.services.timer.fading());
    l.press({Button::Y});  // not a pause
    EXPECT_EQ(l.state.toast.text, "Sleep timer off");
    EXPECT_FALSE(l.state.mini_player.paused());
    EXPECT_EQ(l.services.fades.back(), 100);
    for (int i = 0; i < 30; ++i) l.loop.frame();
    EXPECT_EQ(l.state.sleep_label, "");

    (void)l.services.timer.choose(SleepChoice::Minutes15, l.services.now);
    l.press({Button::Start, Button::A});  // the screen off
    ASSERT_TRUE(l.state.screen_dark);
    l.services.sys.sleep(std::chrono::minutes(14) + seconds(52));
    EXPECT_FALSE(l.services.timer.on_tick(l.services.now));
    l.press({Button::Y});
    EXPECT_FALSE(l.state.screen_dark);
    EXPECT_EQ(l.state.toast.text, "Sleep timer off");
    EXPECT_FALSE(l.state.mini_player.paused());
}

// R2 and L2 with background audio: the next track at once (the queue's
// head, else the list's card after the track, or after the latest track
// that is in the list), and back through the tracks it went on from (then
// the list's card before); with nothing there the sound goes on.
TEST(MainLoop, BackgroundAudioSkipsForwardAndBack) {
    Loop l;
    l.state.videos = videos("v", 3);
    l.services.play_queue = videos("q", 1);
    SessionResult minimized{SessionEnd::Minimize};
    minimized.total_secs = 60;
    minimized.port = 41234;
    l.services.audio.start(l.state.mini_player, minimized, l.state.videos[1]);
    std::vector<std::string> heard;
    const auto press = [&](Button b) {
        l.press({b});
        heard.push_back(l.state.mini_player.active ? l.state.mini_player.video.id : "none");
    };
    for (const Button b : {Button::R2, Button::R2, Button::R2}) press(b);
    EXPECT_EQ(heard, (std::vector<std::string>{"q0", "v2", "v2"}));
    EXPECT_EQ(l.state.toast.text, "Nothing more to play");
    EXPECT_TRUE(l.services.play_queue.empty());
    heard.clear();
    for (const Button b : {Button::L2, Button::L2, Button::L2, Button::L2}) press(b);
    EXPECT_EQ(heard, (std::vector<std::string>{"q0", "v1", "v0", "v0"}));
    EXPECT_EQ(l.state.toast.text, "Nothing to go back to");
    std::vector<std::string> asked;
    for (const auto& c : l.services.calls) {
        if (c.starts_with("background ")) asked.push_back(c.substr(11));
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"q0 at 0", "v2 at 0", "q0 at 0", "v1 at 0", "v0 at 0"}));
    EXPECT_EQ(l.services.saved.size(), 5u);  // where each track was left
}

// Each pipeline from now on plays its minute (the length the fake
// background stream has) and ends well.
void pipelines_end_well(Loop& l) { l.services.sys.plans.assign(12, {seconds(60), 0}); }

// Plays each track of background audio to its end until the sound stops:
// the tracks asked for, in turn.
std::vector<std::string> background_tracks(Loop& l) {
    const auto until = l.services.sys.elapsed() + seconds(600);
    while (l.state.mini_player.active && l.services.sys.elapsed() < until) l.loop.frame();
    EXPECT_FALSE(l.state.mini_player.active);
    std::vector<std::string> asked;
    for (const auto& c : l.services.calls) {
        if (c.starts_with("background ")) asked.push_back(c.substr(11, c.find(' ', 11) - 11));
    }
    return asked;
}

// Background audio goes on with the run it was sent from: a shuffle in its
// shuffled order (the same order the full-screen run takes: the same
// clock seeds it), through every video once.
TEST(BackgroundRun, FollowsTheShuffleItCameFrom) {
    const auto shuffled = [](std::vector<SessionResult> results) {
        auto l = std::make_unique<Loop>();
        l->state.videos = videos("v", 6);
        l->services.play_results = std::move(results);
        pipelines_end_well(*l);
        ScreenContext ctx{l->state, l->shared, l->wired, l->input};
        shuffle_play(ctx);
        return l;
    };
    auto full = shuffled(std::vector<SessionResult>(6, SessionResult{SessionEnd::Finished}));
    std::vector<std::string> order;
    for (const auto& c : full->services.calls) {
        if (c.starts_with("play ")) order.push_back(c.substr(5, 2));
    }
    ASSERT_EQ(order.size(), 6u);
    SessionResult minimized{SessionEnd::Minimize};
    minimized.played = true;
    minimized.port = 41234;
    auto bg = shuffled({minimized});
    ASSERT_TRUE(bg->state.mini_player.active);
    EXPECT_EQ(bg->state.mini_player.video.id, order.front());
    const auto heard = background_tracks(*bg);
    EXPECT_EQ(heard, std::vector<std::string>(order.begin() + 1, order.end()));
}

// From the Downloads tab the background goes on to the next video on the
// card, past a failed download, as the full-screen run does.
TEST(BackgroundRun, FromTheDownloadsTabSkipsWhatIsNotOnTheCard) {
    Loop l;
    for (const auto& [id, state] : {std::pair{"v0", DownloadEntry::State::Done},
                                    {"v1", DownloadEntry::State::Failed},
                                    {"v2", DownloadEntry::State::Done}}) {
        DownloadEntry e;
        e.video = videos(id, 1)[0];
        e.video.id = id;
        e.state = state;
        l.services.download_queue.insert(l.services.download_queue.begin(), e);
    }
    ++l.services.download_revision;
    l.press({});
    l.press({Button::L1});
    ASSERT_EQ(l.state.category, kDownloadsCategory);
    ASSERT_EQ(ids(l.state.videos), (std::vector<std::string>{"v0", "v1", "v2"}));
    SessionResult minimized{SessionEnd::Minimize};
    minimized.played = true;
    minimized.port = 41234;
    l.services.play_results = {minimized};
    pipelines_end_well(l);
    l.press({Button::A});
    ASSERT_TRUE(l.state.mini_player.active);
    EXPECT_EQ(background_tracks(l), std::vector<std::string>{"v2"});
}

// Background audio that keeps stopping ends on its own: the history keeps
// where it stood and a toast says why the sound stopped.
TEST(MainLoop, BackgroundAudioThatGivesUpSaysWhy) {
    Loop l;
    SessionResult minimized{SessionEnd::Minimize};
    minimized.position = 95;
    minimized.total_secs = 314;
    minimized.port = 41234;
    l.services.sys.plans.assign(6, {seconds(10), 1});
    l.services.audio.start(l.state.mini_player, minimized, VideoItem{"bg3", "Song", "Band", "1M views", "5:14", "t"});
    const auto until = l.services.sys.elapsed() + seconds(120);
    while (l.state.mini_player.active && l.services.sys.elapsed() < until) l.loop.frame();
    EXPECT_FALSE(l.state.mini_player.active);
    EXPECT_EQ(l.state.toast.text, "Background audio stopped: The video kept stopping");
    ASSERT_EQ(l.services.saved.size(), 1u);
    EXPECT_EQ(l.services.saved.front().rfind("bg3 at ", 0), 0u) << l.services.saved.front();
}

TEST(MainLoop, ChoosingTheActiveRegionStillReloads) {
    Loop l;
    l.state.settings.region = "JP";
    l.shared.region->set("JP");
    l.services.results["latest videos news today"] = videos("jp", 3);
    l.state.search_query = "cats";  // a search's results were shown: the reload is the category's
    l.press({Button::Select});
    EXPECT_EQ(l.state.settings_cursor, 2u);
    l.press({Button::A});
    EXPECT_EQ(l.services.calls, (std::vector<std::string>{"save JP", "fetch latest videos news today"}));
    EXPECT_EQ(l.state.toast.text, "Region updated to Japan : JP");
    EXPECT_EQ(l.state.screen, ScreenMode::Grid);
    EXPECT_EQ(ids(l.state.videos), ids(videos("jp", 3)));
    EXPECT_EQ(l.state.search_query, "");
    l.press({Button::Select, Button::Down, Button::Down, Button::A});
    EXPECT_EQ(l.shared.region->get(), "GB");
    EXPECT_EQ(l.state.settings.region, "GB");
}

TEST(MainLoop, ChoosingARegionOnTheFavouritesTabLoadsLatest) {
    Loop l;
    l.services.favorites = videos("f", 2);
    l.services.results["latest videos news today"] = videos("gb", 3);
    l.press({Button::L1, Button::L1, Button::L1, Button::L1, Button::L1});
    ASSERT_EQ(l.state.category, kFavoritesCategory);
    l.press({Button::Select, Button::Down, Button::Down, Button::Down, Button::A});  // United Kingdom
    EXPECT_EQ(l.state.settings.region, "GB");
    EXPECT_EQ(l.services.calls, (std::vector<std::string>{"save GB", "fetch latest videos news today"}));
    EXPECT_EQ(l.state.category, kLatestCategory);
    EXPECT_EQ(ids(l.state.videos), ids(videos("gb", 3)));
    EXPECT_FALSE(l.state.category_cache.count(kFavoritesCategory));
}

TEST(MainLoop, TheListStopsGrowingAtItsBound) {
    Loop l;
    l.state.videos = videos("v", 2000);
    l.state.selected = 1998;
    l.services.more = videos("m", 20);
    l.press({Button::Right});
    EXPECT_TRUE(l.services.calls.empty());  // no request past 2,000 videos
    EXPECT_EQ(l.state.videos.size(), 2000u);
}

// The card menu: Start opens it on the card with what the card is now; Up
// and Down stay inside it; B and Start close it; with background audio
// playing Start does nothing.
TEST(CardMenu, OpensOnTheCardAndClosesAgain) {
    Loop l;
    l.state.videos[1].channel_id = "UCsXVk37bltHxD1rDPwtNM8Q";
    l.services.subscribed = {{"UCsXVk37bltHxD1rDPwtNM8Q", "A"}};
    l.services.favorites = {l.state.videos[1]};
    l.press({Button::Right});  // near the end: the next page is asked (the keys behind are dropped)
    l.press({Button::Start});
    ASSERT_EQ(l.state.screen, ScreenMode::CardMenu);
    std::vector<std::string> labels;
    for (CardAction a : kCardActions) labels.push_back(card_action_label(a, l.state.card_menu));
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Open channel", "Unsubscribe", "Related videos", "Remove from Favorites",
                                        "Download", "Play next", "Add to queue", "Save to playlist", "Details"}));
    l.press({Button::Up, Button::Down, Button::Down, Button::Down, Button::Down, Button::Down, Button::Down,
             Button::Down, Button::Down, Button::Down});
    EXPECT_EQ(l.state.card_menu.cursor, 8u);
    l.press({Button::B});
    EXPECT_EQ(l.state.screen, ScreenMode::Grid);
    l.press({Button::Left, Button::Start});
    EXPECT_EQ(card_action_label(CardAction::Subscribe, l.state.card_menu), "Subscribe");
    EXPECT_EQ(card_action_label(CardAction::Favorite, l.state.card_menu), "Add to Favorites");
    l.press({Button::Start});
    EXPECT_EQ(l.state.screen, ScreenMode::Grid);
    EXPECT_EQ(l.state.selected, 0u);

    // With background audio Start opens the banner's menu, not the card's.
    l.state.mini_player.active = true;
    l.press({Button::Start});
    EXPECT_EQ(l.state.screen, ScreenMode::ListenMenu);
    l.press({Button::Start});
    EXPECT_EQ(l.state.screen, ScreenMode::Grid);
}

// A request to a server that does not answer: the screen says what loads,
// B ends the request and leaves everything as it was (tab, list, card,
// the search dialog with its text), and the keys pressed meanwhile are
// dropped, not replayed (while a next page loads they browse the list
// still shown). The same request goes through once it answers.
TEST(MainLoop, ARequestThatHangsIsCancelledByB) {
    struct Case {
        const char* what;
        std::function<void(Loop&)> before;  // the presses that lead to the request
        std::vector<Button> ask;            // its buttons, pressed with Right and B behind
        const char* asked;                  // the request's call
        const char* loading;                // the status bar meanwhile
        std::size_t selected;               // the card selected after
        bool next_page = false;             // keys pressed meanwhile are kept (Right: only B behind)
    };
    const auto channel = [](Loop& l) {
        l.state.videos[1].channel_id = "UCsXVk37bltHxD1rDPwtNM8Q";
        l.services.channel_pages[""] = VideoPage{videos("c", 6), "T2"};
        l.services.channel_pages["T2"] = VideoPage{videos("d", 4), std::nullopt};
        l.press({Button::Right});
    };
    const Case cases[] = {
        {"open channel",
         channel,
         {Button::Start, Button::A},
         "channel UCsXVk37bltHxD1rDPwtNM8Q (A)",
         "Loading A...",
         1},
        {"channel lookup", [](Loop&) {}, {Button::Start, Button::A}, "channel of v0", "Connecting...", 0},
        {"related videos",
         [](Loop&) {},
         {Button::Start, Button::Down, Button::Down, Button::A},
         "related v0",
         "Loading related videos...",
         0},
        {"a channel's next page",
         [&](Loop& l) {
             channel(l);
             l.press({Button::Start, Button::A});
             ASSERT_EQ(l.state.opened.size(), 1u);
         },
         {Button::R2},
         "channel UCsXVk37bltHxD1rDPwtNM8Q (A) after T2",
         "Loading more videos...",
         0,
         true},
        {"a search",
         [](Loop& l) {
             l.press({Button::X});
             l.state.search_text = "cats";
         },
         {Button::Start},
         "search cats",
         "Searching 'cats'...",
         0},
        {"a category", [](Loop&) {}, {Button::R1}, "fetch official music video hits top tracks", "Loading Music...", 0},
        {"the list's next page",
         [](Loop&) {},
         {Button::R2, Button::Right},
         "more latest videos news today",
         "Loading more videos...",
         7,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loop l;
        c.before(l);
        const struct {
            Category category;
            std::vector<std::string> videos;
            std::size_t selected, page, opened;
            ScreenMode screen;
            std::string search_text;
        } was{l.state.category,      ids(l.state.videos), l.state.selected,   l.state.page(),
              l.state.opened.size(), l.state.screen,      l.state.search_text};
        l.services.calls.clear();
        l.services.hang = true;
        std::vector<std::string> said;  // the toasts of the frames drawn
        l.services.on_redraw = [&](const AppState& s) { said.push_back(s.toast.text); };
        for (Button b : c.ask) l.sender.send(b);
        if (c.next_page) {
            l.press({Button::B});
        } else {
            l.press({Button::Right, Button::B});
        }
        EXPECT_NE(std::find(said.begin(), said.end(), c.loading), said.end()) << testing::PrintToString(said);
        EXPECT_TRUE(contains(l.log, "cancelling it")) << l.log;
        EXPECT_EQ(contains(l.log, "[Native] Request cancelled (1 buttons pressed meanwhile dropped)"), !c.next_page);
        EXPECT_EQ(l.services.calls, std::vector<std::string>{c.asked});
        EXPECT_TRUE(l.state.running);
        EXPECT_EQ(l.state.category, was.category);
        EXPECT_EQ(ids(l.state.videos), was.videos);
        EXPECT_EQ(l.state.selected, c.selected);  // the Right behind was dropped
        EXPECT_EQ(l.state.opened.size(), was.opened);
        EXPECT_EQ(l.state.screen, was.screen);
        EXPECT_EQ(l.state.search_text, was.search_text);
        EXPECT_FALSE(l.state.toast.visible()) << l.state.toast.text;
        EXPECT_TRUE(l.state.recent_searches.empty());
        EXPECT_FALSE(l.input.poll());  // nothing left to replay
        // Once the server answers, the same request goes through.
        l.services.hang = false;
        l.services.calls.clear();
        l.state.selected = was.selected;
        for (Button b : c.ask) l.sender.send(b);
        l.press({});
        ASSERT_FALSE(l.services.calls.empty());
        EXPECT_EQ(l.services.calls.front(), c.asked);
    }
}

// From a card: its channel's uploads, a second page through the
// continuation, and B back to the list at the same card.
TEST(CardMenu, OpenChannelPagesOnAndBReturns) {
    Loop l;
    l.state.videos[7].channel_id = "UCsXVk37bltHxD1rDPwtNM8Q";
    l.services.channel_pages[""] = VideoPage{videos("c", 6), "T2"};
    l.services.channel_pages["T2"] = VideoPage{videos("d", 4), std::nullopt};
    l.press({Button::R2, Button::Right});
    l.services.calls.clear();
    l.press({Button::Start, Button::A});
    ASSERT_FALSE(l.state.opened.empty());
    EXPECT_EQ(l.services.calls, (std::vector<std::string>{"channel UCsXVk37bltHxD1rDPwtNM8Q (A)"}));
    EXPECT_EQ(ids(l.state.videos), ids(videos("c", 6)));
    EXPECT_EQ(l.state.screen, ScreenMode::Grid);
    // Inside the channel its own Open channel is not offered; the page count
    // says that more pages are to come.
    EXPECT_EQ(card_menu_actions(l.state).front(), CardAction::Subscribe);
    EXPECT_EQ(page_counter(l.state), "Page 1/1+ (6 videos)");
    l.press({Button::R2});
    EXPECT_EQ(l.services.calls.back(), "channel UCsXVk37bltHxD1rDPwtNM8Q (A) after T2");
    EXPECT_EQ(l.state.videos.size(), 10u);
    EXPECT_EQ(l.state.page(), 1u);
    l.press({Button::R2});  // no token left: nothing more asked
    EXPECT_EQ(l.services.calls.size(), 2u);
    l.press({Button::B});
    EXPECT_TRUE(l.state.opened.empty());
    EXPECT_TRUE(l.state.running);
    EXPECT_EQ(ids(l.state.videos), ids(videos("v", 12)));
    EXPECT_EQ(l.state.selected, 7u);
    EXPECT_EQ(l.state.page(), 1u);
    EXPECT_EQ(page_counter(l.state), "Page 2/2 (12 videos)");
    l.press({Button::B, Button::B});  // B in the ordinary grid still leaves, asked twice
    EXPECT_FALSE(l.state.running);
}

// Channel, then related videos from one of its cards, then a channel from
// those: each level is kept, and B goes back one level at a time to the
// card and page it was opened from, down to the category's own list.
TEST(CardMenu, OpenedListsStackAndBGoesBackOneLevelAtATime) {
    Loop l;
    for (auto& v : l.state.videos) v.channel_id = "UCsXVk37bltHxD1rDPwtNM8Q";
    auto channel = videos("c", 9);
    for (auto& v : channel) v.channel_id = "UCTwECeGqMZee77BjdoYtI2Q";
    l.services.channel_pages[""] = VideoPage{channel, std::nullopt};
    auto related = videos("r", 8);
    for (auto& v : related) v.channel_id = "UCsXVk37bltHxD1rDPwtNM8Q";
    l.services.related = related;
    l.press({Button::R2, Button::Right});               // v7 on page 1
    l.press({Button::Start, Button::A});                // its channel
    l.press({Button::R2});                              // c6 on page 1
    l.press({Button::Start, Button::Down, Button::A});  // related to c6
    l.press({Button::Right, Button::Right});            // r2
    l.press({Button::Start, Button::A});                // r2's channel
    ASSERT_EQ(l.state.opened.size(), 3u);
    EXPECT_EQ(l.state.opened[1].name, "Title c6");
    EXPECT_EQ(ids(l.state.videos), ids(channel));

    l.press({Button::B});
    EXPECT_EQ(ids(l.state.videos), ids(related));
    EXPECT_EQ(l.state.selected, 2u);
    l.press({Button::B});
    EXPECT_EQ(ids(l.state.videos), ids(channel));
    EXPECT_EQ(l.state.selected, 6u);
    EXPECT_EQ(l.state.page(), 1u);
    l.press({Button::B});
    EXPECT_TRUE(l.state.opened.empty());
    EXPECT_EQ(ids(l.state.videos), ids(videos("v", 12)));
    EXPECT_EQ(l.state.selected, 7u);
    EXPECT_TRUE(l.state.running);
    l.press({Button::B});  // one B too many only asks
    EXPECT_TRUE(l.state.running);
    EXPECT_EQ(l.state.toast.text, "Press B again to exit");
}

// A card whose channel is not known asks for it once; a failed answer
// leaves the user where they were, with a toast.
TEST(CardMenu, ChannelLookupAndFailures) {
    Loop l;
    l.press({Button::Start, Button::A});
    EXPECT_EQ(l.services.calls, (std::vector<std::string>{"channel of v0"}));
    EXPECT_EQ(l.state.toast.text, "Could not find the channel");
    EXPECT_TRUE(l.state.opened.empty());

    l.services.channel_of_card = "UCTwECeGqMZee77BjdoYtI2Q";
    l.services.calls.clear();
    l.press({Button::Start, Button::A});  // found, but the channel has no videos
    EXPECT_EQ(l.services.calls, (std::vector<std::string>{"channel of v0", "channel UCTwECeGqMZee77BjdoYtI2Q (A)"}));
    EXPECT_EQ(l.state.toast.text, "Could not load the channel");
    EXPECT_TRUE(l.state.opened.empty());
    EXPECT_EQ(l.state.videos[0].channel_id, "UCTwECeGqMZee77BjdoYtI2Q");  // kept on the card
    // A channel the service will not show: its words in place of ours.
    l.services.channel_pages[""] = VideoPage{{}, std::nullopt, 0, ChannelRefusal{"This channel does not exist.", ""}};
    l.press({Button::Start, Button::A});
    EXPECT_EQ(l.state.toast.text, "This channel does not exist.");
    EXPECT_TRUE(l.state.opened.empty());
    l.services.channel_pages.erase("");
    l.services.calls.clear();
    l.press({Button::Start, Button::Down, Button::A});
    EXPECT_EQ(l.services.calls, (std::vector<std::string>{"toggle subscription UCTwECeGqMZee77BjdoYtI2Q A",
                                                          "feed of UCTwECeGqMZee77BjdoYtI2Q of 1"}));
    EXPECT_EQ(l.state.toast.text, "Subscribed to A");
    l.press({Button::Start});
    EXPECT_EQ(card_action_label(CardAction::Subscribe, l.state.card_menu), "Unsubscribe");
    l.press({Button::Down, Button::A});
    EXPECT_EQ(l.state.toast.text, "Unsubscribed from A (Y to undo)");
    // Y while the toast shows subscribes again (not a favourite); once it
    // is gone Y is the favourite again.
    l.services.calls.clear();
    l.press({Button::Y});
    EXPECT_EQ(l.state.toast.text, "Subscribed to A");
    EXPECT_EQ(l.services.calls, (std::vector<std::string>{"toggle subscription UCTwECeGqMZee77BjdoYtI2Q A",
                                                          "feed of UCTwECeGqMZee77BjdoYtI2Q of 1"}));
    l.press({Button::Y});
    EXPECT_EQ(l.state.toast.text, "Added to Favorites");
    l.press({Button::Start});
    l.press({Button::Down, Button::A});
    ASSERT_EQ(l.state.toast.text, "Unsubscribed from A (Y to undo)");
    for (std::uint32_t i = 0; i < 180; ++i) l.loop.frame();
    l.services.calls.clear();
    l.press({Button::Y});
    EXPECT_EQ(l.state.toast.text, "Removed from Favorites");
    EXPECT_TRUE(l.services.subscribed.empty());
}

TEST(CardMenu, RelatedVideosAndFavorites) {
    Loop l;
    l.press({Button::Start, Button::Down, Button::Down, Button::A});
    EXPECT_EQ(l.state.toast.text, "No related videos");
    l.services.related = videos("r", 3);
    l.press({Button::Right});
    l.press({Button::Start, Button::Down, Button::Down, Button::A});
    ASSERT_FALSE(l.state.opened.empty());
    EXPECT_EQ(l.state.opened.back().name, "Title v1");
    EXPECT_EQ(ids(l.state.videos), ids(videos("r", 3)));
    l.press({Button::Start, Button::Down, Button::Down, Button::Down, Button::A});
    EXPECT_EQ(l.state.toast.text, "Added to Favorites");
    EXPECT_EQ(ids(l.services.favorites), (std::vector<std::string>{"r0"}));
    l.press({Button::L1});  // the neighbouring category leaves the opened list
    EXPECT_TRUE(l.state.opened.empty());
    EXPECT_EQ(l.state.category, kDownloadsCategory);
}

// The Subscriptions tab shows the cached list at once, refreshes it in the
// background when stale, and takes the refreshed list in keeping the
// selection on its video.
TEST(SubscriptionsTab, CachedAtOnceRefreshedInTheBackground) {
    Loop l;
    l.press({Button::L1, Button::L1, Button::L1, Button::L1});
    EXPECT_EQ(l.state.category, kSubscriptionsCategory);
    EXPECT_TRUE(l.state.videos.empty());
    EXPECT_EQ(l.state.empty_text, "No subscriptions yet. Press START on a video and choose Subscribe.");

    l.services.subscribed = {
        {"UCsXVk37bltHxD1rDPwtNM8Q", "K"}, {"UCTwECeGqMZee77BjdoYtI2Q", "C"}, {"UCPiWIjwDZQo3UobMqvi4ggg", "P"}};
    l.services.cached_feed = videos("s", 8);
    l.press({Button::R1, Button::L1});  // to History and back; the cache is fresh
    EXPECT_EQ(ids(l.state.videos), ids(videos("s", 8)));
    EXPECT_TRUE(l.services.calls.empty());

    l.services.feed_stale = true;
    l.press({Button::R1, Button::L1, Button::R2, Button::Right});
    EXPECT_EQ(l.services.calls, (std::vector<std::string>{"refresh 3 channels"}));
    EXPECT_EQ(l.state.selected, 7u);  // on s7
    auto fresh = videos("n", 2);
    for (const auto& v : videos("s", 8)) fresh.push_back(v);
    l.services.refreshed = FeedRefresh{.videos = fresh, .channels = 3, .failed = 1};
    l.press({});
    EXPECT_EQ(l.state.videos.size(), 10u);
    EXPECT_EQ(l.state.videos[l.state.selected].id, "s7");
    EXPECT_EQ(l.state.page(), 1u);
    EXPECT_EQ(l.state.toast.text, "1 of 3 channels could not be refreshed");

    // Every feed failed: the list stays.
    l.services.refreshed = FeedRefresh{.channels = 3, .failed = 3};
    l.press({});
    EXPECT_EQ(l.state.videos.size(), 10u);
    EXPECT_EQ(l.state.toast.text, "3 of 3 channels could not be refreshed");

    // The tab's toast is not carried to the next tab, and a refresh that
    // answers while another tab shows says nothing there.
    l.press({Button::L1});
    EXPECT_EQ(l.state.category, kFavoritesCategory);
    EXPECT_FALSE(l.state.toast.visible());
    EXPECT_EQ(l.state.empty_text, "No favourites yet. Press Y on a video to keep it here.");
    l.services.refreshed = FeedRefresh{.channels = 3, .failed = 3};
    l.press({});
    EXPECT_FALSE(l.state.toast.visible());

    // An empty list while the refresh is out is loading; once it answers
    // with nothing, the tab says so.
    l.services.cached_feed.clear();
    l.press({Button::R1});
    EXPECT_TRUE(l.state.videos.empty());
    EXPECT_EQ(l.state.empty_text, "");
    l.services.refreshed = FeedRefresh{.channels = 3, .failed = 0};
    l.press({});
    EXPECT_EQ(l.state.empty_text, "No videos from your subscriptions yet.");
}

// Subscribing asks the channel's feed at once; unsubscribing drops its
// videos from the tab there and then. Manage subscriptions (the tab's card
// menu, or Start on the empty tab) lists the channels with their newest
// upload: Y unsubscribes, A opens the channel.
TEST(SubscriptionsTab, ChangesTakeEffectAtOnceAndTheManageList) {
    Loop l;
    for (auto& v : l.state.videos) v.channel_id = "UCsXVk37bltHxD1rDPwtNM8Q";
    l.press({Button::Start, Button::Down, Button::A});
    EXPECT_EQ(l.services.calls.back(), "feed of UCsXVk37bltHxD1rDPwtNM8Q of 1");

    l.services.subscribed.push_back({"UCTwECeGqMZee77BjdoYtI2Q", "C"});
    auto feed = videos("k", 3);
    for (auto& v : feed) v.channel_id = "UCsXVk37bltHxD1rDPwtNM8Q";
    auto other = videos("c", 2);
    for (auto& v : other) v.channel_id = "UCTwECeGqMZee77BjdoYtI2Q";
    feed.insert(feed.begin() + 1, other.begin(), other.end());
    l.services.cached_feed = feed;
    l.services.uploads = {{other[0], "2026-12-10T08:00:00+00:00"}};
    l.press({Button::L1, Button::L1, Button::L1, Button::L1});
    ASSERT_EQ(l.state.category, kSubscriptionsCategory);
    EXPECT_EQ(ids(l.state.videos), (std::vector<std::string>{"k0", "c0", "c1", "k1", "k2"}));

    l.press({Button::Right, Button::Right, Button::Right, Button::Start});  // on k1
    ASSERT_EQ(card_menu_actions(l.state).back(), CardAction::ManageSubscriptions);
    for (std::size_t i = 0; i + 1 < card_menu_actions(l.state).size(); ++i) l.press({Button::Down});
    l.press({Button::A});
    ASSERT_EQ(l.state.screen, ScreenMode::Subscriptions);
    ASSERT_EQ(l.state.manage_rows.size(), 2u);
    EXPECT_EQ(l.state.manage_rows[0].newest, "no uploads seen yet");
    EXPECT_EQ(l.state.manage_rows[1].channel.name, "C");
    EXPECT_TRUE(l.state.manage_rows[1].newest.starts_with("newest upload ")) << l.state.manage_rows[1].newest;
    l.press({Button::Down, Button::Y});
    EXPECT_EQ(l.state.toast.text, "Unsubscribed from C (Y to undo)");
    EXPECT_EQ(l.services.calls.back(), "feed without UCTwECeGqMZee77BjdoYtI2Q");
    ASSERT_EQ(l.state.manage_rows.size(), 1u);
    EXPECT_EQ(l.state.manage_cursor, 0u);
    // Y again while the toast shows: C is back in its row, not the next
    // row unsubscribed.
    l.press({Button::Y});
    EXPECT_EQ(l.state.toast.text, "Subscribed to C");
    ASSERT_EQ(l.state.manage_rows.size(), 2u);
    EXPECT_EQ(l.state.manage_rows[1].channel.name, "C");
    EXPECT_EQ(l.state.manage_cursor, 1u);
    EXPECT_EQ(l.services.subscribed.size(), 2u);
    l.press({Button::Y});
    ASSERT_EQ(l.state.toast.text, "Unsubscribed from C (Y to undo)");
    ASSERT_EQ(l.state.manage_rows.size(), 1u);
    EXPECT_EQ(l.state.manage_cursor, 0u);
    EXPECT_EQ(ids(l.state.videos), (std::vector<std::string>{"k0", "k1", "k2"}));
    EXPECT_EQ(l.state.videos[l.state.selected].id, "k1");  // still on its card

    l.services.channel_pages[""] = VideoPage{videos("u", 4), std::nullopt};
    l.press({Button::A});
    EXPECT_EQ(l.state.screen, ScreenMode::Grid);
    ASSERT_EQ(l.state.opened.size(), 1u);
    EXPECT_EQ(l.state.opened.back().channel_id, "UCsXVk37bltHxD1rDPwtNM8Q");

    // The empty tab with channels: Start opens the list at once.
    l.services.cached_feed.clear();
    l.press({Button::B, Button::L1, Button::R1, Button::Start});
    EXPECT_EQ(l.state.screen, ScreenMode::Subscriptions);
    l.press({Button::B});
    EXPECT_EQ(l.state.screen, ScreenMode::Grid);
}

// Suggestions are asked once the text has rested 300 ms (frames of 16 ms
// on the virtual clock), one request at a time; an answer for a text the
// user has typed past is dropped, and the new text is asked next. An
// answer that is not understood shows nothing and is logged once.
TEST(SearchSuggestions, AskedWhenTheTextRestsAndStaleAnswersDropped) {
    Loop l;
    l.press({Button::X});
    l.state.search_text = "hel";
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) l.press({});
    };
    frames(19);  // seen on the first frame, 288 ms since
    EXPECT_TRUE(l.services.calls.empty());
    frames(1);  // 304 ms
    EXPECT_EQ(l.services.calls, std::vector<std::string>{"suggest hel"});
    l.state.search_text = "hell";  // typed on while the answer is out
    frames(40);
    EXPECT_EQ(l.services.calls.size(), 1u);  // the first request is still out
    l.services.suggestion_answer = SuggestionAnswer{"hel", std::vector<std::string>{"hello", "help"}};
    l.press({});
    EXPECT_TRUE(dialog_entries(l.state).entries.empty());  // not for the text in the field
    frames(1);
    EXPECT_EQ(l.services.calls, (std::vector<std::string>{"suggest hel", "suggest hell"}));  // it had rested
    l.services.suggestion_answer = SuggestionAnswer{"hell", std::vector<std::string>{"hello", "hell's kitchen"}};
    l.press({});
    EXPECT_EQ(dialog_entries(l.state).entries, (std::vector<std::string>{"hello", "hell's kitchen"}));
    EXPECT_TRUE(contains(l.log, "[Search] 2 suggestions for 'hell'\n"));

    l.state.search_text = "x";
    frames(20);
    l.services.suggestion_answer = SuggestionAnswer{"x", Error{"not a suggestion list"}};
    l.press({});
    l.state.search_text = "xy";
    frames(20);
    l.services.suggestion_answer = SuggestionAnswer{"xy", Error{"not JSON"}};
    l.press({});
    EXPECT_TRUE(dialog_entries(l.state).entries.empty());
    EXPECT_EQ(l.services.calls.back(), "suggest xy");
    EXPECT_TRUE(contains(l.log, "[Search] No suggestions: not a suggestion list (further failures are not logged)\n"));
    EXPECT_FALSE(contains(l.log, "not JSON"));

    l.press({Button::B});  // closed: nothing more is asked
    l.state.search_text = "xyz";
    frames(40);
    EXPECT_EQ(l.services.calls.back(), "suggest xy");
}

// A video left at 1:00 of 4:00 shows a quarter bar wherever its card is and
// comes first in History; Y there removes it (and its bar).
TEST(HistoryTab, MostRecentFirstWithWatchedBarsAndRemoval) {
    Loop l;
    SessionResult left{SessionEnd::Exit};
    left.played = true;
    left.position = 60;
    left.total_secs = 240;
    l.services.play_results = {left};
    l.services.watch_history = {{"v7", "Title v7", "A", 240, 240}};
    l.state.selected = 3;
    l.press({Button::A});
    EXPECT_EQ(l.services.saved, std::vector<std::string>{"v3 at 60/240"});
    ASSERT_TRUE(l.state.watched.count("v3"));  // read again once the video was left
    const std::int32_t track = 380;
    EXPECT_EQ(watched_bar_fill(l.state.watched["v3"], track), track / 4);
    EXPECT_EQ(watched_bar_fill(l.state.watched["v7"], track), track);  // played to its end

    l.press({Button::L1, Button::L1, Button::L1});  // round past Downloads and Playlists to History
    EXPECT_EQ(l.state.category, kHistoryCategory);
    EXPECT_EQ(ids(l.state.videos), (std::vector<std::string>{"v3", "v7"}));
    EXPECT_EQ(l.state.videos[0].thumbnail_url, videos("v", 4)[3].thumbnail_url);            // the card's, kept
    EXPECT_EQ(l.state.videos[1].thumbnail_url, "https://i.ytimg.com/vi/v7/mqdefault.jpg");  // an older entry

    l.press({Button::Y});
    EXPECT_EQ(l.state.toast.text, "Removed from history (Y to undo)");
    EXPECT_EQ(ids(l.state.videos), std::vector<std::string>{"v7"});
    EXPECT_FALSE(l.state.watched.count("v3"));
    EXPECT_TRUE(l.services.favorites.empty());  // Y here is not the favourite
    // Y while the toast shows puts it back where it was; once the toast
    // is gone Y removes again.
    l.press({Button::Right, Button::Y});
    EXPECT_EQ(l.state.toast.text, "Put back in history");
    EXPECT_EQ(ids(l.state.videos), (std::vector<std::string>{"v3", "v7"}));
    EXPECT_EQ(test::ids(l.services.watch_history), (std::vector<std::string>{"v3", "v7"}));
    EXPECT_EQ(l.state.selected, 0u);
    EXPECT_TRUE(l.state.watched.count("v3"));
    l.press({Button::Y});
    for (int i = 0; i < 190; ++i) l.press({});
    l.press({Button::Y});
    EXPECT_TRUE(l.state.videos.empty());

    l.services.watch_history = {{"v7", "Title v7", "A", 240, 240}};
    l.press({Button::L1, Button::R1});
    l.services.save_error = "cannot write: No space left on device";
    l.press({Button::Y});
    EXPECT_EQ(l.state.toast.text, "Could not save: card full");
    EXPECT_EQ(ids(l.state.videos), std::vector<std::string>{"v7"});
    l.services.save_error.reset();

    // Clear history ends the tab's card menu and asks once more.
    l.press({Button::Start});
    ASSERT_EQ(card_menu_actions(l.state).back(), CardAction::ClearHistory);
    for (std::size_t i = 0; i + 1 < card_menu_actions(l.state).size(); ++i) l.press({Button::Down});
    l.press({Button::A});
    EXPECT_EQ(l.state.screen, ScreenMode::CardMenu);
    EXPECT_EQ(card_action_label(CardAction::ClearHistory, l.state.card_menu), "Press A again to clear all history");
    l.press({Button::Up, Button::Down, Button::A});  // moving away asks again
    EXPECT_TRUE(l.services.watch_history.size() == 1u);
    l.press({Button::A});
    EXPECT_EQ(l.services.calls.back(), "clear history");
    EXPECT_EQ(l.state.screen, ScreenMode::Grid);
    EXPECT_TRUE(l.state.videos.empty());
    EXPECT_EQ(l.state.toast.text, "History cleared");
}

// The card menu queues a card's download and deletes it again; the cards
// show the queue's progress; the Downloads tab lists it newest first with
// each state, says what the thread says, and plays on from one video on
// the card to the next one on the card.
TEST(DownloadsTab, QueueMarksStatesNoticesAndTheNextDownloadedVideo) {
    Loop l;
    l.press({Button::Start, Button::Down, Button::Down, Button::Down, Button::Down});
    EXPECT_EQ(card_action_label(kCardActions[l.state.card_menu.cursor], l.state.card_menu), "Download");
    l.press({Button::A});
    EXPECT_EQ(l.state.toast.text, "Added to Downloads");
    ASSERT_TRUE(l.state.download_marks.count("v0"));

    auto& q = l.services.download_queue;
    q[0].state = DownloadEntry::State::Downloading;
    q[0].video_done = 30;
    q[0].video_length = 80;
    q[0].audio_done = 20;
    q[0].audio_length = 20;
    for (const auto& [id, state] : {std::pair{"v1", DownloadEntry::State::Done},
                                    {"v2", DownloadEntry::State::Failed},
                                    {"v3", DownloadEntry::State::Done}}) {
        DownloadEntry e;
        e.video = videos(id, 1)[0];
        e.video.id = id;
        e.state = state;
        if (state == DownloadEntry::State::Failed) e.reason = "the service refused the stream (HTTP 403)";
        q.push_back(e);
    }
    ++l.services.download_revision;
    l.services.download_notice = "Card full: download paused";
    l.press({});
    EXPECT_EQ(l.state.download_marks["v0"].permille, 500u);
    EXPECT_TRUE(l.state.download_marks["v1"].done);
    EXPECT_EQ(l.state.toast.text, "Card full: download paused");

    l.press({Button::L1});
    ASSERT_EQ(l.state.category, kDownloadsCategory);
    EXPECT_EQ(ids(l.state.videos), (std::vector<std::string>{"v3", "v2", "v1", "v0"}));
    // Each card says its state; the videos' own records keep their views.
    std::vector<std::string> states;
    for (const auto& v : l.state.videos) {
        states.push_back(l.state.download_marks[v.id].text);
        EXPECT_EQ(v.views, "1 view");
    }
    EXPECT_EQ(states, (std::vector<std::string>{"done", "failed: the service refused the stream (HTTP 403)", "done",
                                                "downloading 50 % • 0.0 of 0.0 MB"}));
    // v3 to its end, then past the failed v2 to v1, and not on to v0.
    l.services.play_results = {SessionResult{SessionEnd::Finished}, SessionResult{SessionEnd::Finished}};
    l.press({Button::A});
    std::vector<std::string> played;
    for (const auto& c : l.services.calls) {
        if (c.rfind("play ", 0) == 0) played.push_back(c);
    }
    EXPECT_EQ(played, (std::vector<std::string>{"play v3 at 0", "play v1 at 0 [continued]"}));

    l.press({Button::Start, Button::Down, Button::Down, Button::Down, Button::Down});
    EXPECT_EQ(card_action_label(kCardActions[l.state.card_menu.cursor], l.state.card_menu), "Delete download");
    l.press({Button::A});
    EXPECT_EQ(l.state.toast.text, "Download deleted");
    EXPECT_EQ(ids(l.state.videos), (std::vector<std::string>{"v3", "v2", "v0"}));
    EXPECT_EQ(l.state.videos[l.state.selected].id, "v0");  // the next card takes its place

    // The failed one offers Retry download after Download.
    l.press({Button::Left, Button::Start});
    ASSERT_EQ(l.state.videos[l.state.selected].id, "v2");
    const auto actions = card_menu_actions(l.state);
    ASSERT_EQ(actions.size(), 10u);
    EXPECT_EQ(actions[4], CardAction::Download);
    EXPECT_EQ(actions[5], CardAction::RetryDownload);
    l.press({Button::Down, Button::Down, Button::Down, Button::Down, Button::Down, Button::A});
    EXPECT_EQ(l.services.calls.back(), "retry download v2");
    EXPECT_EQ(l.state.toast.text, "Download queued again");
    EXPECT_EQ(l.state.download_marks["v2"].text, "queued");
}

// While a download runs its card follows the pieces on the card about once
// a second, with the rate; its end is said on any screen.
TEST(DownloadsTab, ARunningDownloadShowsBytesAndRateAndItsEndIsSaid) {
    Loop l;
    DownloadEntry e;
    e.video = videos("d", 1)[0];
    e.state = DownloadEntry::State::Downloading;
    e.video_length = 3'000'000;
    e.audio_length = 300'000;
    l.services.download_queue = {e};
    ++l.services.download_revision;
    l.press({});
    l.services.part_bytes["d0"] = 1'200'000;
    l.services.sys.sleep(std::chrono::seconds(1));
    l.press({});
    EXPECT_EQ(l.state.download_marks["d0"].text, "downloading 36 % • 1.2 of 3.3 MB");
    l.services.part_bytes["d0"] = 1'440'000;
    l.services.sys.sleep(std::chrono::milliseconds(984));  // a second with the frame's 16 ms
    l.press({});
    EXPECT_EQ(l.state.download_marks["d0"].text, "downloading 43 % • 1.4 of 3.3 MB • 240 KB/s");
    EXPECT_EQ(l.state.download_marks["d0"].permille, 436u);

    l.services.download_queue[0].state = DownloadEntry::State::Done;
    ++l.services.download_revision;
    l.press({});
    EXPECT_EQ(l.state.toast.text, "Downloaded: Title d0");
    l.services.download_queue[0].state = DownloadEntry::State::Failed;
    l.services.download_queue[0].reason = "the service refused the stream (HTTP 403)";
    ++l.services.download_revision;
    l.press({});
    EXPECT_EQ(l.state.toast.text, "Download failed: Title d0 (the service refused the stream (HTTP 403))");
}

// The phone's asks, carried out at the main loop's turn: queued and Watch
// later as the card menu would, the queue's edits, and Play now through the
// queue's head; Phone paired said once.
class NoRemoteActions final : public RemoteActions {
public:
    Result<std::vector<VideoItem>> search(const std::string&) override { return Error{"none"}; }
    Result<std::vector<std::string>> suggest(const std::string&) override { return Error{"none"}; }
    Status play(const VideoItem&, PlayHow, std::uint32_t) override { return {}; }
    Status play_playlist(const std::string&, PlayHow) override { return {}; }
    Status edit_queue(const QueueEdit&) override { return {}; }
    bool command(const PlayerCommand&) override { return true; }
};

RemoteAsk ask_to(PlayHow how, const std::string& id) {
    RemoteAsk ask;
    ask.card.id = id;
    ask.card.title = "Title " + id;
    ask.how = how;
    return ask;
}

TEST(MainLoop, APhonesAsksAreCarriedOutAtTheLoopsTurn) {
    Loop l;
    test::TempDir dir;
    NoRemoteActions actions;
    PhoneRemote remote(dir.path(), actions);
    ASSERT_TRUE(remote.start("127.0.0.1"));
    l.wired.remote = &remote;
    ASSERT_TRUE(remote.post(ask_to(PlayHow::Queue, "q1")));
    ASSERT_TRUE(remote.post(ask_to(PlayHow::Next, "n1")));
    ASSERT_TRUE(remote.post(ask_to(PlayHow::WatchLater, "w1")));
    l.press({});
    EXPECT_EQ(ids(l.services.play_queue), (std::vector<std::string>{"n1", "q1"}));
    ASSERT_EQ(l.services.user_playlists[0].videos.size(), 1u);
    EXPECT_EQ(l.services.user_playlists[0].videos[0].id, "w1");
    EXPECT_EQ(l.state.toast.text, "Saved to Watch later");
    EXPECT_EQ(l.state.remote_address.rfind("http://127.0.0.1:", 0), 0u);

    RemoteAsk down;
    down.kind = RemoteAsk::Kind::EditQueue;
    down.edit = {QueueEdit::Kind::Down, 0};
    ASSERT_TRUE(remote.post(down));
    l.press({});
    EXPECT_EQ(ids(l.services.play_queue), (std::vector<std::string>{"q1", "n1"}));

    // Play now: first in the queue, and the queue played from it.
    ASSERT_TRUE(remote.post(ask_to(PlayHow::Now, "p1")));
    l.press({});
    std::string calls;
    for (const auto& c : l.services.calls) calls += c + "\n";
    EXPECT_TRUE(test::contains(calls, "play p1 at 0")) << calls;
    EXPECT_TRUE(test::contains(l.log, "[Remote] Play now: p1"));
    remote.stop();
}

// While a session plays, the player's loop carries the asks out through the
// remote's feature: Play now puts the video first in the queue and moves the
// session on; another ask's toast is said over the picture.
TEST(MainLoop, APhonesPlayNowMovesAPlayingSessionOn) {
    Loop l;
    test::TempDir dir;
    NoRemoteActions actions;
    PhoneRemote remote(dir.path(), actions);
    ASSERT_TRUE(remote.start("127.0.0.1"));
    auto feature = remote_feature(ScreenContext{l.state, l.shared, l.wired, l.input}, remote);
    NowPlaying now;
    now.playing = true;
    ASSERT_TRUE(remote.post(ask_to(PlayHow::Queue, "q1")));
    auto said = feature->on_tick(now);
    ASSERT_TRUE(said.has_value());
    EXPECT_EQ(said->kind, PlayerCommand::Kind::Say);
    EXPECT_EQ(said->text, "Added to the queue (1)");
    ASSERT_TRUE(remote.post(ask_to(PlayHow::Now, "p1")));
    auto next = feature->on_tick(now);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->kind, PlayerCommand::Kind::Next);
    EXPECT_EQ(ids(l.services.play_queue), (std::vector<std::string>{"p1", "q1"}));
    EXPECT_FALSE(feature->on_tick(now).has_value());
    remote.stop();
}

}  // namespace
}  // namespace mirabel
