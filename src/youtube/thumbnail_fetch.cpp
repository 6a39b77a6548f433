#include "youtube/thumbnail_fetch.hpp"

#include <thread>

#include "base/file_io.hpp"
#include "youtube/curl.hpp"

namespace mirabel {

namespace {

// Thumbnails are small; anything bigger is not one.
constexpr std::size_t kMaxThumbnailBytes = 4 * 1024 * 1024;

void download(SharedState shared, std::string url, std::string path) {
    auto result = run_curl(thumbnail_args(url), kMaxThumbnailBytes);
    if (result && result->succeeded() && !result->out.empty()) {
        (void)write_file_atomic(path, result->out);
        if (auto image = decode_image(result->out)) {
            auto shared_image = std::make_shared<const Thumbnail>(std::move(*image));
            shared.thumbnails->with([&](auto& map) { map[url] = shared_image; });
            shared.needs_redraw->store(true);
        }
    }
    shared.thumbnails_in_flight->with([&](auto& set) { set.erase(url); });
}

}  // namespace

std::shared_ptr<const Thumbnail> request_thumbnail(const SharedState& shared, const std::string& url,
                                                   const std::string& cache_dir) {
    auto cached = shared.thumbnails->with([&](auto& map) -> std::shared_ptr<const Thumbnail> {
        const auto it = map.find(url);
        return it == map.end() ? nullptr : it->second;
    });
    if (cached) return cached;

    const std::string path = thumbnail_cache_path(url, cache_dir);
    if (auto bytes = read_file(path)) {
        if (auto image = decode_image(*bytes)) {
            auto shared_image = std::make_shared<const Thumbnail>(std::move(*image));
            shared.thumbnails->with([&](auto& map) { map[url] = shared_image; });
            return shared_image;
        }
    }
    // Only web addresses are handed to curl; anything else stays a placeholder.
    if (!is_web_url(url)) return nullptr;
    const bool started = shared.thumbnails_in_flight->with([&](auto& set) { return set.insert(url).second; });
    if (started) std::thread(download, shared, url, path).detach();
    return nullptr;
}

}  // namespace mirabel
