#include "storage/files.hpp"

#include <algorithm>
#include <cstdio>

#include "base/file_io.hpp"
#include "base/log.hpp"

namespace mirabel {

namespace {

std::string path_in(const std::string& dir, const char* name) { return dir + "/" + name; }

std::optional<std::vector<VideoItem>> read_videos(const std::string& path) {
    auto text = read_file(path);
    if (!text) return std::nullopt;
    return parse_videos(*text);
}

// Moves a record file that could not be read out of the way, under the
// first free name of "<name>.unreadable", ".unreadable.1" to
// ".unreadable.99", so that the next write cannot destroy the user's list.
// False when it could not be kept (every name taken, or the move failed).
bool keep_unreadable_aside(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    for (int n = 0; n < kUnreadableKeepLimit; ++n) {
        std::string aside = path + ".unreadable";
        if (n > 0) aside.append(".").append(std::to_string(n));
        if (file_exists(aside)) continue;
        if (std::rename(path.c_str(), aside.c_str()) != 0) break;
        log_line("[Main] " + name + " could not be read; kept it as " + aside.substr(aside.rfind('/') + 1));
        return true;
    }
    log_line("[Main] " + name + " could not be read and could not be kept aside; left unchanged");
    return false;
}

}  // namespace

std::optional<std::string> load_settings(const std::string& dir) {
    const std::string path = path_in(dir, kSettingsFile);
    if (!file_exists(path)) return std::nullopt;
    auto text = read_file(path);
    if (!text) return std::nullopt;
    auto config = parse_config(*text);
    if (!config) return std::nullopt;
    return std::move(config->region);
}

void save_settings(const std::string& region, const std::string& dir) {
    (void)write_file_atomic(path_in(dir, kSettingsFile), serialize_config(AppConfig{region}));
}

std::vector<VideoItem> load_favorites(const std::string& dir) {
    return read_videos(path_in(dir, kFavoritesFile)).value_or(std::vector<VideoItem>{});
}

void save_favorites(const std::vector<VideoItem>& favorites, const std::string& dir) {
    (void)write_file_atomic(path_in(dir, kFavoritesFile), serialize_videos(favorites, JsonStyle::Indented));
}

ToggleResult toggle_favorite(const VideoItem& video, const std::string& dir) {
    const std::string path = path_in(dir, kFavoritesFile);
    std::optional<std::vector<VideoItem>> loaded = read_videos(path);
    // A file that exists but cannot be read is kept before it is replaced;
    // when it cannot be kept, nothing is written.
    bool writable = true;
    if (!loaded && file_exists(path)) writable = keep_unreadable_aside(path);
    ToggleResult result{false, loaded.value_or(std::vector<VideoItem>{})};
    auto& list = result.favorites;
    const auto same_id = [&](const VideoItem& v) { return v.id == video.id; };
    if (std::any_of(list.begin(), list.end(), same_id)) {
        list.erase(std::remove_if(list.begin(), list.end(), same_id), list.end());
    } else {
        list.insert(list.begin(), video);
        result.added = true;
    }
    if (writable) save_favorites(list, dir);
    return result;
}

std::optional<WatchEntry> find_watched(const std::string& id, const std::string& dir) {
    auto text = read_file(path_in(dir, kHistoryFile));
    if (!text) return std::nullopt;
    auto history = parse_history(*text);
    if (!history) return std::nullopt;
    for (auto& e : *history) {
        if (e.id == id) return std::move(e);
    }
    return std::nullopt;
}

void record_watch(const WatchEntry& entry, const std::string& dir) {
    const std::string path = path_in(dir, kHistoryFile);
    std::optional<std::vector<WatchEntry>> history;
    if (auto text = read_file(path)) history = parse_history(*text);
    if (!history && file_exists(path) && !keep_unreadable_aside(path)) return;
    std::vector<WatchEntry> list = history.value_or(std::vector<WatchEntry>{});
    std::erase_if(list, [&](const WatchEntry& e) { return e.id == entry.id; });
    list.insert(list.begin(), entry);
    if (list.size() > kHistoryLimit) list.resize(kHistoryLimit);
    (void)write_file_atomic(path, serialize_history(list));
}

std::uint32_t resume_point(const WatchEntry& entry) {
    if (entry.position > 30 && entry.total > entry.position && entry.total - entry.position > 30) {
        return entry.position - 5;
    }
    return 0;
}

std::vector<VideoItem> load_home_feed(const std::string& dir) {
    return read_videos(path_in(dir, kHomeFeedFile)).value_or(std::vector<VideoItem>{});
}

void save_home_feed(const std::vector<VideoItem>& videos, const std::string& dir) {
    if (!make_directories(path_in(dir, kCacheDir))) return;
    (void)write_file_atomic(path_in(dir, kHomeFeedFile), serialize_videos(videos, JsonStyle::Compact));
}

}  // namespace mirabel
