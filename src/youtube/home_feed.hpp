// The home feed: the Latest category's list, cached in cache/home_feed.json
// so that the grid fills at once at the next start.
#pragma once

#include <string>
#include <vector>

#include "core/shared_state.hpp"
#include "storage/records.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

// One fetch of the Latest query for the current region; an answer of the
// service with videos replaces the cache, anything else leaves it as it is.
// It never touches the list on screen: the fresh feed shows at the next
// start.
void refresh_home_feed(const SharedState& shared, const YouTubeHosts& hosts = YouTubeHosts{},
                       const std::string& dir = ".");

// Starts refresh_home_feed on a detached thread.
void start_feed_refresh(const SharedState& shared, const YouTubeHosts& hosts = YouTubeHosts{},
                        const std::string& dir = ".");

// Start-up's first list when the cache held nothing: the Latest query's
// videos, saved as the new cache; or, when the service cannot be reached
// or answers none, the whole built-in list, not saved (the next start asks
// again), and `offline` when it could not be reached.
struct InitialFeed {
    std::vector<VideoItem> videos;
    bool offline = false;
};
InitialFeed fetch_initial_feed(const SharedState& shared, const YouTubeHosts& hosts = YouTubeHosts{},
                               const std::string& dir = ".");

}  // namespace mirabel
