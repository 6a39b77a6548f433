#include "storage/files.hpp"

#include <algorithm>

#include "base/file_io.hpp"

namespace mirabel {

namespace {

std::string path_in(const std::string& dir, const char* name) { return dir + "/" + name; }

std::optional<std::vector<VideoItem>> read_videos(const std::string& path) {
    auto text = read_file(path);
    if (!text) return std::nullopt;
    return parse_videos(*text);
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
    ToggleResult result{false, load_favorites(dir)};
    auto& list = result.favorites;
    const auto same_id = [&](const VideoItem& v) { return v.id == video.id; };
    if (std::any_of(list.begin(), list.end(), same_id)) {
        list.erase(std::remove_if(list.begin(), list.end(), same_id), list.end());
    } else {
        list.insert(list.begin(), video);
        result.added = true;
    }
    save_favorites(list, dir);
    return result;
}

std::vector<VideoItem> load_home_feed(const std::string& dir) {
    return read_videos(path_in(dir, kHomeFeedFile)).value_or(std::vector<VideoItem>{});
}

void save_home_feed(const std::vector<VideoItem>& videos, const std::string& dir) {
    if (!make_directories(path_in(dir, kCacheDir))) return;
    (void)write_file_atomic(path_in(dir, kHomeFeedFile), serialize_videos(videos, JsonStyle::Compact));
}

}  // namespace mirabel
