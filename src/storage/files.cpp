/*
 * Keeps settings, lists and cached feeds as files under one folder, with nothing held in memory
 * between calls. A function that adds or removes one entry loads the whole list, asks may_replace
 * whether the file may be overwritten, alters the list and writes it back whole through
 * save_record. No lock spans that read and write, so changes to the same file must not overlap.
 * The cached feeds take a lighter path: they are written without syncing, skipped when the card is
 * short of room, and read as empty when they cannot be loaded.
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
#include "storage/user_playlists.hpp"

namespace mirabel {

namespace {

std::string path_in(const std::string& dir, const char* name) { return dir + "/" + name; }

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

Status not_kept_aside() { return Error{"the unreadable file could not be kept aside"}; }

std::string indented_videos(const std::vector<VideoItem>& videos) {
    return serialize_videos(videos, JsonStyle::Indented);
}

}  // namespace

// Finds the cause by searching the message for the text strerror gives for each error number. The
// messages of the write functions must therefore contain that text, or the answer falls to the
// general write error.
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

// Loads the current config first so that the other settings survive a change of region; when none
// can be loaded, the defaults stand in for them. save_config does no such merge and writes exactly
// what it is given.
Status save_settings(const std::string& region, const std::string& dir) {
    AppConfig config = load_config(dir).value_or(AppConfig{});
    config.region = region;
    return save_record(path_in(dir, kSettingsFile), serialize_config(config));
}

std::uint32_t load_download_limit(const std::string& dir) {
    const auto config = load_config(dir);
    return config ? config->download_limit_gb : 0;
}

Status save_config(const AppConfig& config, const std::string& dir) {
    return save_record(path_in(dir, kSettingsFile), serialize_config(config));
}

// SIZE_MAX leaves the number of favorites unbounded, so only the byte limit applies; the history,
// searches and downloads have an entry limit as well.
RecordList<VideoItem> load_favorites_list(const std::string& dir) {
    return load_record_list<VideoItem>(path_in(dir, kFavoritesFile), kRecordListBytes, SIZE_MAX, "[Main]",
                                       read_video_record, indented_videos);
}

std::vector<VideoItem> load_favorites(const std::string& dir) { return load_favorites_list(dir).entries; }

Status save_favorites(const std::vector<VideoItem>& favorites, const std::string& dir) {
    return save_record(path_in(dir, kFavoritesFile), indented_videos(favorites));
}

// Works on a copy of the loaded list, so that the loaded entries remain to go back to. A video
// already there is removed, with any duplicates of its id; another one goes to the head.
ToggleResult toggle_favorite(const VideoItem& video, const std::string& dir) {
    // What cannot be read is kept aside before anything replaces it; when
    // it cannot be kept, nothing is written.
    const RecordList<VideoItem> loaded = load_favorites_list(dir);
    ToggleResult result{false, loaded.entries, {}};
    auto& list = result.favorites;
    const auto same_id = [&](const VideoItem& v) { return v.id == video.id; };
    if (std::any_of(list.begin(), list.end(), same_id)) {
        list.erase(std::remove_if(list.begin(), list.end(), same_id), list.end());
    } else {
        list.insert(list.begin(), video);
        result.added = true;
    }
    result.saved =
        may_replace(path_in(dir, kFavoritesFile), loaded.readable) ? save_favorites(list, dir) : not_kept_aside();
    // After a failed save the caller gets the list as it was loaded, not one with a change that
    // was never confirmed.
    if (!result.saved) list = loaded.entries;
    return result;
}

RecordList<WatchEntry> load_history_list(const std::string& dir) {
    return load_record_list<WatchEntry>(path_in(dir, kHistoryFile), kRecordListBytes, kHistoryLimit, "[Main]",
                                        read_watch_record, serialize_history);
}

// record_watch puts each entry at the head, so the first match is the latest. The entry can be
// moved out because the loop runs over a temporary list that nothing else holds.
std::optional<WatchEntry> find_watched(const std::string& id, const std::string& dir) {
    for (auto& e : load_history(dir)) {
        if (e.id == id) return std::move(e);
    }
    return std::nullopt;
}

// Moves a video to the head instead of listing it twice: with A, B, C kept, watching C gives C, A,
// B. Past kHistoryLimit the entry at the tail falls off.
Status record_watch(const WatchEntry& entry, const std::string& dir) {
    RecordList<WatchEntry> history = load_history_list(dir);
    if (!may_replace(path_in(dir, kHistoryFile), history.readable)) return not_kept_aside();
    std::vector<WatchEntry>& list = history.entries;
    WatchEntry now = entry;
    // What a later version kept of the video stays with it.
    const auto before = std::find_if(list.begin(), list.end(), [&](const WatchEntry& e) { return e.id == entry.id; });
    // This copy must come before the erase below, which removes the entry and invalidates the
    // iterator. Members the caller supplies in others win over the kept ones.
    if (before != list.end() && now.others.is_null()) now.others = before->others;
    std::erase_if(list, [&](const WatchEntry& e) { return e.id == entry.id; });
    list.insert(list.begin(), std::move(now));
    if (list.size() > kHistoryLimit) list.resize(kHistoryLimit);
    return save_record(path_in(dir, kHistoryFile), serialize_history(list));
}

std::vector<WatchEntry> load_history(const std::string& dir) { return load_history_list(dir).entries; }

Status forget_watched(const std::string& id, const std::string& dir) {
    RecordList<WatchEntry> history = load_history_list(dir);
    if (!may_replace(path_in(dir, kHistoryFile), history.readable)) return not_kept_aside();
    // An id that is not in the history counts as success and costs no write.
    if (std::erase_if(history.entries, [&](const WatchEntry& e) { return e.id == id; }) == 0) return Status{};
    return save_record(path_in(dir, kHistoryFile), serialize_history(history.entries));
}

// Inserts at a given position, not at the head as record_watch does. An index past the end is
// brought down to the list's size: with 3 entries, index 10 inserts at 3, the tail. If the video
// is listed already, that entry stands and nothing is written.
Status restore_watched(const WatchEntry& entry, std::size_t index, const std::string& dir) {
    RecordList<WatchEntry> history = load_history_list(dir);
    if (!may_replace(path_in(dir, kHistoryFile), history.readable)) return not_kept_aside();
    std::vector<WatchEntry>& list = history.entries;
    if (std::any_of(list.begin(), list.end(), [&](const WatchEntry& e) { return e.id == entry.id; })) return {};
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), entry);
    if (list.size() > kHistoryLimit) list.resize(kHistoryLimit);
    return save_record(path_in(dir, kHistoryFile), serialize_history(list));
}

Status clear_history(const std::string& dir) {
    const std::string path = path_in(dir, kHistoryFile);
    if (!file_exists(path)) return {};
    return save_record(path, serialize_history({}));
}

// Gives 0, a start from the beginning, within 30 of either end, and otherwise steps back by 5. At
// 100 of 600 it gives 95; at 30, or at 580 of 600, it gives 0. The test for total > position
// guards the subtraction after it and also makes a total of 0 give 0.
std::uint32_t resume_point(const WatchEntry& entry) {
    if (entry.position > 30 && entry.total > entry.position && entry.total - entry.position > 30) {
        return entry.position - 5;
    }
    return 0;
}

namespace {

// A search as its file keeps it: the text, and what a later version wrote
// beside it.
struct KeptSearch {
    std::string query;
    Json others;
};

// kKnown names the members read here, and the rest go into others. A member that the program
// starts to read must be added to it, or it would still be carried along as unknown.
std::optional<KeptSearch> read_kept_search(const Json& element) {
    static constexpr const char* kKnown[] = {"query"};
    auto query = read_search_record(element);
    if (!query) return std::nullopt;
    return KeptSearch{std::move(*query), unknown_members(element, kKnown)};
}

std::string serialize_kept_searches(const std::vector<KeptSearch>& searches) {
    OrderedJson a = OrderedJson::array();
    for (const auto& s : searches) {
        OrderedJson o{{"query", s.query}};
        write_unknown_members(o, s.others);
        a.push_back(std::move(o));
    }
    return dump_json(a, 2);
}

RecordList<KeptSearch> load_kept_searches(const std::string& dir) {
    return load_record_list<KeptSearch>(path_in(dir, kSearchHistoryFile), kRecordListBytes, kSearchHistoryLimit,
                                        "[Main]", read_kept_search, serialize_kept_searches);
}

std::vector<std::string> queries_of(const std::vector<KeptSearch>& searches) {
    std::vector<std::string> queries;
    for (const auto& s : searches) queries.push_back(s.query);
    return queries;
}

// Loads the searches, lets change edit the plain queries, cuts them to the limit and saves. Since
// change sees only texts, the extra members are joined on again afterwards by exact text. When
// "Cats" replaces "cats", the new entry therefore starts without the old one's extra members.
SearchHistoryChange change_searches(const std::string& dir,
                                    const std::function<void(std::vector<std::string>&)>& change) {
    const RecordList<KeptSearch> before = load_kept_searches(dir);
    // The returned list is empty here although the file may hold searches, so a caller has to look
    // at saved before it shows the list.
    if (!may_replace(path_in(dir, kSearchHistoryFile), before.readable)) return {{}, not_kept_aside()};
    SearchHistoryChange result{queries_of(before.entries), {}};
    change(result.searches);
    if (result.searches.size() > kSearchHistoryLimit) result.searches.resize(kSearchHistoryLimit);
    std::vector<KeptSearch> kept;
    for (const std::string& q : result.searches) {
        const auto old = std::find_if(before.entries.begin(), before.entries.end(),
                                      [&](const KeptSearch& s) { return s.query == q; });
        kept.push_back({q, old != before.entries.end() ? old->others : Json()});
    }
    result.saved = save_record(path_in(dir, kSearchHistoryFile), serialize_kept_searches(kept));
    if (!result.saved) result.searches = queries_of(before.entries);
    return result;
}

}  // namespace

// The flags describe the file, not the entries, and are passed on unchanged. They are given by
// position, so their order must follow RecordList's members.
RecordList<std::string> load_search_history_list(const std::string& dir) {
    RecordList<KeptSearch> kept = load_kept_searches(dir);
    return RecordList<std::string>{queries_of(kept.entries), kept.damaged,  kept.past_bound,
                                   kept.damaged_file,        kept.readable, kept.set_aside};
}

std::vector<std::string> load_search_history(const std::string& dir) { return load_search_history_list(dir).entries; }

SearchHistoryChange remember_search(const std::string& query, const std::string& dir) {
    // Trimming comes first so that leading spaces do not use up the byte limit, and utf8_prefix
    // keeps the cut from splitting a character.
    const std::string kept(utf8_prefix(trim_unicode_space(query), kMaxSearchBytes));
    if (kept.empty()) return {load_search_history(dir), Status{}};
    const std::string folded = fold_case(kept);
    return change_searches(dir, [&](std::vector<std::string>& list) {
        // The comparison ignores case, but the latest spelling is kept: "Cats" after "cats" leaves
        // one entry, "Cats", at the head.
        std::erase_if(list, [&](const std::string& q) { return fold_case(q) == folded; });
        list.insert(list.begin(), kept);
    });
}

SearchHistoryChange clear_searches(const std::string& dir) {
    return change_searches(dir, [](std::vector<std::string>& list) { list.clear(); });
}

// Removes by exact text, not by folded case as remember_search does, so query must be spelled as
// the history lists it.
SearchHistoryChange forget_search(const std::string& query, const std::string& dir) {
    return change_searches(dir, [&](std::vector<std::string>& list) { std::erase(list, query); });
}

RecordList<DownloadEntry> load_downloads_list(const std::string& dir) {
    return load_record_list<DownloadEntry>(path_in(dir, kDownloadsFile), kRecordListBytes, kMaxDownloads, "[Download]",
                                           read_download_record, serialize_downloads);
}

std::vector<DownloadEntry> load_downloads(const std::string& dir) { return load_downloads_list(dir).entries; }

DownloadsLoad load_download_queue(const std::string& dir) {
    RecordList<DownloadEntry> list = load_downloads_list(dir);
    return DownloadsLoad{std::move(list.entries), list.damaged,   list.damaged_file,
                         list.readable,           list.set_aside, list.past_bound};
}

// The load serves only to learn whether the present file may be replaced. Its entries are dropped,
// and those given become the whole list.
Status save_downloads(const std::vector<DownloadEntry>& entries, const std::string& dir) {
    if (!may_replace(path_in(dir, kDownloadsFile), load_downloads_list(dir).readable)) return not_kept_aside();
    return save_record(path_in(dir, kDownloadsFile), serialize_downloads(entries));
}

// The outcomes without a new entry can be told apart: a video already queued leaves added and full
// false with no error, a list at its limit sets full, and a file that could not be kept aside or
// written leaves an error in saved.
QueueResult queue_download(const VideoItem& video, const std::string& dir) {
    const RecordList<DownloadEntry> before = load_downloads_list(dir);
    if (!may_replace(path_in(dir, kDownloadsFile), before.readable)) return {false, false, {}, not_kept_aside()};
    QueueResult result{false, false, before.entries, {}};
    const bool queued = std::any_of(before.entries.begin(), before.entries.end(),
                                    [&](const DownloadEntry& e) { return e.video.id == video.id; });
    // This comes before the limit check, so a video already queued in a full list is not reported
    // as full.
    if (queued) return result;
    if (before.entries.size() >= kMaxDownloads) {
        result.full = true;
        return result;
    }
    DownloadEntry entry;
    entry.video = video;
    result.entries.push_back(std::move(entry));
    result.saved = save_record(path_in(dir, kDownloadsFile), serialize_downloads(result.entries));
    result.added = result.saved.ok();
    if (!result.saved) result.entries = before.entries;
    return result;
}

RecordList<Channel> load_subscriptions_list(const std::string& dir) {
    return load_record_list<Channel>(path_in(dir, kSubscriptionsFile), kRecordListBytes, kMaxSubscriptions, "[Main]",
                                     read_channel_record, serialize_channels);
}

std::vector<Channel> load_subscriptions(const std::string& dir) { return load_subscriptions_list(dir).entries; }

SubscribeResult toggle_subscription(const Channel& channel, const std::string& dir) {
    const RecordList<Channel> loaded = load_subscriptions_list(dir);
    if (!may_replace(path_in(dir, kSubscriptionsFile), loaded.readable)) return {false, false, {}, not_kept_aside()};
    SubscribeResult result{false, false, loaded.entries, {}};
    auto& list = result.channels;
    const auto same = [&](const Channel& c) { return c.id == channel.id; };
    // Removal is tried before the limit is checked, so unsubscribing works on a full list. New
    // channels go to the end, not to the head as favorites do.
    if (std::any_of(list.begin(), list.end(), same)) {
        std::erase_if(list, same);
    } else if (list.size() >= kMaxSubscriptions) {
        result.full = true;
        return result;
    } else {
        list.push_back(channel);
        result.added = true;
    }
    result.saved = save_record(path_in(dir, kSubscriptionsFile), serialize_channels(list));
    if (!result.saved) list = loaded.entries;
    return result;
}

// Adds channels and removes none. Each is compared with the growing list, so one that occurs twice
// in channels is added once. With room for 2 and 5 new ones, added is 2 and dropped is 3; channels
// already there count in neither.
MergeResult merge_subscriptions(const std::vector<Channel>& channels, const std::string& dir) {
    RecordList<Channel> loaded = load_subscriptions_list(dir);
    if (!may_replace(path_in(dir, kSubscriptionsFile), loaded.readable)) return {0, 0, not_kept_aside()};
    std::vector<Channel>& list = loaded.entries;
    MergeResult result;
    for (const auto& c : channels) {
        if (std::any_of(list.begin(), list.end(), [&](const Channel& o) { return o.id == c.id; })) continue;
        if (list.size() >= kMaxSubscriptions) {
            ++result.dropped;
            continue;
        }
        list.push_back(c);
        ++result.added;
    }
    // With nothing new the file is left alone. After a failed write added still holds its count,
    // so it has to be read together with saved.
    if (result.added > 0) result.saved = save_record(path_in(dir, kSubscriptionsFile), serialize_channels(list));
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

// The file's modification time serves as the time of the last refresh. A time in the future, as
// after the clock was set back, would give a negative age and is raised to zero. No value means
// that the time could not be read, as when there is no file.
std::optional<std::chrono::seconds> subscriptions_feed_age(const std::string& dir) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path_in(dir, kSubscriptionsFeedFile), ec);
    if (ec) return std::nullopt;
    const auto age = std::filesystem::file_time_type::clock::now() - written;
    return std::chrono::duration_cast<std::chrono::seconds>(std::max(age, decltype(age)::zero()));
}

// When whole is false, the file gets its former time back after the write, so
// subscriptions_feed_age goes on counting from the last whole save. A feed saved whole two hours
// ago and updated in part now is still two hours old.
void save_subscriptions_feed(const std::vector<FeedVideo>& videos, bool whole, const std::string& dir) {
    const std::string path = path_in(dir, kSubscriptionsFeedFile);
    if (!make_directories(path_in(dir, kCacheDir)) || !cache_has_room(path_in(dir, kCacheDir))) return;
    std::error_code ec;
    // This must be read before the write, which gives the file a new time. An error here means
    // there is no former time to restore, and the new one stays even when whole is false.
    const auto written = std::filesystem::last_write_time(path, ec);
    if (!write_file_atomic(path, serialize_feed_videos(videos), Sync::None)) return;
    if (!whole && !ec) std::filesystem::last_write_time(path, written, ec);
}

std::vector<std::string> load_feed_retries(const std::string& dir) {
    std::vector<std::string> ids;
    const auto text = read_file(path_in(dir, kFeedRetriesFile), kSmallTextBytes);
    if (!text) return ids;
    std::size_t at = 0;
    while (at < text->size()) {
        // For a last line without a newline find returns npos, which min turns into the end of the
        // text. Blank lines are skipped: "a\n\nb" gives a and b.
        const std::size_t end = std::min(text->find('\n', at), text->size());
        if (end > at) ids.push_back(text->substr(at, end - at));
        at = end + 1;
    }
    return ids;
}

void save_feed_retries(const std::vector<std::string>& channel_ids, const std::string& dir) {
    const std::string path = path_in(dir, kFeedRetriesFile);
    // An empty list is kept as no file at all. This comes before the room check so that the
    // removal also happens on a nearly full card.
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

namespace {

// mkstemp's six characters are letters and digits.
bool mkstemp_suffix(std::string_view rest) {
    return rest.size() == 6 &&
           std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// ".NAME.XXXXXX", the temporary of NAME's write, or of a write of its
// damaged entries beside it (".NAME.damaged.XXXXXX", ".NAME.damaged.N.XXXXXX").
bool write_temporary_of(std::string_view file, std::string_view name) {
    // The prefix tests run first and ensure that the later substr positions lie within file. For
    // ".NAME" alone the last piece is empty, not ".", so it is refused.
    if (!file.starts_with(".") || !file.substr(1).starts_with(name) || file.substr(1 + name.size(), 1) != ".") {
        return false;
    }
    std::string_view rest = file.substr(name.size() + 2);
    if (mkstemp_suffix(rest)) return true;
    if (!rest.starts_with("damaged.")) return false;
    rest.remove_prefix(8);
    if (mkstemp_suffix(rest)) return true;
    // N has one or two digits: "12.aB3xYz" gives 2, then the dot, then six characters. A suffix
    // made of digits alone, such as "123456", was already accepted by the test above.
    const std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
    return digits > 0 && digits <= 2 && rest.substr(digits, 1) == "." && mkstemp_suffix(rest.substr(digits + 1));
}

}  // namespace

// Deletes matching files whatever their age, so it must run while no write is under way, or it
// would take that write's temporary. The table has to name a file and its folder for its leftovers
// to be found.
void remove_stale_temporaries(const std::string& dir) {
    // Each file that a write of the program replaces, and its folder.
    const std::pair<std::string, const char*> files[] = {
        {dir, kSettingsFile},
        {dir, kFavoritesFile},
        {dir, kHistoryFile},
        {dir, kSubscriptionsFile},
        {dir, kSearchHistoryFile},
        {dir, kDownloadsFile},
        {dir, kQueueFile},
        {dir, kPlaylistsFile},
        {path_in(dir, kCacheDir), "home_feed.json"},
        {path_in(dir, kCacheDir), "subscriptions_feed.json"},
        {path_in(dir, kCacheDir), "subscriptions_retry.txt"},
    };
    int removed = 0;
    for (const auto& [folder, name] : files) {
        std::error_code ec;
        // With ec, a folder that cannot be opened, such as a cache not made yet, gives an empty
        // loop instead of an exception.
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string file = entry.path().filename().string();
            if (write_temporary_of(file, name) && entry.is_regular_file(ec) &&
                std::filesystem::remove(entry.path(), ec)) {
                ++removed;
            }
        }
    }
    if (removed > 0) log_line("[Main] Removed " + std::to_string(removed) + " temporary files of interrupted writes");
}

}  // namespace mirabel

namespace mirabel {

// Changes only the list in memory; saving is the caller's part. Last leaves a queued video where
// it is, while the other place brings it to the head. Both refuse a new video once kQueueLimit is
// reached.
QueuePlacing place_in_queue(std::vector<VideoItem>& queue, const VideoItem& video, QueuePlace place) {
    const auto there = std::find_if(queue.begin(), queue.end(), [&](const VideoItem& v) { return v.id == video.id; });
    if (place == QueuePlace::Last) {
        if (there != queue.end()) return QueuePlacing::AlreadyThere;
        if (queue.size() >= kQueueLimit) return QueuePlacing::Full;
        queue.push_back(video);
        return QueuePlacing::Placed;
    }
    // In an empty queue begin() equals end(), so the second test keeps "not found" from passing
    // for "already at the head".
    if (there == queue.begin() && there != queue.end()) return QueuePlacing::AlreadyThere;
    // A move keeps the length, so it comes before the limit check and works in a full queue.
    // Moving C in A, B, C, D gives C, A, B, D; the others keep their order.
    if (there != queue.end()) {
        // Already queued further back: it moves to the head.
        std::rotate(queue.begin(), there, there + 1);
        return QueuePlacing::Placed;
    }
    if (queue.size() >= kQueueLimit) return QueuePlacing::Full;
    queue.insert(queue.begin(), video);
    return QueuePlacing::Placed;
}

QueueLoad load_queue(const std::string& dir) {
    RecordList<VideoItem> list = load_record_list<VideoItem>(path_in(dir, kQueueFile), kRecordListBytes, kQueueLimit,
                                                             "[Main]", read_video_record, indented_videos);
    return QueueLoad{std::move(list.entries), list.damaged,   list.damaged_file,
                     list.readable,           list.set_aside, list.past_bound};
}

Status save_queue(const std::vector<VideoItem>& queue, const std::string& dir) {
    const QueueLoad before = load_queue(dir);
    if (!may_replace(path_in(dir, kQueueFile), before.readable)) return not_kept_aside();
    return save_record(path_in(dir, kQueueFile), serialize_videos(queue, JsonStyle::Indented));
}

PlayQueueChange add_to_queue(const VideoItem& video, QueuePlace place, const std::string& dir) {
    QueueLoad before = load_queue(dir);
    PlayQueueChange change{QueuePlacing::AlreadyThere, {}, before.videos};
    if (!may_replace(path_in(dir, kQueueFile), before.readable)) {
        change.saved = not_kept_aside();
        return change;
    }
    // The placing is done on a copy, which reaches change.queue only after a good save; otherwise
    // the caller gets the queue as loaded. placing can still say Placed after a failed save, so
    // saved decides.
    std::vector<VideoItem> queue = before.videos;
    change.placing = place_in_queue(queue, video, place);
    if (change.placing != QueuePlacing::Placed) return change;
    change.saved = save_record(path_in(dir, kQueueFile), serialize_videos(queue, JsonStyle::Indented));
    if (change.saved) change.queue = std::move(queue);
    return change;
}

}  // namespace mirabel
