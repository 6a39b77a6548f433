// The Subscriptions tab's list: the newest uploads of every subscribed
// channel, from each channel's Atom feed, merged newest first. Fetched by
// at most four feeds at once; one failing feed never drops the others, and
// a channel whose feed failed keeps its videos of the kept list.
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
std::vector<FeedVideo> merge_feeds(const std::vector<std::vector<FeedVideo>>& feeds,
                                   std::size_t limit = kMaxSubscriptionVideos);

// The refreshed feeds with the kept list: a kept video stays when its
// channel is one of `kept_channels` (its feed failed, or it was not asked
// this time); the rest of the kept list is replaced by the new feeds.
std::vector<FeedVideo> merge_with_kept(std::vector<std::vector<FeedVideo>> feeds, const std::vector<FeedVideo>& kept,
                                       const std::vector<std::string>& kept_channels,
                                       std::size_t limit = kMaxSubscriptionVideos);

struct FeedRefresh {
    std::vector<FeedVideo> dated;         // the merged list, with publication times
    std::vector<VideoItem> videos;        // the same, as the grid shows it
    std::vector<std::string> failed_ids;  // channels whose feed did not come
    std::size_t channels = 0;             // channels asked
    std::size_t failed = 0;
};

// The feeds of `asked` through curl, kFeedsAtOnce at a time, merged with
// the kept list: the kept videos of every subscribed channel not asked, or
// whose feed failed, stay. Blocks until all are done.
FeedRefresh fetch_subscription_feeds(const std::vector<Channel>& asked, const std::vector<FeedVideo>& kept = {},
                                     const std::vector<Channel>& subscribed = {},
                                     const YouTubeHosts& hosts = YouTubeHosts{},
                                     CommandRunner& runner = real_machine());

}  // namespace mirabel
