// The services as the program provides them: the YouTube client, the
// record files, the update server, the player and the framebuffer.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/shared_state.hpp"
#include "framebuffer/backlight.hpp"
#include "framebuffer/framebuffer.hpp"
#include "graphics/text.hpp"
#include "input/input_queue.hpp"
#include "player/answer/client_chain.hpp"
#include "player/engine/session.hpp"
#include "player/engine/volume.hpp"
#include "player/screen/up_next.hpp"
#include "ui/services.hpp"

namespace mirabel {

class YouTubeVideos final : public VideoSource {
public:
    explicit YouTubeVideos(const SharedState& shared) : shared_(shared) {}
    std::vector<VideoItem> fetch_videos(const std::string& query, CancelToken* cancel) override;
    std::optional<std::vector<VideoItem>> search_videos(const std::string& query, CancelToken* cancel) override;
    Result<WatchDetails> watch_details(const std::string& video_id, CancelToken* cancel) override;
    Result<CommentPage> comment_page(const std::string& token, CancelToken* cancel) override;
    std::optional<std::vector<VideoItem>> search_filtered(const std::string& query, const std::string& params,
                                                          CancelToken* cancel) override;
    std::vector<VideoItem> fetch_more_videos(const std::string& query, CancelToken* cancel) override;
    void request_thumbnail(const std::string& url) override;
    Result<VideoPage> channel_page(const std::string& channel_id, const std::string& name, const std::string& token,
                                   CancelToken* cancel) override;
    Result<std::vector<VideoItem>> related_videos(const std::string& video_id, CancelToken* cancel) override;
    Result<VideoPage> playlist_page(const std::string& playlist_id, const std::string& token,
                                    CancelToken* cancel) override;
    Result<std::vector<VideoItem>> channel_playlists(const std::string& channel_id, const std::string& name,
                                                     CancelToken* cancel) override;
    Result<std::string> channel_of(const std::string& video_id, CancelToken* cancel) override;
    std::vector<VideoItem> subscription_feed() override { return load_subscriptions_feed(); }
    bool subscription_feed_stale() override;
    void subscribed_to(const Channel& channel, const std::vector<Channel>& subscribed) override;
    void unsubscribed_from(const std::string& channel_id) override;
    std::vector<FeedVideo> subscription_uploads() override { return load_kept_feed(); }
    void refresh_subscription_feed(const std::vector<Channel>& channels) override;
    std::optional<FeedRefresh> take_refreshed_feed() override;
    void request_suggestions(const std::string& text) override;
    std::optional<SuggestionAnswer> take_suggestions() override;

private:
    // Work that runs on a thread of its own (detached: a program that ends
    // does not wait for the service), one at a time, and hands its result
    // over here once.
    template <class T>
    class HandOver {
    public:
        // Runs `work` unless an earlier one is still running.
        template <class Work>
        void start(const std::shared_ptr<std::atomic<bool>>& redraw, Work work);
        std::optional<T> take() {
            return slot_->with([](Slot& s) { return std::exchange(s.done, std::nullopt); });
        }

    private:
        struct Slot {
            bool running = false;
            std::optional<T> done;
        };
        std::shared_ptr<Guarded<Slot>> slot_ = std::make_shared<Guarded<Slot>>();
    };

    const SharedState& shared_;
    HandOver<FeedRefresh> feed_;
    HandOver<SuggestionAnswer> suggestions_;
};

// settings.json, favorites.json, history.json, subscriptions.json and
// search_history.json in the working folder.
class FileRecords final : public RecordStore {
public:
    std::vector<VideoItem> load_favorites() override { return mirabel::load_favorites(); }
    ToggleResult toggle_favorite(const VideoItem& video) override { return mirabel::toggle_favorite(video); }
    Status save_settings(const AppConfig& settings) override { return save_config(settings); }
    std::optional<WatchEntry> watched(const std::string& id) override { return find_watched(id); }
    Status save_watch(const WatchEntry& entry) override { return record_watch(entry); }
    std::vector<WatchEntry> history() override { return load_history(); }
    Status forget_watched(const std::string& id) override { return mirabel::forget_watched(id); }
    Status restore_watched(const WatchEntry& entry, std::size_t index) override {
        return mirabel::restore_watched(entry, index);
    }
    Status clear_history() override { return mirabel::clear_history(); }
    std::vector<std::string> recent_searches() override { return load_search_history(); }
    SearchHistoryChange remember_search(const std::string& query) override { return mirabel::remember_search(query); }
    SearchHistoryChange forget_search(const std::string& query) override { return mirabel::forget_search(query); }
    SearchHistoryChange clear_searches() override { return mirabel::clear_searches(); }
    std::vector<Channel> subscriptions() override { return load_subscriptions(); }
    SubscribeResult toggle_subscription(const Channel& channel) override {
        return mirabel::toggle_subscription(channel);
    }
    std::vector<VideoItem> queue() override { return load_queue().videos; }
    PlayQueueChange add_to_queue(const VideoItem& video, QueuePlace place) override {
        return mirabel::add_to_queue(video, place);
    }
    Status save_queue(const std::vector<VideoItem>& queue) override { return mirabel::save_queue(queue); }
    PlaylistsLoad playlists() override { return load_playlists(); }
    Status save_playlists(const std::vector<UserPlaylist>& playlists) override {
        return mirabel::save_playlists(playlists);
    }
};

class ServerUpdates final : public UpdateSource {
public:
    Result<UpdateInfo> check_for_update() override;
    Status install_update(const std::string& download_url) override;

private:
    UpdateInfo checked_;  // the last check's answer: its version and signature
};

// Everything a player session needs, for the life of the program: the
// volume control, the proxy slot, the streams resolved ahead and the
// session's context with the real resolver and proxy.
class PlayerPlayback final : public PlaybackService {
public:
    // `settings`: the player's settings, read at each request and play;
    // `region`: the one the service's chapters are asked in (else "US").
    PlayerPlayback(TextRenderer& text, InputQueue& input, Machine& machine,
                   std::shared_ptr<Guarded<PlayerSettings>> settings,
                   std::shared_ptr<Guarded<std::string>> region = nullptr);
    PlayerPlayback(const PlayerPlayback&) = delete;
    PlayerPlayback& operator=(const PlayerPlayback&) = delete;

    // A video whose download is on the card plays from its file.
    SessionResult play_video(const VideoItem& video, std::uint32_t start, const std::string& notice,
                             PlayOrigin origin = PlayOrigin::Chosen) override;
    void set_downloads(const DownloadQueue* downloads) { downloads_ = downloads; }
    // A video on the card needs no streams resolved ahead.
    void prefetch(const std::string& video_id) override {
        if (!downloads_ || !downloads_->file_of(video_id)) (void)prefetch_.request(video_id);
    }
    std::shared_ptr<const PlayerAnswer> kept_answer(const std::string& video_id) override {
        return prefetch_.answer_of(video_id);
    }
    std::string change_volume(bool up) override { return volume_.change_volume(up); }
    BackgroundAudio& background_audio() override { return background_; }
    // A video on the card plays from its file.
    Result<SessionResult> background_stream(const VideoItem& video, std::uint32_t start) override;
    UpNextChoice up_next(const VideoItem& next, const std::shared_ptr<const Image>& thumbnail) override {
        return show_up_next(context_, next, thumbnail);
    }

    void set_details_screen(DetailsScreen screen) override { context_.details = std::move(screen); }

    ActiveProxy& proxy() { return proxy_; }

    VolumeControl& volume() { return volume_; }
    // The player's mailbox: commands any thread may post for the session
    // that plays.
    PlayerCommands& commands() { return commands_; }
    // What plays, in full screen or in the background, for any thread.
    NowPlaying now_playing() const override { return now_playing_.get(); }
    SleepTimer* sleep_timer() override { return sleep_timer_; }
    NowPlaying playing_now() override { return now_playing(); }
    // Whether a card is the last its run plays (for the sleep timer's end
    // of the queue); unset: every card is.
    void set_last_of_run(std::function<bool(const VideoItem&)> last) { last_of_run_ = std::move(last); }
    // A player feature more (the phone remote's); false past the bound.
    bool add_feature(std::unique_ptr<PlayerFeature> feature) { return features_.add(std::move(feature)); }

private:
    VolumeControl volume_;
    ActiveProxy proxy_;
    PlayerCommands commands_;
    NowPlayingBoard now_playing_;
    // The player's features: the chapters' L2 and R2, the Details row, the
    // sleep timer, Select to background audio, the sponsor segments.
    PlayerFeatures features_;
    SleepTimer* sleep_timer_ = nullptr;  // one of features_
    std::function<bool(const VideoItem&)> last_of_run_;
    StreamPrefetch prefetch_;
    PlayerContext context_;
    BackgroundAudio background_;
    const DownloadQueue* downloads_ = nullptr;
    std::shared_ptr<Guarded<PlayerSettings>> settings_;
};

// The download queue and its thread, with the player's resolution, the
// card's room (statvfs and the size cap) and the thumbnails kept beside
// the files; downloads/ in the working folder.
// The one order of clients and visitor data of the program, shared by every
// resolver (playback, prefetch, background audio, downloads).
ClientChain& program_client_chain();

class ProgramDownloads final : public DownloadService {
public:
    explicit ProgramDownloads(std::shared_ptr<Guarded<PlayerSettings>> settings);
    std::vector<DownloadEntry> downloads() override;
    std::uint64_t downloads_revision() override { return queue_.revision(); }
    DownloadChange queue_download(const VideoItem& video) override { return queue_.queue(video); }
    DownloadChange delete_download(const std::string& id) override { return queue_.remove(id); }
    std::optional<std::string> take_download_notice() override { return queue_.take_notice(); }
    DownloadChange retry_download(const std::string& id) override { return queue_.retry(id); }
    std::uint64_t bytes_on_card(const std::string& id) override;
    void set_download_limit(std::uint32_t gb) override { queue_.set_size_cap(std::uint64_t{gb} * kGigabyte); }
    static constexpr std::uint64_t kGigabyte = 1000ull * 1000 * 1000;
    const DownloadQueue& queue() const { return queue_; }

private:
    DownloadQueue queue_;
};

// draw_screen into the framebuffer, then present.
class FramebufferDisplay final : public Display {
public:
    FramebufferDisplay(TextRenderer& text, const SharedState& shared) : text_(text), shared_(shared) {}
    void redraw(const AppState& state) override;
    void reset_pan() override { text_.target().reset_pan(); }
    // The device's backlight; the simulator's window has none to switch.
    Status set_backlight(bool on) override {
        if (!text_.target().has_device()) return {};
        return on ? backlight_.on() : backlight_.off();
    }
    void blank() override;

private:
    Backlight backlight_;
    TextRenderer& text_;
    const SharedState& shared_;
};

}  // namespace mirabel
