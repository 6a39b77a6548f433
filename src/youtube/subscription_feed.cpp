/*
 * Fetches channel feeds in parallel through curl and folds them, with what is left of the kept
 * list, into one list sorted by date. fetch_subscription_feeds runs the workers, joins them, then
 * splits the channels into answered and failed. The good feeds and the ids whose old videos stay
 * go to merge_with_kept, which appends those videos as one more feed for merge_feeds to sort and
 * thin out. The workers share a counter and one result slot per channel, which is why no lock is
 * taken.
 */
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

// Gives nothing for a bad address or id, a failed transfer or an unreadable feed, so the caller
// sees one kind of failure. The id goes into the address unescaped, hence its check before curl
// runs.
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

std::vector<FeedVideo> merge_feeds(const std::vector<std::vector<FeedVideo>>& feeds, std::size_t limit) {
    std::vector<const FeedVideo*> all;
    for (const auto& feed : feeds) {
        for (const auto& v : feed) all.push_back(&v);
    }
    // Sorting pointers spares copies of videos the limit drops. Times compare as text:
    // "2024-05-02T..." sorts before "2024-05-01T...". Being stable, the sort leaves equal times in
    // feed order, so a fresh entry wins over a kept one with the same id and time.
    std::stable_sort(all.begin(), all.end(),
                     [](const FeedVideo* a, const FeedVideo* b) { return a->published > b->published; });
    std::vector<FeedVideo> out;
    std::unordered_set<std::string> seen;
    for (const FeedVideo* v : all) {
        if (out.size() >= limit) break;
        if (seen.insert(v->video.id).second) out.push_back(*v);
    }
    return out;
}

std::vector<FeedVideo> merge_with_kept(std::vector<std::vector<FeedVideo>> feeds, const std::vector<FeedVideo>& kept,
                                       const std::vector<std::string>& kept_channels, std::size_t limit) {
    const std::unordered_set<std::string> keep(kept_channels.begin(), kept_channels.end());
    std::vector<FeedVideo> still;
    for (const auto& v : kept) {
        if (keep.count(v.video.channel_id) > 0) still.push_back(v);
    }
    feeds.push_back(std::move(still));
    return merge_feeds(feeds, limit);
}

FeedRefresh fetch_subscription_feeds(const std::vector<Channel>& asked, const std::vector<FeedVideo>& kept,
                                     const std::vector<Channel>& subscribed, const YouTubeHosts& hosts,
                                     CommandRunner& runner) {
    // Sized before any thread starts and not resized after, so each worker can write its own slot.
    std::vector<std::optional<std::vector<FeedVideo>>> feeds(asked.size());
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        // The atomic increment hands each index to one worker; a slot left empty marks a failed
        // feed.
        for (std::size_t i = next++; i < asked.size(); i = next++) feeds[i] = fetch_feed(asked[i], hosts, runner);
    };
    std::vector<std::thread> workers;
    // Ten channels start four workers, two start two, none starts none.
    for (std::size_t k = 0; k < std::min(kFeedsAtOnce, asked.size()); ++k) workers.emplace_back(worker);
    for (auto& t : workers) t.join();
    FeedRefresh refresh;
    refresh.channels = asked.size();
    std::vector<std::vector<FeedVideo>> good;
    std::unordered_set<std::string> answered;
    for (std::size_t i = 0; i < asked.size(); ++i) {
        if (feeds[i]) {
            good.push_back(std::move(*feeds[i]));
            answered.insert(asked[i].id);
        } else {
            ++refresh.failed;
            refresh.failed_ids.push_back(asked[i].id);
        }
    }
    // Every subscribed channel that did not answer now keeps what it had.
    std::vector<std::string> keep;
    // With A, B and C subscribed, A and B asked and B failing, B and C keep their old videos while
    // A's are replaced, even by an empty feed.
    for (const auto& c : subscribed) {
        if (answered.count(c.id) == 0) keep.push_back(c.id);
    }
    // Covers asked channels missing from `subscribed`, which is empty by default. Ids added twice
    // do no harm, as merge_with_kept makes a set of them.
    for (const auto& c : asked) {
        if (answered.count(c.id) == 0) keep.push_back(c.id);
    }
    refresh.dated = merge_with_kept(std::move(good), kept, keep);
    for (const auto& v : refresh.dated) refresh.videos.push_back(v.video);
    log_line("[YouTube] Subscriptions refreshed: " + std::to_string(refresh.videos.size()) + " videos from " +
             std::to_string(asked.size() - refresh.failed) + " of " + std::to_string(asked.size()) + " channels");
    return refresh;
}

}  // namespace mirabel
