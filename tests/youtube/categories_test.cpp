/*
 * Checks the fixed texts behind the video categories and the built-in fallback list, by comparing
 * literal inputs with the results expected of them. One part covers what depends on the region:
 * category queries, language and country, and trending topics. The other takes the fallback list
 * for an empty query as its reference, cuts it into groups of six, and describes the answer to
 * other queries as an order of those groups. The last test covers how a video id is put into a
 * thumbnail address.
 */
#include "youtube/categories.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "test_util.hpp"

namespace mirabel {
namespace {

TEST(Categories, NamesAndQueriesPerRegion) {
    EXPECT_STREQ(category_name(0), "Latest");
    EXPECT_STREQ(category_name(8), "Favorites");
    EXPECT_EQ(category_query(0, "VI"), "video moi nhat viet nam hom nay");
    EXPECT_EQ(category_query(0, "US"), "latest videos news today");
    EXPECT_EQ(category_query(7, "VI"), "hai huoc hai tet sitcom viet nam");
    EXPECT_EQ(category_query(5, "GLOBAL"), "tech review gadgets handheld gaming pc");
    EXPECT_EQ(category_query(1, "vi"), "official music video hits top tracks");  // lower case is not VI
    // Category 8 has a name but no query, and larger values give an empty query too, in either
    // region.
    for (Category c : {8, 9, 200, 255}) {
        EXPECT_EQ(category_query(c, "VI"), "");
        EXPECT_EQ(category_query(c, "US"), "");
    }
}

TEST(Categories, LanguageAndCountry) {
    // Only VI and GLOBAL are translated here; other regions get English and pass through unchanged
    // as the country, even lower case or unknown ones.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"VI", "vi", "VN"}, {"GLOBAL", "en", "US"},         {"JP", "en", "JP"},
        {"vi", "en", "vi"}, {"Atlantis", "en", "Atlantis"},
    };
    for (const auto& [region, hl, gl] : cases) {
        const auto lc = language_and_country(region);
        EXPECT_EQ(lc.hl, hl) << region;
        EXPECT_EQ(lc.gl, gl) << region;
    }
}

TEST(Categories, TrendingTopics) {
    const auto vi = trending_topics("VI");
    const auto en = trending_topics("GLOBAL");
    ASSERT_EQ(vi.size(), 8u);
    ASSERT_EQ(en.size(), 8u);
    EXPECT_EQ(vi[0], "Tin tức 24h");
    EXPECT_EQ(vi[7], "Công nghệ mới");
    EXPECT_EQ(en[1], "Top Music Hits");
    EXPECT_EQ(trending_topics("KR"), en);
}

using test::ids;

TEST(FallbackVideos, GroupOrderFollowsTheFirstMatchingRule) {
    const auto all = fallback_videos("");
    ASSERT_EQ(all.size(), 24u);
    const auto all_ids = ids(all);
    // Group g is entries g*6 to g*6+5, so group 2 is 12 to 17. The size assertion above keeps
    // these iterators within the list.
    auto group = [&](int g) { return std::vector<std::string>(all_ids.begin() + g * 6, all_ids.begin() + g * 6 + 6); };
    auto concat = [&](std::initializer_list<int> groups) {
        std::vector<std::string> out;
        for (int g : groups) {
            auto part = group(g);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    // Whole id lists are compared, so order and length both count: {0, 2, 1} means exactly 18
    // videos, without group 3.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"Top Music Hits", concat({1, 3, 0, 2})},
        {"SOME HIT", concat({1, 3, 0, 2})},
        {"Review Game", concat({0, 2, 1})},
        {"tech review gadgets handheld gaming pc", concat({0, 2, 1})},
        {"danh gia cong nghe may choi game smartphone", concat({0, 2, 1})},
        {"official movie trailers clips reviews", concat({2, 0, 1, 3})},
        {"anime vietsub", concat({3, 2, 0})},
        {"Phim chiếu rạp", concat({2, 3, 1})},
        {"Hài hước vui nhộn", concat({0, 1, 2, 3})},  // "hai" does not match the accented word
        {"comedy stand up funny sketches", concat({1, 0, 3})},
        {"latest videos news today", concat({0, 1, 2, 3})},
    };
    for (const auto& [query, want] : cases) EXPECT_EQ(ids(fallback_videos(query)), want) << query;
}

TEST(FallbackVideos, EveryEntryIsComplete) {
    const auto all = fallback_videos("");
    // The expected author is read from the entry itself, so this comparison pins the other fields.
    EXPECT_EQ(all[0], (VideoItem{"HCnqXlych_o", "TrimUI Smart Pro Review: The Budget Handheld King", all[0].author,
                                 "25K views", "12:36", "https://i.ytimg.com/vi/HCnqXlych_o/mqdefault.jpg"}));
    EXPECT_EQ(all[15].id, "LXb3EKWsInQ");
    EXPECT_EQ(all[17].title, "Top 25 Best PS1 Games to Emulate On Portable Handhelds");
    // regex_match needs the whole string to fit: "25K views" passes, while "950 views" or a
    // duration of "9:59" would not.
    const std::regex id_form("[A-Za-z0-9_-]{11}");
    const std::regex views_form("[0-9]+(\\.[0-9])?[KMB] views");
    const std::regex duration_form("[0-9]{2}:[0-9]{2}");
    std::set<std::string> unique;
    for (const auto& v : all) {
        EXPECT_TRUE(std::regex_match(v.id, id_form)) << v.id;
        EXPECT_TRUE(std::regex_match(v.views, views_form)) << v.views;
        EXPECT_TRUE(std::regex_match(v.duration, duration_form)) << v.duration;
        EXPECT_FALSE(v.title.empty());
        EXPECT_FALSE(v.author.empty());
        EXPECT_EQ(v.thumbnail_url, "https://i.ytimg.com/vi/" + v.id + "/mqdefault.jpg");
        unique.insert(v.id);
    }
    // The set drops repeated ids, so 24 means no video occurs twice.
    EXPECT_EQ(unique.size(), 24u);
}

TEST(ThumbnailUrl, IdsFromAnswersCannotReshapeTheAddress) {
    EXPECT_EQ(thumbnail_url_for("abc-_12", "https://t"), "https://t/vi/abc-_12/mqdefault.jpg");
    // The slash becomes %2F, which keeps the id a single path segment; the dots stay as they are.
    EXPECT_EQ(thumbnail_url_for("../x[1-9]{a} b", "https://t"),
              "https://t/vi/..%2Fx%5B1-9%5D%7Ba%7D%20b/mqdefault.jpg");
}

}  // namespace
}  // namespace mirabel
