// The persisted records and the exact bytes of the files that hold them:
// settings.json (AppConfig, indented), favorites.json (VideoItem list,
// indented), history.json (WatchEntry list, indented), subscriptions.json
// (Channel list, indented) and cache/home_feed.json (VideoItem list,
// compact).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirabel {

// One video, every text exactly as YouTube displays it. `id` is the identity:
// favourites and de-duplication compare it as exact text.
struct VideoItem {
    std::string id;
    std::string title;
    std::string author;
    std::string views;
    std::string duration;
    std::string thumbnail_url;
    // The channel (UC...) when the answer that brought the video said it;
    // written to the record files only when known.
    std::string channel_id;

    bool operator==(const VideoItem&) const = default;
};

// "UC" and 22 more of the URL-safe base64 letters: the form of a channel id.
bool is_channel_id(std::string_view id);

// A subscribed channel (subscriptions.json).
struct Channel {
    std::string id;  // UC...
    std::string name;

    bool operator==(const Channel&) const = default;
};

// Where the user left a video (history.json): its identity, what the
// history shows of it, and the position and length in whole seconds (a
// video played to its end is at its length). The rest of its card is
// written only when known.
struct WatchEntry {
    std::string id;
    std::string title;
    std::string author;
    std::uint32_t position = 0;
    std::uint32_t total = 0;
    std::string views;
    std::string duration;
    std::string thumbnail_url;
    std::string channel_id;

    bool operator==(const WatchEntry&) const = default;
};

// The persisted settings.
struct AppConfig {
    std::string region = "VI";
};

enum class JsonStyle { Indented, Compact };

std::string serialize_config(const AppConfig& config);
std::string serialize_videos(const std::vector<VideoItem>& videos, JsonStyle style);
std::string serialize_history(const std::vector<WatchEntry>& entries);    // indented
std::string serialize_channels(const std::vector<Channel>& channels);     // indented
std::string serialize_searches(const std::vector<std::string>& queries);  // indented, {"query"} each

// Reading rules of the record files: exactly one JSON value with optional
// white space around it; extra object keys are skipped; a record may also be
// an array of exactly its field texts in field order. A video's optional
// "channel_id" is read when it is a text (files written before it existed
// read as before). A missing key, a
// non-text value, a repeated field of the record, invalid UTF-8 or trailing
// text makes the whole file unusable (nothing is returned); other members
// are skipped whatever they hold.
std::optional<AppConfig> parse_config(std::string_view text);
std::optional<std::vector<VideoItem>> parse_videos(std::string_view text);
// The same rules, with "position" and "total" whole numbers (0 and up; a
// number past the 32-bit range counts as that range's end); the card's
// other texts are read when they are texts, like a video's channel.
std::optional<std::vector<WatchEntry>> parse_history(std::string_view text);
// The same rules for "query" (search_history.json).
std::optional<std::vector<std::string>> parse_searches(std::string_view text);
// The same rules for "id" and "name".
std::optional<std::vector<Channel>> parse_channels(std::string_view text);

}  // namespace mirabel
