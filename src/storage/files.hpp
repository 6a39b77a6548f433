// The program's files in its working folder (the folder the launcher starts
// it in). `dir` names that folder; the program passes ".", tests a
// temporary folder. Only the main thread touches settings, favourites and
// the watch history.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "storage/record_file.hpp"
#include "storage/records.hpp"

namespace mirabel {

inline constexpr const char* kSettingsFile = "settings.json";
inline constexpr const char* kFavoritesFile = "favorites.json";
inline constexpr const char* kCacheDir = "cache";
inline constexpr const char* kHomeFeedFile = "cache/home_feed.json";
inline constexpr const char* kHistoryFile = "history.json";
inline constexpr const char* kSubscriptionsFile = "subscriptions.json";
inline constexpr const char* kSubscriptionsFeedFile = "cache/subscriptions_feed.json";
inline constexpr const char* kFeedRetriesFile = "cache/subscriptions_retry.txt";
inline constexpr const char* kSearchHistoryFile = "search_history.json";
inline constexpr const char* kDownloadsFile = "downloads.json";
inline constexpr const char* kDownloadsDir = "downloads";
inline constexpr const char* kQueueFile = "queue.json";

// The region, or nothing when settings.json is missing or unusable.
std::optional<std::string> load_settings(const std::string& dir = ".");
// A save that fails keeps the old file and logs one line with the reason;
// the caller says so on screen (save_failure_text). The region's save keeps
// the download limit as the file has it.
Status save_settings(const std::string& region, const std::string& dir = ".");
// The whole settings file, and the download limit in GB (0 when none or
// when the file is missing or unusable).
std::optional<AppConfig> load_config(const std::string& dir = ".");
Status save_config(const AppConfig& config, const std::string& dir = ".");
std::uint32_t load_download_limit(const std::string& dir = ".");

// Every record list below is read entry by entry (load_record_list): a
// damaged entry, or one past the list's bound, is kept in "NAME.damaged"
// and the rest is used; a file that is not a list, or is past its size
// bound, is kept aside whole as "NAME.unreadable". The `_list` loads say
// what was kept aside, for the start's notices.

// Newest first.
std::vector<VideoItem> load_favorites(const std::string& dir = ".");
RecordList<VideoItem> load_favorites_list(const std::string& dir = ".");
Status save_favorites(const std::vector<VideoItem>& favorites, const std::string& dir = ".");

// The toast for a save that failed: "Could not save: card full", "...: card
// is read-only", or "...: write error".
std::string save_failure_text(const Status& failed);

struct ToggleResult {
    bool added = false;
    std::vector<VideoItem> favorites;  // as saved: the old list when the save failed
    Status saved;
};

// Removes every entry with the video's id, or puts a copy of the video in
// front when there was none; saves and returns the new list. A favourites
// file that exists but cannot be read is first kept aside under the first
// free name of "favorites.json.unreadable", ".unreadable.1", ... (never one
// already there), with one log line, and damaged entries are kept aside;
// when they cannot be, the file is left as it is and nothing is saved (a
// failed save).
ToggleResult toggle_favorite(const VideoItem& video, const std::string& dir = ".");

// The watch history keeps the last this many videos.
inline constexpr std::size_t kHistoryLimit = 200;

// Where `id` was left, when the history has it.
std::optional<WatchEntry> find_watched(const std::string& id, const std::string& dir = ".");
// Puts the entry first (dropping an older one of the same id and any past
// the limit) and saves the history. An unreadable history file is kept
// aside as favourites are, and never emptied.
Status record_watch(const WatchEntry& entry, const std::string& dir = ".");
// The whole history, most recent first; empty when the file is missing or
// unusable.
std::vector<WatchEntry> load_history(const std::string& dir = ".");
RecordList<WatchEntry> load_history_list(const std::string& dir = ".");
// Removes the video from the history and saves it (nothing to save when it
// was not there); an unreadable file is kept aside first and, when it
// cannot be, left alone (a failed save).
Status forget_watched(const std::string& id, const std::string& dir = ".");
// Puts a removed entry back at `index` (its place before; the end when the
// history is shorter now), unless the video was watched again since.
Status restore_watched(const WatchEntry& entry, std::size_t index, const std::string& dir = ".");
// Empties the history (the user asked for it).
Status clear_history(const std::string& dir = ".");
// Where playing a watched video starts again: 5 s before where it was left
// when that is more than 30 s in and more than 30 s from its known end;
// else at the start.
std::uint32_t resume_point(const WatchEntry& entry);

// The searches the user ran (search_history.json), newest first: at most
// this many, none twice (compared without case).
inline constexpr std::size_t kSearchHistoryLimit = 30;
// A search is kept with at most this many bytes, cut between characters.
inline constexpr std::size_t kMaxSearchBytes = 200;

struct SearchHistoryChange {
    std::vector<std::string> searches;  // as saved: the old list when the save failed
    Status saved;
};

// Empty when the file is missing or unusable.
std::vector<std::string> load_search_history(const std::string& dir = ".");
RecordList<std::string> load_search_history_list(const std::string& dir = ".");
// Puts the query first (an entry equal to it without case goes; "" and
// white space alone are not kept) and saves; an unreadable file is kept
// aside first, as favourites are.
SearchHistoryChange remember_search(const std::string& query, const std::string& dir = ".");
// Removes the entry equal to `query` (exactly) and saves.
SearchHistoryChange forget_search(const std::string& query, const std::string& dir = ".");
// Removes every entry (the user asked for it) and saves.
SearchHistoryChange clear_searches(const std::string& dir = ".");

// The download queue (downloads.json), in the order queued: at most this
// many entries.
inline constexpr std::size_t kMaxDownloads = 200;

// Empty when the file is missing or unusable.
std::vector<DownloadEntry> load_downloads(const std::string& dir = ".");
RecordList<DownloadEntry> load_downloads_list(const std::string& dir = ".");
// The queue as the start reads it: entry by entry. Damaged entries are
// kept in "downloads.json.damaged" (the first free name, as unreadable
// files are kept) and the file is saved without them; a file that is not a
// list at all is kept aside whole.
struct DownloadsLoad {
    std::vector<DownloadEntry> entries;
    std::size_t damaged = 0;   // entries set aside
    std::string damaged_file;  // where they went (empty: none, or they could not be kept)
    bool readable = true;      // false: something unreadable could not be kept aside
    bool set_aside = false;    // the whole file could not be read and was kept aside
    std::size_t past_bound = 0;
};
DownloadsLoad load_download_queue(const std::string& dir = ".");
// Writes the queue (an unreadable file is kept aside first, as favourites
// are; when it cannot be, nothing is written).
Status save_downloads(const std::vector<DownloadEntry>& entries, const std::string& dir = ".");

struct QueueResult {
    bool added = false;
    bool full = false;                   // refused: kMaxDownloads already
    std::vector<DownloadEntry> entries;  // as saved: the old queue when nothing was saved
    Status saved;
};
// Appends the video (queued) unless it is in the queue already.
QueueResult queue_download(const VideoItem& video, const std::string& dir = ".");

// The play queue (queue.json): the videos that play next, in order, each
// once, at most this many.
inline constexpr std::size_t kQueueLimit = 200;

// Play next puts a video at the head (moving it there when it is queued
// further back), Add to queue at the end (nothing when it is queued).
enum class QueuePlace : std::uint8_t { Next, Last };
enum class QueuePlacing : std::uint8_t { Placed, AlreadyThere, Full };
QueuePlacing place_in_queue(std::vector<VideoItem>& queue, const VideoItem& video, QueuePlace place);

// The queue as it stands. Damaged entries are kept in "queue.json.damaged"
// (the first free name) and the file is saved without them; a file that is
// not a list (or too large to read) is kept aside whole. `readable` is
// false when something unreadable could not be kept aside: then nothing may
// be written over it.
struct QueueLoad {
    std::vector<VideoItem> videos;
    std::size_t damaged = 0;
    std::string damaged_file;
    bool readable = true;
    bool set_aside = false;      // the whole file could not be read and was kept aside
    std::size_t past_bound = 0;  // of the damaged, those past kQueueLimit
};
QueueLoad load_queue(const std::string& dir = ".");
// Writes the whole queue (after a video is taken off its head, moved or
// removed).
Status save_queue(const std::vector<VideoItem>& queue, const std::string& dir = ".");

struct PlayQueueChange {
    QueuePlacing placing = QueuePlacing::AlreadyThere;
    Status saved;                  // set when placed
    std::vector<VideoItem> queue;  // as saved: the old queue when nothing was saved
};
PlayQueueChange add_to_queue(const VideoItem& video, QueuePlace place, const std::string& dir = ".");

// At most this many channels are subscribed.
inline constexpr std::size_t kMaxSubscriptions = 1000;

// Oldest first.
std::vector<Channel> load_subscriptions(const std::string& dir = ".");
RecordList<Channel> load_subscriptions_list(const std::string& dir = ".");

struct SubscribeResult {
    bool added = false;
    bool full = false;              // refused: kMaxSubscriptions already
    std::vector<Channel> channels;  // as saved: the old list when nothing was saved
    Status saved;
};

// Removes the channel when subscribed, else appends it (refused when the
// list is full); saves and returns the new list. An unreadable file is
// kept aside first, as favourites are; when it cannot be, nothing is
// written.
SubscribeResult toggle_subscription(const Channel& channel, const std::string& dir = ".");

struct MergeResult {
    std::size_t added = 0;    // channels that were not subscribed before
    std::size_t dropped = 0;  // past kMaxSubscriptions
    Status saved;
};

// Appends the channels not yet subscribed (by id), up to the bound, and
// saves when any was added.
MergeResult merge_subscriptions(const std::vector<Channel>& channels, const std::string& dir = ".");

// The Subscriptions tab's last merged list, and how long ago it was last
// refreshed whole (nothing when there is none).
std::vector<VideoItem> load_subscriptions_feed(const std::string& dir = ".");
std::vector<FeedVideo> load_kept_feed(const std::string& dir = ".");
std::optional<std::chrono::seconds> subscriptions_feed_age(const std::string& dir = ".");
// As save_home_feed. A refresh of only some channels (`whole` false) keeps
// the list's age.
void save_subscriptions_feed(const std::vector<FeedVideo>& videos, bool whole = true, const std::string& dir = ".");
// The channels whose feed failed at the last refresh (their ids, one a
// line in cache/subscriptions_retry.txt), asked again at the next one.
std::vector<std::string> load_feed_retries(const std::string& dir = ".");
void save_feed_retries(const std::vector<std::string>& channel_ids, const std::string& dir = ".");

std::vector<VideoItem> load_home_feed(const std::string& dir = ".");
// Creates cache/ first; errors are ignored, and nothing is written while the
// card has less than kCacheFreeSpace free.
void save_home_feed(const std::vector<VideoItem>& videos, const std::string& dir = ".");

// Removes the temporary files that writes of the record files (and of the
// feed cache) leave when they are cut short, ".<name>.XXXXXX" beside each;
// one log line when any went.
void remove_stale_temporaries(const std::string& dir = ".");

}  // namespace mirabel
