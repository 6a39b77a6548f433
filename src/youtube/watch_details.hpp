// The details of a video the Details screen shows: what the player answer
// holds (videoDetails, its microformat) and what the watch-next answer adds
// (the date, the likes, the views as the service words them, the channel,
// the description, and where its comments start). Pure readers.
#pragma once

#include <cstddef>
#include <string>

#include "base/json.hpp"
#include "base/machine.hpp"
#include "base/result.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

struct WatchDetails {
    std::string video_id;
    std::string title;
    std::string channel;
    std::string channel_id;  // "" when the answer links none
    std::string views;       // "14,640,401 views"
    std::string date;        // "12 Oct 2021", or the player's "2015-07-09"
    std::string likes;       // "561k"
    std::string description;
    // Where the comments start: the watch-next answer's comment section
    // token, or the section's own words when it holds no comments
    // ("Comments are turned off.").
    std::string comments_token;
    std::string comments_message;

    bool operator==(const WatchDetails&) const = default;
};

// Descriptions longer than this are cut (at a character's start): no
// screen pages further.
inline constexpr std::size_t kMaxDescriptionBytes = 64 * 1024;

// A description no longer than kMaxDescriptionBytes, cut at a character's
// start.
std::string cut_description(std::string text);

// videoDetails and microformat of a player answer. Members missing or of
// another type read as empty; never fails.
WatchDetails details_from_player(const Json& answer);

// The watch-next answer's primary and secondary info and comment section.
WatchDetails details_from_watch_next(const Json& answer);

// `more` over `held`: each field `more` has replaces the one held.
void fill_details(WatchDetails& held, const WatchDetails& more);

// The watch-next answer of a video (the WEB client's), read; an answer
// with no title, channel or description is "no details".
Result<WatchDetails> fetch_watch_details(const std::string& video_id, const std::string& region,
                                         const YouTubeHosts& hosts = YouTubeHosts{},
                                         CommandRunner& runner = real_machine());

// "22111847" as "22,111,847 views"; other text unchanged.
std::string views_from_count(const std::string& count);

}  // namespace mirabel
