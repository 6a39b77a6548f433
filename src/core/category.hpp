// The grid's categories: 0 to 7 are searches, 8 is the favourites list, 9
// the subscribed channels' newest uploads, 10 the watch history, 11 the
// play queue and the user's playlists, 12 the downloads.
#pragma once

#include <cstdint>

namespace mirabel {

using Category = std::uint8_t;

inline constexpr Category kLatestCategory = 0;
inline constexpr Category kFavoritesCategory = 8;
inline constexpr Category kSubscriptionsCategory = 9;
inline constexpr Category kHistoryCategory = 10;
inline constexpr Category kPlaylistsCategory = 11;
inline constexpr Category kDownloadsCategory = 12;
inline constexpr Category kCategoryCount = 13;

// A search's list grows page by page; the others are whole lists.
inline constexpr bool is_search_category(Category c) { return c < kFavoritesCategory; }

}  // namespace mirabel
