// The record files' reader: settings.json, favorites.json, history.json,
// search_history.json, subscriptions.json, downloads.json, queue.json,
// playlists.json, the feed cache, and the subscription exports users bring
// (CSV in any language, JSON).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "storage/record_file.hpp"
#include "storage/records.hpp"
#include "storage/subscription_import.hpp"
#include "storage/user_playlists.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)mirabel::parse_config(text);
    (void)mirabel::parse_videos(text);
    (void)mirabel::parse_history(text);
    (void)mirabel::parse_searches(text);
    (void)mirabel::parse_channels(text);
    (void)mirabel::parse_downloads(text);
    (void)mirabel::read_downloads(text);
    (void)mirabel::read_videos_by_entry(text);
    (void)mirabel::read_playlists(text);
    // Entry by entry: the cut into entries, and each entry's own reading.
    (void)mirabel::read_entries<mirabel::WatchEntry>(text, mirabel::read_watch_record);
    (void)mirabel::read_entries<mirabel::Channel>(text, mirabel::read_channel_record);
    (void)mirabel::read_entries<std::string>(text, mirabel::read_search_record, 30);
    (void)mirabel::parse_feed_videos(text);
    (void)mirabel::parse_subscriptions_csv(text);
    (void)mirabel::parse_subscriptions_json(text);
    return 0;
}
