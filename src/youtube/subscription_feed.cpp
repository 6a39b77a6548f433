#include "youtube/subscription_feed.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "base/log.hpp"
#include "youtube/curl.hpp"

namespace mirabel {

namespace {

// A feed is small (15 entries, about 60 KB).
constexpr std::size_t kMaxFeedBytes = 2 * 1024 * 1024;

std::optional<std::vector<FeedVideo>> fetch_feed(const Channel& channel, const YouTubeHosts& hosts,
                                                 CommandRunner& runner) {
    const std::string url = hosts.innertube + kFeedPath + channel.id;
    if (!is_web_url(url) || !is_channel_id(channel.id)) return std::nullopt;
    auto result = run_curl(catalogue_args(url), kMaxFeedBytes, runner);
    if (!result || !result->succeeded()) return std::nullopt;
    auto feed = read_channel_feed(result->out, hosts.thumbnails);
    if (!feed) {
        log_line("[YouTube] Feed of " + channel.id + " not read: " + feed.error().message);
        return std::nullopt;
    }
    return std::move(*feed);
}

}  // namespace

std::vector<VideoItem> merge_feeds(const std::vector<std::vector<FeedVideo>>& feeds, std::size_t limit) {
    std::vector<const FeedVideo*> all;
    for (const auto& feed : feeds) {
        for (const auto& v : feed) all.push_back(&v);
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const FeedVideo* a, const FeedVideo* b) { return a->published > b->published; });
    std::vector<VideoItem> out;
    std::unordered_set<std::string> seen;
    for (const FeedVideo* v : all) {
        if (out.size() >= limit) break;
        if (seen.insert(v->video.id).second) out.push_back(v->video);
    }
    return out;
}

FeedRefresh fetch_subscription_feeds(const std::vector<Channel>& channels, const YouTubeHosts& hosts,
                                     CommandRunner& runner) {
    std::vector<std::optional<std::vector<FeedVideo>>> feeds(channels.size());
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i = next++; i < channels.size(); i = next++) feeds[i] = fetch_feed(channels[i], hosts, runner);
    };
    std::vector<std::thread> workers;
    for (std::size_t k = 0; k < std::min(kFeedsAtOnce, channels.size()); ++k) workers.emplace_back(worker);
    for (auto& t : workers) t.join();
    FeedRefresh refresh;
    refresh.channels = channels.size();
    std::vector<std::vector<FeedVideo>> good;
    for (auto& feed : feeds) {
        if (feed) {
            good.push_back(std::move(*feed));
        } else {
            ++refresh.failed;
        }
    }
    refresh.videos = merge_feeds(good);
    log_line("[YouTube] Subscriptions refreshed: " + std::to_string(refresh.videos.size()) + " videos from " +
             std::to_string(channels.size() - refresh.failed) + " of " + std::to_string(channels.size()) + " channels");
    return refresh;
}

}  // namespace mirabel
