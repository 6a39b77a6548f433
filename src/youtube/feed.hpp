// A channel's Atom feed (feeds/videos.xml?channel_id=UC...): its newest
// uploads, read with expat (Debian's libexpat, linked statically into the
// ARM builds). Feeds carry no durations; an entry's duration stays empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "storage/records.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

inline constexpr const char* kFeedPath = "/feeds/videos.xml?channel_id=";
// More entries than a feed lists (15) are not read.
inline constexpr std::size_t kMaxFeedEntries = 50;

// The feed's entries in its order. An error for anything that is not a
// well-formed Atom feed (a service's HTML error page, a cut answer); a feed
// without entries is an empty list.
Result<std::vector<FeedVideo>> read_channel_feed(std::string_view xml,
                                                 const std::string& thumbnail_host = YouTubeHosts{}.thumbnails);

// "1234567" -> "1,234,567 views"; "" for no count.
std::string feed_views_text(std::string_view count);

}  // namespace mirabel
