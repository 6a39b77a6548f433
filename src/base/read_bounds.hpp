// Every file the program reads, and at most how many bytes of it: a file
// larger than its bound is not read at all (the handheld has 1 GB, and a
// damaged or foreign file must never cost it), and the caller treats it as
// unreadable. Each bound is many times what the program itself writes.
#pragma once

#include <cstddef>

namespace mirabel {

// settings.json: a few members.
inline constexpr std::size_t kSettingsBytes = 64 * 1024;
// favorites.json, history.json, subscriptions.json, search_history.json,
// downloads.json: hundreds of entries of some hundred bytes (1,000
// subscriptions are some 100 KB).
inline constexpr std::size_t kRecordListBytes = 4 * 1024 * 1024;
// subscriptions.csv / subscriptions_import.json brought by the user: an
// export of thousands of channels.
inline constexpr std::size_t kImportBytes = 8 * 1024 * 1024;
// cache/home_feed.json, cache/subscriptions_feed.json: at most 500 videos.
inline constexpr std::size_t kCachedListBytes = 4 * 1024 * 1024;
// A thumbnail in cache/ or beside a download (a 320x180 JPEG is some 20 KB).
inline constexpr std::size_t kThumbnailBytes = 2 * 1024 * 1024;
// launch.sh, current.a / current.b, update.key, trimui_device.txt, the
// run file, /proc and /sys texts.
inline constexpr std::size_t kSmallTextBytes = 256 * 1024;

}  // namespace mirabel
