/*
 * Answers lookups from tables fixed at build time: a category's name and query, the topics and
 * language codes of a region, and a list of videos picked by words in a query. The tables are tied
 * together by position, so a category's number indexes both names and queries, and a rule's
 * numbers index the video groups. Nothing here touches the network or changes any state, so the
 * functions can be called in any order.
 */
#include "youtube/categories.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>

#include "base/text.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

namespace {

// Indexed by the category's number, so the order here must follow the numbering in
// core/category.hpp. A name left out at the end would compile and leave a null pointer.
constexpr const char* kCategoryNames[kCategoryCount] = {
    "Latest", "Music",     "Gaming",        "Movies",  "Anime",     "Tech",     "News",
    "Comedy", "Favorites", "Subscriptions", "History", "Playlists", "Downloads"};

// In the order of the first eight names above, Vietnamese text first and English second. The
// table's size is also the limit that category_query checks, so the categories from "Favorites" on
// have no query.
constexpr std::array<std::pair<const char*, const char*>, 8> kCategoryQueries = {{
    {"video moi nhat viet nam hom nay", "latest videos news today"},
    {"nhac tre vpop moi nhat official mv", "official music video hits top tracks"},
    {"game handheld review viet nam", "handheld retro gaming review best games"},
    {"review phim chieu rap tom tat phim", "official movie trailers clips reviews"},
    {"anime vietsub hay nhat", "anime episodes best scenes openings"},
    {"danh gia cong nghe may choi game smartphone", "tech review gadgets handheld gaming pc"},
    {"tin tuc thoi su moi nhat hom nay", "breaking news world news updates"},
    {"hai huoc hai tet sitcom viet nam", "comedy stand up funny sketches"},
}};

// Both topic lists must keep the same length: trending_topics picks one of them with a conditional
// expression, which needs one common array type.
constexpr std::array<const char*, 8> kTopicsVi = {
    "Tin tức 24h",    "Nhạc trẻ hot", "Bóng đá Việt Nam",  "Highlight Ngoại Hạng Anh",
    "Phim chiếu rạp", "Review Game",  "Hài hước vui nhộn", "Công nghệ mới"};
constexpr std::array<const char*, 8> kTopicsEn = {"Trending News",   "Top Music Hits", "Gaming Highlights",
                                                  "Movie Trailers",  "Tech Gadgets",   "Anime Openings",
                                                  "Stand-up Comedy", "Handheld Retro"};

// One built-in video as plain literals, which lets the groups be constants. The fields stand in
// the order in which fallback_videos hands them to VideoItem; views and duration are finished
// display texts that nothing recomputes.
struct FallbackEntry {
    const char* id;
    const char* title;
    const char* author;
    const char* views;
    const char* duration;
};

// G0: TrimUI handheld reviews and guides.
constexpr FallbackEntry kGroup0[6] = {
    {"HCnqXlych_o", "TrimUI Smart Pro Review: The Budget Handheld King", "Retro Handhelds", "25K views", "12:36"},
    {"cERZvVTGn5I", "TrimUI Smart Pro Setup & Best Emulators Guide", "RetroGameCorps", "310K views", "18:04"},
    {"Lj1pxeTHpA0", "The State of Retro Gaming Emulation In 2025", "Russ Crandall", "142K views", "24:51"},
    {"F1fHemFCi3I", "TrimUI Brick Review: Worth Every Penny", "Slopes Game Room", "96K views", "15:22"},
    {"ypBMMSAtTRY", "TrimUI Brick Game Console: Premium Retro Experience", "TechDweeb", "58K views", "11:47"},
    {"vvEUIOGpx-g", "TRIMUI BRICK PRO - Hands-On Detailed Review", "Retro Dodo", "41K views", "09:58"},
};
// G1: very popular official music videos.
constexpr FallbackEntry kGroup1[6] = {
    {"kJQP7kiw5Fk", "Luis Fonsi - Despacito ft. Daddy Yankee", "Luis Fonsi", "8.7B views", "04:42"},
    {"JGwWNGJdvx8", "Ed Sheeran - Shape of You (Official Music Video)", "Ed Sheeran", "6.4B views", "04:24"},
    {"RgKAFK5djSk", "Wiz Khalifa - See You Again ft. Charlie Puth", "Wiz Khalifa", "6.6B views", "03:58"},
    {"OPf0YbXqDm0", "Mark Ronson - Uptown Funk (Official Video) ft. Bruno Mars", "Mark Ronson", "5.5B views", "04:31"},
    {"9bZkp7q19f0", "PSY - GANGNAM STYLE (강남스타일) M/V", "officialpsy", "5.4B views", "04:13"},
    {"knW7-x7Y7RE", "SƠN TÙNG M-TP | HÃY TRAO CHO ANH ft. Snoop Dogg | Official MV", "Sơn Tùng M-TP Official",
     "310M views", "04:24"},
};
// G2: more handheld reviews, a nature film and two top lists.
constexpr FallbackEntry kGroup2[6] = {
    {"FvJ7QP6iId4", "TrimUI Smart Pro S Review: Big Performance Jump!", "Retro Handhelds", "18K views", "14:10"},
    {"Qu5y6nKeVrI", "TrimUI Brick Pro: Bigger Screen & Controls Deep Dive", "TechDweeb", "27K views", "13:29"},
    {"A1rpas4RSi4", "Hands-on with the King of Retro: TrimUI Brick Pro", "Retro Dodo", "33K views", "10:05"},
    {"LXb3EKWsInQ", "4K Nature Relaxation Film - Peaceful Earth Scenes", "Nature Relaxation Films", "18M views",
     "59:47"},
    {"ZiWjtdtlzZk", "Top 10 Best Retro Handheld Consoles of 2025", "Retro Game Corps", "205K views", "21:16"},
    {"m7Bc3tCotgg", "Top 25 Best PS1 Games to Emulate On Portable Handhelds", "Retro Gaming Arts", "1.1M views",
     "28:33"},
};
// G3: more very popular official music videos.
constexpr FallbackEntry kGroup3[6] = {
    {"CevxZvSJLk8", "Katy Perry - Roar (Official Video)", "Katy Perry", "4.1B views", "04:30"},
    {"hT_nvWreIhg", "OneRepublic - Counting Stars (Official Music Video)", "OneRepublic", "4.2B views", "04:44"},
    {"YQHsXMglC9A", "Adele - Hello (Official Music Video)", "Adele", "3.3B views", "06:07"},
    {"nfWlot6h_JM", "Taylor Swift - Shake It Off", "Taylor Swift", "3.6B views", "04:02"},
    {"pRpeEdMmmQ0", "Shakira - Waka Waka (This Time for Africa)", "Shakira", "4.1B views", "03:31"},
    {"Llw9Q6akRo4", "LẠC TRÔI | OFFICIAL MUSIC VIDEO | SƠN TÙNG M-TP", "Sơn Tùng M-TP Official", "270M views", "04:34"},
};

// A group's position here is the number the rules use. Each group has six entries, the count
// fallback_videos loops over.
constexpr const FallbackEntry* kGroups[4] = {kGroup0, kGroup1, kGroup2, kGroup3};

// Ties theme words to the groups to show, best match first. A rule may name fewer than four
// groups, which shortens the list by six videos for each one left out.
struct FallbackRule {
    std::initializer_list<const char*> keywords;
    std::initializer_list<int> groups;
};

// Tried from top to bottom, and the first rule with a word in the query wins, so the order
// matters: "game review" holds words of the second and the third rule and gets groups 0, 2, 1.
// Keywords must be lower case, as they are compared with the lowered query.
const FallbackRule kFallbackRules[] = {
    {{"music", "nhac", "song", "hit"}, {1, 3, 0, 2}},
    {{"gaming", "game"}, {0, 2, 1}},
    {{"tech", "gadget", "review", "cong nghe"}, {2, 0, 1, 3}},
    {{"anime", "hoat hinh"}, {3, 2, 0}},
    {{"movie", "phim", "trailer"}, {2, 3, 1}},
    {{"comedy", "hai", "funny"}, {1, 0, 3}},
};

}  // namespace

const char* category_name(Category category) { return category < kCategoryCount ? kCategoryNames[category] : ""; }

// The size check must come before the lookup, which has no bounds check of its own. Category 1
// gives "nhac tre vpop moi nhat official mv" for "VI" and "official music video hits top tracks"
// for "US".
std::string category_query(Category category, const std::string& region) {
    if (category >= kCategoryQueries.size()) return {};
    const auto& [vi, en] = kCategoryQueries[category];
    return region == "VI" ? vi : en;
}

std::vector<std::string> trending_topics(const std::string& region) {
    const auto& topics = region == "VI" ? kTopicsVi : kTopicsEn;
    return std::vector<std::string>(topics.begin(), topics.end());
}

// The region's text is passed on unchanged as the country, so "JP" gives en/JP: English texts, but
// Japan as the country.
LanguageCountry language_and_country(const std::string& region) {
    if (region == "VI") return {"vi", "VN"};
    if (region == "GLOBAL") return {"en", "US"};
    return {"en", region};
}

// Only the id is encoded; the host goes in as it is and must bring its own scheme. An id such as
// "a/b" stays one path segment.
std::string thumbnail_url_for(const std::string& id, const std::string& host) {
    return host + "/vi/" + percent_encode(id) + "/mqdefault.jpg";
}

// Picks an order of groups from the query, then lists those groups whole, one after another. The
// result is never empty, whatever the query: an empty or unmatched one gets all 24 videos.
std::vector<VideoItem> fallback_videos(const std::string& query) {
    // Every keyword is ASCII, so lower-casing the ASCII letters is enough:
    // no other character lower-cases into one of them.
    const std::string lower = ascii_lower(query);
    std::initializer_list<int> order = {0, 1, 2, 3};
    for (const auto& rule : kFallbackRules) {
        // Keywords match anywhere in the text, also inside longer words: "songs" hits "song".
        const bool hit = std::any_of(rule.keywords.begin(), rule.keywords.end(),
                                     [&](const char* k) { return lower.find(k) != std::string::npos; });
        if (hit) {
            // This copies a view, not the numbers. They belong to kFallbackRules, which lives as
            // long as the program, so the view stays valid after the loop.
            order = rule.groups;
            break;
        }
    }
    std::vector<VideoItem> videos;
    for (int g : order) {
        for (int i = 0; i < 6; ++i) {
            const FallbackEntry& e = kGroups[g][i];
            // The thumbnails use the default hosts, since this function is given no hosts by its
            // caller.
            videos.push_back(
                {e.id, e.title, e.author, e.views, e.duration, thumbnail_url_for(e.id, YouTubeHosts{}.thumbnails)});
        }
    }
    return videos;
}

}  // namespace mirabel
