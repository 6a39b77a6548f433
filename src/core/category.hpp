// The grid's categories: 0 to 7 are searches, 8 is the favourites list.
#pragma once

#include <cstdint>

namespace mirabel {

using Category = std::uint8_t;

inline constexpr Category kLatestCategory = 0;
inline constexpr Category kFavoritesCategory = 8;
inline constexpr Category kCategoryCount = 9;

}  // namespace mirabel
