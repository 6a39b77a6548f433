// The YouTube client's fixed vocabulary: categories and their queries, the
// trending topics, the regions with their language and country codes, and
// the built-in list of videos that stands in when the network fails.
// Region "VI" (byte for byte) selects the Vietnamese texts; every other
// region code, known or not, the English ones.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/category.hpp"
#include "storage/records.hpp"

namespace mirabel {

// "Latest" ... "Favorites", "Subscriptions", "History",
// "Downloads"; "" past them.
const char* category_name(Category category);
// The search behind a category; empty for 8 (favourites) and above.
std::string category_query(Category category, const std::string& region);
// Always eight topics, in display order.
std::vector<std::string> trending_topics(const std::string& region);

struct LanguageCountry {
    std::string hl;
    std::string gl;
};
// "VI" -> vi/VN, "GLOBAL" -> en/US, anything else -> en and the text itself.
LanguageCountry language_and_country(const std::string& region);

struct RegionChoice {
    const char* code;
    const char* label;
};
// The regions offered by the settings dialog, in order.
inline constexpr std::array<RegionChoice, 8> kRegions = {{
    {"VI", "Vietnam : VI (Default)"},
    {"US", "United States : US"},
    {"JP", "Japan : JP"},
    {"KR", "South Korea : KR"},
    {"GB", "United Kingdom : GB"},
    {"FR", "France : FR"},
    {"DE", "Germany : DE"},
    {"GLOBAL", "Global : ALL"},
}};

// The thumbnail address of a video: host + "/vi/" + id + "/mqdefault.jpg".
// Characters of the id outside [A-Za-z0-9_.~-] are percent-encoded, so an id
// from an answer can neither add path segments nor curl URL globs.
std::string thumbnail_url_for(const std::string& id, const std::string& host);

// 24 or 18 built-in videos, in the order the query's theme suggests.
std::vector<VideoItem> fallback_videos(const std::string& query);

}  // namespace mirabel
