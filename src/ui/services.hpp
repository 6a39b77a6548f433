// What the screens reach outside their state through: five narrow services,
// each one thing the program does, plus the machine's clock. The program
// wires the real ones (main/program_services.hpp); tests record what the
// screens asked for.
//
// Everything here runs on the main thread and may block (a search, a
// download, a whole player session) while the last frame stays on screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/machine.hpp"
#include "base/result.hpp"
#include "download/download_queue.hpp"
#include "player/engine/background_audio.hpp"
#include "player/engine/session.hpp"
#include "player/features/sleep_timer.hpp"
#include "player/screen/up_next.hpp"
#include "storage/files.hpp"
#include "storage/records.hpp"
#include "storage/user_playlists.hpp"
#include "updater/update_info.hpp"
#include "youtube/channel.hpp"
#include "youtube/comments.hpp"
#include "youtube/subscription_feed.hpp"
#include "youtube/suggest.hpp"
#include "youtube/watch_details.hpp"

namespace mirabel {

struct AppState;
class PhoneRemote;

// The video catalogue: searches, their next pages and thumbnails.
//
// The requests the user waits for take a token another thread may cancel
// (their curl is killed, and they answer at once with nothing); nullptr
// when nothing will.
class VideoSource {
public:
    virtual ~VideoSource() = default;
    virtual std::vector<VideoItem> fetch_videos(const std::string& query, CancelToken* cancel) = 0;
    virtual std::vector<VideoItem> fetch_more_videos(const std::string& query, CancelToken* cancel) = 0;
    // A search the user asked for: the videos the service answered with
    // (none when it found none), or nothing when it could not be asked.
    virtual std::optional<std::vector<VideoItem>> search_videos(const std::string& query, CancelToken* cancel) {
        return fetch_videos(query, cancel);
    }
    // The same with the dialog's filters (the request's params, never "").
    virtual std::optional<std::vector<VideoItem>> search_filtered(const std::string& query,
                                                                  const std::string& /*params*/, CancelToken* cancel) {
        return search_videos(query, cancel);
    }
    // The video's details from the watch-next answer, and a page of
    // comments (or of a thread's replies) a token names.
    virtual Result<WatchDetails> watch_details(const std::string& /*video_id*/, CancelToken* /*cancel*/) {
        return Error{"no details here"};
    }
    virtual Result<CommentPage> comment_page(const std::string& /*token*/, CancelToken* /*cancel*/) {
        return Error{"no comments here"};
    }
    // Starts a thumbnail's download unless it is in memory, on disk or
    // under way already.
    virtual void request_thumbnail(const std::string& url) = 0;
    // A channel's uploads, a page at a time (the first for an empty
    // token); the videos beside a video; the channel a video belongs to. A
    // source that cannot (the tests' fakes) says so.
    virtual Result<VideoPage> channel_page(const std::string& /*channel_id*/, const std::string& /*name*/,
                                           const std::string& /*token*/, CancelToken* /*cancel*/) {
        return Error{"no channels here"};
    }
    // A YouTube playlist's videos, a page at a time (the first for an empty
    // token).
    virtual Result<VideoPage> playlist_page(const std::string& /*playlist_id*/, const std::string& /*token*/,
                                            CancelToken* /*cancel*/) {
        return Error{"no playlists here"};
    }
    // A channel's playlists (its Playlists tab) as playlist cards, the
    // channel (`name`) their owner.
    virtual Result<std::vector<VideoItem>> channel_playlists(const std::string& /*channel_id*/,
                                                             const std::string& /*name*/, CancelToken* /*cancel*/) {
        return Error{"no playlists here"};
    }
    virtual Result<std::vector<VideoItem>> related_videos(const std::string& /*video_id*/, CancelToken* /*cancel*/) {
        return Error{"no related videos here"};
    }
    virtual Result<std::string> channel_of(const std::string& /*video_id*/, CancelToken* /*cancel*/) {
        return Error{"no channels here"};
    }
    // The Subscriptions tab: the last merged list (shown at once, offline
    // too); whether it is missing or older than 15 minutes; a refresh of
    // every channel's feed in the background (one at a time); and that
    // refresh's result, handed over once when it is done.
    virtual std::vector<VideoItem> subscription_feed() { return {}; }
    virtual bool subscription_feed_stale() { return false; }
    virtual void refresh_subscription_feed(const std::vector<Channel>& /*channels*/) {}
    virtual std::optional<FeedRefresh> take_refreshed_feed() { return std::nullopt; }
    // A channel just subscribed to: its feed is asked now (in the
    // background, merged into the list); one unsubscribed from: its videos
    // leave the kept list now.
    virtual void subscribed_to(const Channel& /*channel*/, const std::vector<Channel>& /*subscribed*/) {}
    virtual void unsubscribed_from(const std::string& /*channel_id*/) {}
    // The kept list with the uploads' publication times (for each channel's
    // newest upload).
    virtual std::vector<FeedVideo> subscription_uploads() { return {}; }
    // Search suggestions for the text typed so far, asked on a thread of
    // their own (one request at a time: the caller waits for the answer
    // before asking again); the answer is handed over once.
    virtual void request_suggestions(const std::string& /*text*/) {}
    virtual std::optional<SuggestionAnswer> take_suggestions() { return std::nullopt; }
};

// What the program keeps in its files: favourites, the region and where
// each watched video was left.
class RecordStore {
public:
    virtual ~RecordStore() = default;
    virtual std::vector<VideoItem> load_favorites() = 0;
    virtual ToggleResult toggle_favorite(const VideoItem& video) = 0;
    // The settings, whole (settings.json's members it does not know kept).
    // A failed save keeps the old file; its Status says why.
    virtual Status save_settings(const AppConfig& settings) = 0;
    virtual std::optional<WatchEntry> watched(const std::string& id) = 0;
    virtual Status save_watch(const WatchEntry& entry) = 0;
    // The whole watch history, most recent first, and removing one video
    // from it.
    virtual std::vector<WatchEntry> history() { return {}; }
    virtual Status forget_watched(const std::string& /*id*/) { return Error{"no history here"}; }
    // A removed entry put back at its place; the whole history emptied.
    virtual Status restore_watched(const WatchEntry& /*entry*/, std::size_t /*index*/) {
        return Error{"no history here"};
    }
    virtual Status clear_history() { return Error{"no history here"}; }
    // The searches the user ran (search_history.json), newest first. A
    // store without them keeps none.
    virtual std::vector<std::string> recent_searches() { return {}; }
    virtual SearchHistoryChange remember_search(const std::string& /*query*/) { return {}; }
    virtual SearchHistoryChange forget_search(const std::string& /*query*/) { return {}; }
    virtual SearchHistoryChange clear_searches() { return {}; }
    // The subscribed channels (subscriptions.json); a store without them
    // has none and refuses to change.
    virtual std::vector<Channel> subscriptions() { return {}; }
    virtual SubscribeResult toggle_subscription(const Channel& /*channel*/) {
        return {false, false, {}, Status(Error{"no subscriptions here"})};
    }
    // The play queue (queue.json), its head first; a store without one has
    // none and refuses to change.
    virtual std::vector<VideoItem> queue() { return {}; }
    virtual PlayQueueChange add_to_queue(const VideoItem& /*video*/, QueuePlace /*place*/) {
        return {QueuePlacing::Placed, Status(Error{"no queue here"}), {}};
    }
    virtual Status save_queue(const std::vector<VideoItem>& /*queue*/) { return Error{"no queue here"}; }
    // The user's playlists (playlists.json), Watch later first; a store
    // without them has Watch later alone and refuses to change.
    virtual PlaylistsLoad playlists() { return {with_watch_later({}), 0, {}, true}; }
    virtual Status save_playlists(const std::vector<UserPlaylist>& /*playlists*/) { return Error{"no playlists here"}; }
};

// Over-the-air updates.
class UpdateSource {
public:
    virtual ~UpdateSource() = default;
    virtual Result<UpdateInfo> check_for_update() = 0;
    virtual Status install_update(const std::string& download_url) = 0;
};

// Playback: whole player sessions, the volume buttons, and background
// audio.
class PlaybackService {
public:
    virtual ~PlaybackService() = default;
    // `notice`: a toast shown as the video starts ("" for none). `origin`:
    // whether the user chose the video (a failure is shown) or the list
    // went on by itself.
    virtual SessionResult play_video(const VideoItem& video, std::uint32_t start, const std::string& notice,
                                     PlayOrigin origin = PlayOrigin::Chosen) = 0;
    // The card the selection rests on: resolve its stream ahead of A.
    virtual void prefetch(const std::string& video_id) = 0;
    // The player answer held for the video (resolved ahead), or null.
    virtual std::shared_ptr<const PlayerAnswer> kept_answer(const std::string& /*video_id*/) { return nullptr; }
    // One volume step; returns the toast text.
    virtual std::string change_volume(bool up) = 0;
    virtual BackgroundAudio& background_audio() = 0;
    // The player's sleep timer (null: none).
    virtual SleepTimer* sleep_timer() { return nullptr; }
    // What plays now, in full screen or in the background.
    virtual NowPlaying playing_now() { return {}; }
    // The next video of background audio, its sound ready to go on at
    // `start` (what background_audio().start takes); the reason it cannot.
    virtual Result<SessionResult> background_stream(const VideoItem& /*video*/, std::uint32_t /*start*/) {
        return Error{"no background audio here"};
    }
    // What plays, in full screen or in the background (nothing in a
    // service without a player).
    virtual NowPlaying now_playing() const { return {}; }
    // "Up next" over the last frame at a natural end: the user's choice. A
    // service without a screen goes on as the countdown's end would.
    virtual UpNextChoice up_next(const VideoItem& /*next*/, const std::shared_ptr<const Image>& /*thumbnail*/) {
        return UpNextChoice::CountedDown;
    }
    // The Details screen the player's menu opens over the paused picture,
    // set once by the main loop (a service without a player keeps none).
    virtual void set_details_screen(DetailsScreen /*screen*/) {}
};

// Downloads: the queue as the download thread keeps it (copies, and a
// revision that grows with every change), queueing and deleting, and what
// the thread has to say. A program without downloads has none.
class DownloadService {
public:
    virtual ~DownloadService() = default;
    virtual std::vector<DownloadEntry> downloads() { return {}; }
    virtual std::uint64_t downloads_revision() { return 0; }
    virtual DownloadChange queue_download(const VideoItem& /*video*/) {
        return {false, false, Status(Error{"no downloads here"})};
    }
    virtual DownloadChange delete_download(const std::string& /*id*/) {
        return {false, false, Status(Error{"no downloads here"})};
    }
    virtual std::optional<std::string> take_download_notice() { return std::nullopt; }
    // A paused or failed download queued again.
    virtual DownloadChange retry_download(const std::string& /*id*/) {
        return {false, false, Status(Error{"no downloads here"})};
    }
    // The bytes of a download's pieces on the card now (as curl appends).
    virtual std::uint64_t bytes_on_card(const std::string& /*id*/) { return 0; }
    // The cap on the downloads folder, in GB (0: none).
    virtual void set_download_limit(std::uint32_t /*gb*/) {}
};

// The service of a program without downloads.
DownloadService& no_downloads();

// The screen: draws a frame of the state and presents it; undoes a pan a
// video left.
class Display {
public:
    virtual ~Display() = default;
    virtual void redraw(const AppState& state) = 0;
    virtual void reset_pan() = 0;
    // The panel's backlight off or on again; the error says why it cannot
    // be (the screen is then blanked instead). A window is darkened by
    // its blank frame.
    virtual Status set_backlight(bool /*on*/) { return Error{"no backlight"}; }
    // A black frame, presented.
    virtual void blank() {}
};

struct Services {
    VideoSource& videos;
    RecordStore& records;
    UpdateSource& updates;
    PlaybackService& playback;
    Display& display;
    Machine& machine;  // the clock, waits, and background audio's commands
    DownloadService& downloads = no_downloads();
    // The phone remote; null where the program has none (the tests').
    PhoneRemote* remote = nullptr;
};

}  // namespace mirabel
