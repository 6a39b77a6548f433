#include "youtube/home_feed.hpp"

#include <system_error>
#include <thread>

#include "base/log.hpp"
#include "storage/files.hpp"
#include "youtube/categories.hpp"
#include "youtube/search.hpp"

namespace mirabel {

void refresh_home_feed(const SharedState& shared, const YouTubeHosts& hosts, const std::string& dir) {
    const std::string query = category_query(kLatestCategory, shared.region->get());
    // Only an answer of the service replaces the cache: offline, the feed
    // cached before (and shown now) stays for the next start.
    if (auto videos = search_online(shared, query, hosts); videos && !videos->empty()) {
        save_home_feed(*videos, dir);
    } else {
        log_line("[YouTube] Home feed refresh failed; keeping the cached feed");
    }
}

void start_feed_refresh(const SharedState& shared, const YouTubeHosts& hosts, const std::string& dir) {
    try {
        std::thread(refresh_home_feed, shared, hosts, dir).detach();
    } catch (const std::system_error& e) {
        // A refresh that cannot start is a refresh that failed: the cached
        // feed stays.
        log_line(std::string("[YouTube] Home feed refresh failed; keeping the cached feed (") + e.what() + ")");
    }
}

InitialFeed fetch_initial_feed(const SharedState& shared, const YouTubeHosts& hosts, const std::string& dir) {
    const std::string query = category_query(kLatestCategory, shared.region->get());
    auto videos = search_online(shared, query, hosts);
    if (videos && !videos->empty()) {
        save_home_feed(*videos, dir);
        return {std::move(*videos), false};
    }
    log_line("[YouTube] Using fallback videos for '" + query + "' (region: " + shared.region->get() + ")");
    return {fallback_videos(""), !videos};
}

}  // namespace mirabel
