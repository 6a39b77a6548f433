// The Subscriptions tab's list: the newest uploads of every subscribed
// channel, from each channel's Atom feed, merged newest first. Fetched by
// at most four feeds at once; one failing feed never drops the others.
#pragma once

#include <cstddef>
#include <vector>

#include "base/machine.hpp"
#include "storage/records.hpp"
#include "youtube/feed.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

inline constexpr std::size_t kFeedsAtOnce = 4;
// The merged list keeps the newest this many uploads.
inline constexpr std::size_t kMaxSubscriptionVideos = 500;

// Newest first by publication time (the feeds' own RFC 3339 texts, all in
// UTC), each video once, at most `limit`.
std::vector<VideoItem> merge_feeds(const std::vector<std::vector<FeedVideo>>& feeds,
                                   std::size_t limit = kMaxSubscriptionVideos);

struct FeedRefresh {
    std::vector<VideoItem> videos;
    std::size_t channels = 0;
    std::size_t failed = 0;  // channels whose feed did not come
};

// Every channel's feed through curl, kFeedsAtOnce at a time. Blocks until
// all are done.
FeedRefresh fetch_subscription_feeds(const std::vector<Channel>& channels, const YouTubeHosts& hosts = YouTubeHosts{},
                                     CommandRunner& runner = real_machine());

}  // namespace mirabel
