// The persisted records and the exact bytes of the files that hold them:
// settings.json (AppConfig, indented), favorites.json (VideoItem list,
// indented), history.json (WatchEntry list, indented), subscriptions.json
// (Channel list, indented) and cache/home_feed.json (VideoItem list,
// compact).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/language.hpp"
#include "core/shared_state.hpp"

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
    // A card may stand for a YouTube playlist instead of a video: then `id`
    // is the playlist's (PL...), `author` its owner, `duration` its count
    // ("102 videos") and `thumbnail_url` its first video's. Written as
    // "kind": "playlist" for those only. A card may also stand for a channel
    // a search found (Channel): `id` and `channel_id` are the channel's,
    // `author` its handle and `views` its subscribers; "kind": "channel".
    enum class Kind : std::uint8_t { Video, Playlist, Channel };
    Kind kind = Kind::Video;
    // Members of its record a later version wrote (an object, or null when
    // none): kept as they are and written back after the known ones, here
    // and by every record that holds a video.
    Json others;

    bool is_playlist() const { return kind == Kind::Playlist; }
    bool is_channel() const { return kind == Kind::Channel; }
    bool is_video() const { return kind == Kind::Video; }
    bool operator==(const VideoItem&) const = default;
};

// "UC" and 22 more of the URL-safe base64 letters: the form of a channel id.
bool is_channel_id(std::string_view id);

// Moves the video at `index` of a kept list (the queue, a playlist) one
// place up (towards its start) or down; false when it is at that end or
// past the list.
bool move_one_place(std::vector<VideoItem>& videos, std::size_t index, bool up);

// A subscribed channel (subscriptions.json).
struct Channel {
    std::string id;  // UC...
    std::string name;
    Json others;  // as a video's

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
    Json others;  // as a video's

    bool operator==(const WatchEntry&) const = default;
};

// A video of a channel's feed with its publication time, as the feed says
// it (RFC 3339, UTC), for ordering; the Subscriptions tab's kept list
// (cache/subscriptions_feed.json) holds these.
struct FeedVideo {
    VideoItem video;
    std::string published;

    bool operator==(const FeedVideo&) const = default;
};
std::string serialize_feed_videos(const std::vector<FeedVideo>& videos);  // compact
// A list without publication times (an earlier version's) reads with
// empty ones.
std::optional<std::vector<FeedVideo>> parse_feed_videos(std::string_view text);

// A video queued for download (downloads.json): its card, where the
// download stands and, while it runs, how far each stream's ".part" file
// is (bytes of whole pieces) of the stream's length. The entry's unknown
// members are kept with its video's.
struct DownloadEntry {
    enum class State : std::uint8_t { Queued, Downloading, Paused, Failed, Done };
    VideoItem video;
    State state = State::Queued;
    std::string reason;         // why it is paused or failed
    std::uint32_t seconds = 0;  // the video's length, when known
    std::uint64_t video_done = 0;
    std::uint64_t video_length = 0;
    std::uint64_t audio_done = 0;
    std::uint64_t audio_length = 0;
    // The finished file's size once done (0 when not known: an entry of
    // an earlier version); written only when known.
    std::uint64_t file_size = 0;

    bool operator==(const DownloadEntry&) const = default;
};

// "queued", "downloading", "paused", "failed", "done".
const char* download_state_name(DownloadEntry::State state);

// What the quality setting offers: "auto", then the picture heights.
inline constexpr const char* kAutoQuality = "auto";
inline constexpr const char* kQualityChoices[] = {kAutoQuality, "144p", "240p", "360p", "480p", "720p", "1080p"};
inline constexpr std::span<const char* const> kQualities{std::begin(kQualityChoices) + 1, std::end(kQualityChoices)};
// The speeds the setting offers, in hundredths.
inline constexpr std::uint32_t kSpeeds[] = {50, 75, 100, 125, 150, 175, 200};
inline constexpr const char* kCaptionsOff = "off";

// The persisted settings: one value, read and saved whole.
struct AppConfig {
    std::string region = "VI";
    // The cap on the downloads folder in GB: 0 (none), 2, 4, 8 or 16;
    // written only when set, so the file is as before without it.
    std::uint32_t download_limit_gb = 0;
    // The picture: "auto" (the player's own choice) or one of kQualities.
    std::string quality = kAutoQuality;
    // The playing speed in hundredths: one of kSpeeds (100: as recorded).
    std::uint32_t speed_percent = 100;
    // The captions' language ("en", "pt-BR", ...), or "off".
    std::string captions = kCaptionsOff;
    // The phone remote listens from the start; written only when on.
    bool phone_remote = false;
    // The interface's language: "en" (the default) or "vi".
    Language language = kDefaultLanguage;
    // What the player does with each group of sponsor segments; written
    // (as "segments", by the service's categories) only when not the
    // default. Members of "segments" this version does not know are kept
    // in `segments_others`.
    SegmentSettings segments;
    OrderedJson segments_others = OrderedJson::object();
    // The known members whose value this version could not take, each
    // read as its default: one line each for the log. Never written.
    std::vector<std::string> fallbacks;
    // Members of settings.json this program does not know (a later
    // version's), kept as they are and in their order, written back after
    // the known ones.
    OrderedJson others = OrderedJson::object();
};

// The download limits the setting offers, in GB (0: off).
inline constexpr std::uint32_t kDownloadLimits[] = {0, 2, 4, 8, 16};

// The speed as a factor: 150 -> "1.5", 75 -> "0.75", 200 -> "2".
std::string speed_factor_text(std::uint32_t speed_percent);
// The speed as the player and settings name it: 150 -> "1.5x".
std::string speed_label(std::uint32_t speed_percent);

// The height a quality names ("720p": 720); 0 for "auto" and anything else.
std::uint32_t quality_height(std::string_view quality);
// Whether `code` has the form of a language code: two or three letters,
// then parts of two to eight letters or digits after a '-' ("en", "zh-Hans",
// "es-419").
bool is_language_code(std::string_view code);

// The part of the settings the player works by.
PlayerSettings player_settings(const AppConfig& config);

// The members of a record object other than its `known` ones (null when
// there are none), and their writing back after the known ones of a record
// being written (never over one of them).
Json unknown_members(const Json& record, std::span<const char* const> known);
void write_unknown_members(OrderedJson& record, const Json& others);

enum class JsonStyle { Indented, Compact };

std::string serialize_config(const AppConfig& config);
std::string serialize_videos(const std::vector<VideoItem>& videos, JsonStyle style);
std::string serialize_history(const std::vector<WatchEntry>& entries);       // indented
std::string serialize_channels(const std::vector<Channel>& channels);        // indented
std::string serialize_searches(const std::vector<std::string>& queries);     // indented, {"query"} each
std::string serialize_downloads(const std::vector<DownloadEntry>& entries);  // indented

// Reading rules of the record files: exactly one JSON value with optional
// white space around it; extra object keys are skipped; a record may also be
// an array of exactly its field texts in field order. A video's optional
// "channel_id" is read when it is a text (files written before it existed
// read as before). A missing key, a
// non-text value, a repeated field of the record, invalid UTF-8 or trailing
// text makes the whole file unusable (nothing is returned); other members
// are skipped whatever they hold. The settings' "download_limit_gb" is read
// when it is one of the offered limits (anything else counts as off);
// "quality", "speed" and "captions" when they hold one of their values
// (anything else reads as the default and is noted in `fallbacks`).
std::optional<AppConfig> parse_config(std::string_view text);
std::optional<std::vector<VideoItem>> parse_videos(std::string_view text);
// A list of videos read entry by entry (queue.json): the videos that follow
// the rules, and each entry that does not (its text as the file has it,
// whatever is wrong inside it). Nothing when the file is not a list.
struct VideosRead {
    std::vector<VideoItem> videos;
    std::vector<std::string> damaged;
};
std::optional<VideosRead> read_videos_by_entry(std::string_view text);
// One record of a list, by the rules above, or nothing: a video, a watched
// video, a channel, a search, a download.
std::optional<VideoItem> read_video_record(const Json& element);
std::optional<WatchEntry> read_watch_record(const Json& element);
std::optional<Channel> read_channel_record(const Json& element);
std::optional<std::string> read_search_record(const Json& element);
std::optional<DownloadEntry> read_download_record(const Json& element);
// The same rules, with "position" and "total" whole numbers (0 and up; a
// number past the 32-bit range counts as that range's end); the card's
// other texts are read when they are texts, like a video's channel.
std::optional<std::vector<WatchEntry>> parse_history(std::string_view text);
// The same rules for "query" (search_history.json).
std::optional<std::vector<std::string>> parse_searches(std::string_view text);
// The same rules for a download: the video's six texts (and its optional
// channel), "state" one of the state names, "reason" a text, the numbers
// whole (0 and up).
std::optional<std::vector<DownloadEntry>> parse_downloads(std::string_view text);
// downloads.json read entry by entry: the entries that follow the rules,
// and each one that does not (its text as the file has it), so that
// one bad field never hides the rest. Nothing when the file is not a list.
struct DownloadsRead {
    std::vector<DownloadEntry> entries;
    std::vector<std::string> damaged;
};
std::optional<DownloadsRead> read_downloads(std::string_view text);
// The same rules for "id" and "name".
std::optional<std::vector<Channel>> parse_channels(std::string_view text);

}  // namespace mirabel
