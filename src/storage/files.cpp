/*
 * Keeps the program's lists and settings as files below one folder, `dir`. Loaders give an empty
 * list or nothing when a file is missing or does not parse. A change to a record list generally
 * reads the whole file, edits the list in memory and writes all of it again through save_record; a
 * file that cannot be read is first kept aside, and when that fails nothing is written. Cached
 * lists are written without syncing and skipped when the card lacks room. No list stays in memory
 * between calls and no lock is taken here, so two changes to one file must not overlap.
 */
#include "storage/files.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/read_bounds.hpp"
#include "base/utf8.hpp"
#include "storage/record_file.hpp"

namespace mirabel {

namespace {

std::string path_in(const std::string& dir, const char* name) { return dir + "/" + name; }

// `max_bytes` bounds the read: record lists and cached lists pass different limits. A failed read
// and a failed parse both give nothing, so a caller that must tell a missing file from a damaged
// one asks file_exists as well.
std::optional<std::vector<VideoItem>> read_videos(const std::string& path, std::size_t max_bytes) {
    auto text = read_file(path, max_bytes);
    if (!text) return std::nullopt;
    return parse_videos(*text);
}

// A list kept in cache/: written without syncing (it is fetched again when
// lost), and not at all while the card is nearly full.
void save_cached_list(const std::vector<VideoItem>& videos, const char* file, const std::string& dir) {
    if (!make_directories(path_in(dir, kCacheDir)) || !cache_has_room(path_in(dir, kCacheDir))) return;
    (void)write_file_atomic(path_in(dir, file), serialize_videos(videos, JsonStyle::Compact), Sync::None);
}

// A record list file as it stands, for a change: the list (empty when
// missing), or nothing when it is unreadable and could not be kept aside
// (then nothing may be written).
// Entries past a list's bound are dropped as it is read, with one line.
template <class T>
std::vector<T> within(std::vector<T> list, std::size_t bound, const std::string& path) {
    if (list.size() <= bound) return list;
    log_line("[Main] " + path.substr(path.rfind('/') + 1) + " holds " + std::to_string(list.size()) +
             " entries; the first " + std::to_string(bound) + " are used");
    list.resize(bound);
    return list;
}

// The first step of a read, edit and save cycle. A file that fails to read or parse but was kept
// aside yields an empty list, so the change goes ahead on a fresh one. Each caller must stop when
// this returns nothing, since saving then would overwrite the only copy of the unreadable data.
template <class T>
std::optional<std::vector<T>> list_to_change(const std::string& path,
                                             std::optional<std::vector<T>> (*parse)(std::string_view),
                                             std::size_t bound) {
    std::optional<std::vector<T>> loaded;
    if (auto text = read_file(path, kRecordListBytes)) loaded = parse(*text);
    if (!loaded && file_exists(path) && !keep_unreadable_aside(path)) return std::nullopt;
    return within(loaded.value_or(std::vector<T>{}), bound, path);
}

// A record list file; empty when it is missing or unusable.
template <class T>
std::vector<T> load_list(const std::string& path, std::optional<std::vector<T>> (*parse)(std::string_view),
                         std::size_t bound) {
    auto text = read_file(path, kRecordListBytes);
    if (!text) return {};
    return within(parse(*text).value_or(std::vector<T>{}), bound, path);
}

}  // namespace

// The cause is found by searching the message for the system's own error text, so it works only
// while the failing write puts strerror's wording into its message. A message without such text,
// for example "the unreadable file could not be kept aside", ends as "write error".
std::string save_failure_text(const Status& failed) {
    const std::string& m = failed.message();
    if (m.find(std::strerror(ENOSPC)) != std::string::npos || m.find(std::strerror(EDQUOT)) != std::string::npos) {
        return "Could not save: card full";
    }
    if (m.find(std::strerror(EROFS)) != std::string::npos || m.find(std::strerror(EACCES)) != std::string::npos) {
        return "Could not save: card is read-only";
    }
    return "Could not save: write error";
}

std::optional<AppConfig> load_config(const std::string& dir) {
    const std::string path = path_in(dir, kSettingsFile);
    if (!file_exists(path)) return std::nullopt;
    auto text = read_file(path, kSettingsBytes);
    if (!text) return std::nullopt;
    return parse_config(*text);
}

std::optional<std::string> load_settings(const std::string& dir) {
    auto config = load_config(dir);
    if (!config) return std::nullopt;
    return std::move(config->region);
}

// Loads the whole configuration first, so that changing the region leaves the other settings, such
// as the download limit, as they were in the file. Without a usable file the other settings take
// their defaults.
Status save_settings(const std::string& region, const std::string& dir) {
    AppConfig config = load_config(dir).value_or(AppConfig{});
    config.region = region;
    return save_record(path_in(dir, kSettingsFile), serialize_config(config));
}

// 0 stands both for a missing or unusable settings file and for a limit stored as 0.
std::uint32_t load_download_limit(const std::string& dir) {
    const auto config = load_config(dir);
    return config ? config->download_limit_gb : 0;
}

Status save_config(const AppConfig& config, const std::string& dir) {
    return save_record(path_in(dir, kSettingsFile), serialize_config(config));
}

std::vector<VideoItem> load_favorites(const std::string& dir) {
    return read_videos(path_in(dir, kFavoritesFile), kRecordListBytes).value_or(std::vector<VideoItem>{});
}

Status save_favorites(const std::vector<VideoItem>& favorites, const std::string& dir) {
    return save_record(path_in(dir, kFavoritesFile), serialize_videos(favorites, JsonStyle::Indented));
}

// Removes the video when its id is in the list, otherwise puts it at the front, then saves. The
// result carries the list as it now stands in the file: the new one after a good save, the earlier
// one after a failed save.
ToggleResult toggle_favorite(const VideoItem& video, const std::string& dir) {
    const std::string path = path_in(dir, kFavoritesFile);
    std::optional<std::vector<VideoItem>> loaded = read_videos(path, kRecordListBytes);
    // A file that exists but cannot be read is kept before it is replaced;
    // when it cannot be kept, nothing is written.
    bool writable = true;
    if (!loaded && file_exists(path)) writable = keep_unreadable_aside(path);
    const std::vector<VideoItem> before = loaded.value_or(std::vector<VideoItem>{});
    ToggleResult result{false, before, {}};
    auto& list = result.favorites;
    const auto same_id = [&](const VideoItem& v) { return v.id == video.id; };
    if (std::any_of(list.begin(), list.end(), same_id)) {
        // Erases every entry with this id, so a file that holds duplicates is cleared of them by
        // one toggle.
        list.erase(std::remove_if(list.begin(), list.end(), same_id), list.end());
    } else {
        list.insert(list.begin(), video);
        result.added = true;
    }
    result.saved = writable ? save_favorites(list, dir) : Status(Error{"the unreadable file could not be kept aside"});
    // Goes back to the list before the toggle, so that what is shown agrees with what is stored.
    if (!result.saved) list = before;
    return result;
}

std::optional<WatchEntry> find_watched(const std::string& id, const std::string& dir) {
    auto text = read_file(path_in(dir, kHistoryFile), kRecordListBytes);
    if (!text) return std::nullopt;
    auto history = parse_history(*text);
    if (!history) return std::nullopt;
    for (auto& e : *history) {
        // The entry is moved out of the local list, which is discarded on return anyway.
        if (e.id == id) return std::move(e);
    }
    return std::nullopt;
}

// Keeps the history newest first with one entry per id: watching B again in [A, B, C] gives [B, A,
// C]. The old entry is erased before the insert, so a rewatch in a full history pushes nothing
// out, while a new video drops the last entry.
Status record_watch(const WatchEntry& entry, const std::string& dir) {
    const std::string path = path_in(dir, kHistoryFile);
    auto history = list_to_change(path, parse_history, kHistoryLimit);
    if (!history) return Error{"the unreadable file could not be kept aside"};
    std::vector<WatchEntry>& list = *history;
    std::erase_if(list, [&](const WatchEntry& e) { return e.id == entry.id; });
    list.insert(list.begin(), entry);
    if (list.size() > kHistoryLimit) list.resize(kHistoryLimit);
    return save_record(path, serialize_history(list));
}

std::vector<WatchEntry> load_history(const std::string& dir) {
    return load_list(path_in(dir, kHistoryFile), parse_history, kHistoryLimit);
}

// Does not use list_to_change, because an unreadable file leaves nothing to remove: once it is
// kept aside the call succeeds without writing a new list. An id that is not in the history also
// succeeds without a write.
Status forget_watched(const std::string& id, const std::string& dir) {
    const std::string path = path_in(dir, kHistoryFile);
    std::optional<std::vector<WatchEntry>> history;
    if (auto text = read_file(path, kRecordListBytes)) history = parse_history(*text);
    if (!history) {
        if (file_exists(path) && !keep_unreadable_aside(path)) {
            return Error{"the unreadable file could not be kept aside"};
        }
        return Status{};
    }
    if (std::erase_if(*history, [&](const WatchEntry& e) { return e.id == id; }) == 0) return Status{};
    return save_record(path, serialize_history(*history));
}

// Puts a removed entry back at its former place. If the id is in the list again by then, the
// present entry stays and the call succeeds unchanged.
Status restore_watched(const WatchEntry& entry, std::size_t index, const std::string& dir) {
    const std::string path = path_in(dir, kHistoryFile);
    auto history = list_to_change(path, parse_history, kHistoryLimit);
    if (!history) return Error{"the unreadable file could not be kept aside"};
    std::vector<WatchEntry>& list = *history;
    if (std::any_of(list.begin(), list.end(), [&](const WatchEntry& e) { return e.id == entry.id; })) return {};
    // The index is held to the list's length, because the list may have become shorter: index 7 in
    // a list of 3 inserts at the end instead of past it.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), entry);
    if (list.size() > kHistoryLimit) list.resize(kHistoryLimit);
    return save_record(path, serialize_history(list));
}

// Saves an empty list without reading the old one, so it also works on a file that does not parse.
// A missing file already means an empty history and is not created.
Status clear_history(const std::string& dir) {
    const std::string path = path_in(dir, kHistoryFile);
    if (!file_exists(path)) return {};
    return save_record(path, serialize_history({}));
}

// Starts 5 before the stored position, and from 0 when 30 or less has been played or is left.
// Position 600 of 1200 gives 595; position 31 of 61 gives 0, as only 30 remain. Testing that the
// total exceeds the position comes before the subtraction, so an entry with total 0 gives 0 as
// well.
std::uint32_t resume_point(const WatchEntry& entry) {
    if (entry.position > 30 && entry.total > entry.position && entry.total - entry.position > 30) {
        return entry.position - 5;
    }
    return 0;
}

namespace {

// The shared frame of the search history edits: `change` works on a copy, the copy is cut to the
// limit and saved, and the untouched original is returned in its place when the save fails.
// `change` runs before this function returns, so the callers' lambdas may capture their locals by
// reference.
SearchHistoryChange change_searches(const std::string& dir,
                                    const std::function<void(std::vector<std::string>&)>& change) {
    const std::string path = path_in(dir, kSearchHistoryFile);
    auto before = list_to_change(path, parse_searches, kSearchHistoryLimit);
    if (!before) return {{}, Status(Error{"the unreadable file could not be kept aside"})};
    SearchHistoryChange result{*before, {}};
    change(result.searches);
    if (result.searches.size() > kSearchHistoryLimit) result.searches.resize(kSearchHistoryLimit);
    result.saved = save_record(path, serialize_searches(result.searches));
    if (!result.saved) result.searches = std::move(*before);
    return result;
}

}  // namespace

std::vector<std::string> load_search_history(const std::string& dir) {
    auto searches = load_list(path_in(dir, kSearchHistoryFile), parse_searches, kSearchHistoryLimit);
    if (searches.size() > kSearchHistoryLimit) searches.resize(kSearchHistoryLimit);
    return searches;
}

SearchHistoryChange remember_search(const std::string& query, const std::string& dir) {
    const std::string kept = trim_unicode_space(query);
    // A query of nothing but spaces is not an error: the stored list is returned with a success
    // status and no file is written.
    if (kept.empty()) return {load_search_history(dir), Status{}};
    const std::string folded = fold_case(kept);
    return change_searches(dir, [&](std::vector<std::string>& list) {
        // Queries that differ only in case count as one, and the latest spelling wins: after
        // "Jazz", searching "jazz" leaves only "jazz", at the front.
        std::erase_if(list, [&](const std::string& q) { return fold_case(q) == folded; });
        list.insert(list.begin(), kept);
    });
}

SearchHistoryChange clear_searches(const std::string& dir) {
    return change_searches(dir, [](std::vector<std::string>& list) { list.clear(); });
}

// Compares exactly, without the folding of remember_search, so `query` must be the text as it
// stands in the list.
SearchHistoryChange forget_search(const std::string& query, const std::string& dir) {
    return change_searches(dir, [&](std::vector<std::string>& list) { std::erase(list, query); });
}

std::vector<DownloadEntry> load_downloads(const std::string& dir) {
    return load_list(path_in(dir, kDownloadsFile), parse_downloads, kMaxDownloads);
}

// Reads entry by entry, so one damaged entry does not cost the whole queue. The damaged ones go to
// a file of their own, and only when that file was written is the queue saved without them;
// otherwise they stay in the original.
DownloadsLoad load_download_queue(const std::string& dir) {
    const std::string path = path_in(dir, kDownloadsFile);
    DownloadsLoad load;
    auto text = read_file(path, kRecordListBytes);
    if (!text) return load;
    auto read = read_downloads(*text);
    if (!read) {
        (void)keep_unreadable_aside(path);
        return load;
    }
    load.entries = within(std::move(read->entries), kMaxDownloads, path);
    load.damaged = read->damaged.size();
    load.damaged_file = keep_damaged_entries(path, read->damaged, "[Download]");
    // The rest is the queue now; nothing is lost if this save fails.
    if (!load.damaged_file.empty()) (void)save_record(path, serialize_downloads(load.entries));
    return load;
}

Status save_downloads(const std::vector<DownloadEntry>& entries, const std::string& dir) {
    const std::string path = path_in(dir, kDownloadsFile);
    // Called for its effect, not its list: it keeps an unreadable file aside before the save below
    // replaces it. The list it read is thrown away, since `entries` is the whole new queue.
    if (!list_to_change(path, parse_downloads, kMaxDownloads))
        return Error{"the unreadable file could not be kept aside"};
    return save_record(path, serialize_downloads(entries));
}

QueueResult queue_download(const VideoItem& video, const std::string& dir) {
    const std::string path = path_in(dir, kDownloadsFile);
    auto before = list_to_change(path, parse_downloads, kMaxDownloads);
    if (!before) return {false, false, {}, Status(Error{"the unreadable file could not be kept aside"})};
    QueueResult result{false, false, *before, {}};
    const bool queued =
        std::any_of(before->begin(), before->end(), [&](const DownloadEntry& e) { return e.video.id == video.id; });
    // Tested before the limit, so a video already queued in a full queue is not reported as full.
    // Here `added` and `full` are both false, and the entries are returned as they were.
    if (queued) return result;
    if (before->size() >= kMaxDownloads) {
        result.full = true;
        return result;
    }
    DownloadEntry entry;
    entry.video = video;
    result.entries.push_back(std::move(entry));
    result.saved = save_record(path, serialize_downloads(result.entries));
    // `added` follows the save: when it fails, the new entry is taken out of the result again and
    // `added` stays false.
    result.added = result.saved.ok();
    if (!result.saved) result.entries = std::move(*before);
    return result;
}

std::vector<Channel> load_subscriptions(const std::string& dir) {
    return load_list(path_in(dir, kSubscriptionsFile), parse_channels, kMaxSubscriptions);
}

SubscribeResult toggle_subscription(const Channel& channel, const std::string& dir) {
    const std::string path = path_in(dir, kSubscriptionsFile);
    auto loaded = list_to_change(path, parse_channels, kMaxSubscriptions);
    if (!loaded) return {false, false, {}, Status(Error{"the unreadable file could not be kept aside"})};
    SubscribeResult result{false, false, *loaded, {}};
    auto& list = result.channels;
    const auto same = [&](const Channel& c) { return c.id == channel.id; };
    if (std::any_of(list.begin(), list.end(), same)) {
        // Removal is tried before the limit is looked at, so a full list can still be shortened.
        std::erase_if(list, same);
    } else if (list.size() >= kMaxSubscriptions) {
        result.full = true;
        return result;
    } else {
        list.push_back(channel);
        result.added = true;
    }
    result.saved = save_record(path, serialize_channels(list));
    if (!result.saved) list = *loaded;
    return result;
}

// Adds the channels whose ids are not yet subscribed and saves once at the end. Each is compared
// with the growing list, so an id that appears twice in `channels` is added once. With two free
// places and three new channels, `added` is 2 and `dropped` is 1.
MergeResult merge_subscriptions(const std::vector<Channel>& channels, const std::string& dir) {
    const std::string path = path_in(dir, kSubscriptionsFile);
    auto loaded = list_to_change(path, parse_channels, kMaxSubscriptions);
    if (!loaded) return {0, 0, Status(Error{"the unreadable file could not be kept aside"})};
    MergeResult result;
    for (const auto& c : channels) {
        if (std::any_of(loaded->begin(), loaded->end(), [&](const Channel& o) { return o.id == c.id; })) continue;
        if (loaded->size() >= kMaxSubscriptions) {
            ++result.dropped;
            // Goes on after the limit is reached, so that `dropped` counts each new channel that
            // found no place; those already subscribed are not counted.
            continue;
        }
        loaded->push_back(c);
        ++result.added;
    }
    if (result.added > 0) result.saved = save_record(path, serialize_channels(*loaded));
    return result;
}

std::vector<FeedVideo> load_kept_feed(const std::string& dir) {
    auto text = read_file(path_in(dir, kSubscriptionsFeedFile), kCachedListBytes);
    if (!text) return {};
    return parse_feed_videos(*text).value_or(std::vector<FeedVideo>{});
}

std::vector<VideoItem> load_subscriptions_feed(const std::string& dir) {
    std::vector<VideoItem> videos;
    for (auto& v : load_kept_feed(dir)) videos.push_back(std::move(v.video));
    return videos;
}

std::optional<std::chrono::seconds> subscriptions_feed_age(const std::string& dir) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path_in(dir, kSubscriptionsFeedFile), ec);
    if (ec) return std::nullopt;
    const auto age = std::filesystem::file_time_type::clock::now() - written;
    // A file time in the future, as after the clock was set back, counts as age zero rather than
    // negative. Parts of a second are cut off: 3.9 seconds gives 3.
    return std::chrono::duration_cast<std::chrono::seconds>(std::max(age, decltype(age)::zero()));
}

void save_subscriptions_feed(const std::vector<FeedVideo>& videos, bool whole, const std::string& dir) {
    const std::string path = path_in(dir, kSubscriptionsFeedFile);
    if (!make_directories(path_in(dir, kCacheDir)) || !cache_has_room(path_in(dir, kCacheDir))) return;
    std::error_code ec;
    // The time must be read before the write, which gives the file a new one.
    const auto written = std::filesystem::last_write_time(path, ec);
    if (!write_file_atomic(path, serialize_feed_videos(videos), Sync::None)) return;
    // A save that is not `whole` gets the earlier file time back, so subscriptions_feed_age still
    // counts from the older save: a feed 50 minutes old stays 50 minutes old. When there was no
    // earlier file, the time of this write stands.
    if (!whole && !ec) std::filesystem::last_write_time(path, written, ec);
}

std::vector<std::string> load_feed_retries(const std::string& dir) {
    std::vector<std::string> ids;
    const auto text = read_file(path_in(dir, kFeedRetriesFile), kSmallTextBytes);
    if (!text) return ids;
    std::size_t at = 0;
    while (at < text->size()) {
        // Without a closing newline, find returns npos and min turns it into the end of the text,
        // so the last id is still read. Empty lines are skipped: "a\n\nb" gives a and b.
        const std::size_t end = std::min(text->find('\n', at), text->size());
        if (end > at) ids.push_back(text->substr(at, end - at));
        at = end + 1;
    }
    return ids;
}

void save_feed_retries(const std::vector<std::string>& channel_ids, const std::string& dir) {
    const std::string path = path_in(dir, kFeedRetriesFile);
    // No ids means no file, which load_feed_retries reads as an empty list. This comes before the
    // check for room, so the list can be cleared on a nearly full card too.
    if (channel_ids.empty()) {
        (void)std::remove(path.c_str());
        return;
    }
    if (!make_directories(path_in(dir, kCacheDir)) || !cache_has_room(path_in(dir, kCacheDir))) return;
    std::string text;
    for (const auto& id : channel_ids) text += id + "\n";
    (void)write_file_atomic(path, text, Sync::None);
}

std::vector<VideoItem> load_home_feed(const std::string& dir) {
    return read_videos(path_in(dir, kHomeFeedFile), kCachedListBytes).value_or(std::vector<VideoItem>{});
}

void save_home_feed(const std::vector<VideoItem>& videos, const std::string& dir) {
    save_cached_list(videos, kHomeFeedFile, dir);
}

// Deletes what interrupted atomic writes left behind, judged by name alone. The temporary file of
// a write still under way has the same kind of name, so this must not run beside one.
void remove_stale_temporaries(const std::string& dir) {
    // Each file that a write of the program replaces, and its folder.
    const std::pair<std::string, const char*> files[] = {
        {dir, kSettingsFile},
        {dir, kFavoritesFile},
        {dir, kHistoryFile},
        {dir, kSubscriptionsFile},
        {dir, kSearchHistoryFile},
        {dir, kDownloadsFile},
        {path_in(dir, kCacheDir), "home_feed.json"},
        {path_in(dir, kCacheDir), "subscriptions_feed.json"},
        {path_in(dir, kCacheDir), "subscriptions_retry.txt"},
    };
    int removed = 0;
    for (const auto& [folder, name] : files) {
        // For home_feed.json the prefix is ".home_feed.json.", 16 characters, so only names of
        // exactly 22 characters can match. That length is tested first, which also keeps the
        // iterator past the prefix within the name.
        const std::string prefix = std::string(".") + name + ".";
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string file = entry.path().filename().string();
            // mkstemp's six characters are letters and digits.
            const bool temporary = file.size() == prefix.size() + 6 && file.starts_with(prefix) &&
                                   std::all_of(file.begin() + static_cast<std::ptrdiff_t>(prefix.size()), file.end(),
                                               [](unsigned char c) { return std::isalnum(c) != 0; });
            if (temporary && entry.is_regular_file(ec) && std::filesystem::remove(entry.path(), ec)) ++removed;
        }
    }
    if (removed > 0) log_line("[Main] Removed " + std::to_string(removed) + " temporary files of interrupted writes");
}

}  // namespace mirabel

namespace mirabel {

// Works on the list in memory only. QueuePlace::Last leaves a queued video where it is, while any
// other place brings it to the head.
QueuePlacing place_in_queue(std::vector<VideoItem>& queue, const VideoItem& video, QueuePlace place) {
    const auto there = std::find_if(queue.begin(), queue.end(), [&](const VideoItem& v) { return v.id == video.id; });
    if (place == QueuePlace::Last) {
        if (there != queue.end()) return QueuePlacing::AlreadyThere;
        if (queue.size() >= kQueueLimit) return QueuePlacing::Full;
        queue.push_back(video);
        return QueuePlacing::Placed;
    }
    // In an empty queue begin and end are equal, so the second test is needed to tell "already
    // first" from "not found".
    if (there == queue.begin() && there != queue.end()) return QueuePlacing::AlreadyThere;
    if (there != queue.end()) {
        // Already queued further back: it moves to the head.
        std::rotate(queue.begin(), there, there + 1);
        return QueuePlacing::Placed;
    }
    // The limit is tested only now because a move within the queue does not change its size and is
    // allowed in a full one.
    if (queue.size() >= kQueueLimit) return QueuePlacing::Full;
    queue.insert(queue.begin(), video);
    return QueuePlacing::Placed;
}

// `readable` tells whether the queue may be saved over: it becomes false when the file, or damaged
// entries in it, could not be kept elsewhere. save_queue and add_to_queue both refuse to write
// then.
QueueLoad load_queue(const std::string& dir) {
    const std::string path = path_in(dir, kQueueFile);
    QueueLoad load;
    auto text = read_file(path, kRecordListBytes);
    if (!text) {
        // Missing is an empty queue; present but too large or unreadable is
        // kept aside so that the next save cannot destroy it.
        if (file_exists(path)) load.set_aside = load.readable = keep_unreadable_aside(path);
        return load;
    }
    auto read = read_videos_by_entry(*text);
    if (!read) {
        load.set_aside = load.readable = keep_unreadable_aside(path);
        return load;
    }
    load.videos = within(std::move(read->videos), kQueueLimit, path);
    load.damaged = read->damaged.size();
    load.damaged_file = keep_damaged_entries(path, read->damaged, "[Main]");
    // Once the damaged entries are in their own file, the queue is saved without them, so the next
    // load does not find and keep them again.
    if (!load.damaged_file.empty()) (void)save_record(path, serialize_videos(load.videos, JsonStyle::Indented));
    if (load.damaged > 0 && load.damaged_file.empty()) load.readable = false;
    return load;
}

Status save_queue(const std::vector<VideoItem>& queue, const std::string& dir) {
    // Loaded for its effect on the file: unreadable data is kept aside before it is replaced. The
    // videos it returns are not used.
    const QueueLoad before = load_queue(dir);
    if (!before.readable) return Error{"the unreadable file could not be kept aside"};
    return save_record(path_in(dir, kQueueFile), serialize_videos(queue, JsonStyle::Indented));
}

PlayQueueChange add_to_queue(const VideoItem& video, QueuePlace place, const std::string& dir) {
    QueueLoad before = load_queue(dir);
    PlayQueueChange change{QueuePlacing::AlreadyThere, {}, before.videos};
    if (!before.readable) {
        change.saved = Error{"the unreadable file could not be kept aside"};
        return change;
    }
    std::vector<VideoItem> queue = before.videos;
    change.placing = place_in_queue(queue, video, place);
    // A video already there or a full queue changes nothing, so the file is not written again.
    if (change.placing != QueuePlacing::Placed) return change;
    change.saved = save_record(path_in(dir, kQueueFile), serialize_videos(queue, JsonStyle::Indented));
    // The new queue is handed back only after it was saved; otherwise the result keeps the stored
    // one. `placing` still reads Placed after a failed save, so `saved` has to be looked at too.
    if (change.saved) change.queue = std::move(queue);
    return change;
}

}  // namespace mirabel
