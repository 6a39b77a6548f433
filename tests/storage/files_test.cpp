#include "storage/files.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace mirabel {
namespace {

VideoItem video(const std::string& id) { return {id, "T " + id, "A", "1K views", "1:00", "u"}; }

std::vector<std::string> ids(const std::vector<VideoItem>& v) {
    std::vector<std::string> out;
    for (const auto& x : v) out.push_back(x.id);
    return out;
}

TEST(SettingsFile, MissingOrDamagedGivesNothingAndSaveWritesIt) {
    test::TempDir dir;
    EXPECT_FALSE(load_settings(dir.path()));
    dir.write("settings.json", R"({"region":5})");
    EXPECT_FALSE(load_settings(dir.path()));
    save_settings("US", dir.path());
    EXPECT_EQ(dir.read("settings.json"), "{\n  \"region\": \"US\"\n}");
    EXPECT_EQ(load_settings(dir.path()), "US");
}

TEST(FavoritesFile, ToggleAddsToFrontAndRemovesEveryCopy) {
    test::TempDir dir;
    EXPECT_TRUE(toggle_favorite(video("a"), dir.path()).added);
    EXPECT_TRUE(toggle_favorite(video("b"), dir.path()).added);
    EXPECT_EQ(ids(load_favorites(dir.path())), (std::vector<std::string>{"b", "a"}));

    // A hand-edited file with the same id twice: toggling removes both.
    save_favorites({video("a"), video("b"), video("a")}, dir.path());
    auto removed = toggle_favorite(video("a"), dir.path());
    EXPECT_FALSE(removed.added);
    EXPECT_EQ(ids(removed.favorites), (std::vector<std::string>{"b"}));

    // Off and on again moves it to the front.
    toggle_favorite(video("a"), dir.path());
    EXPECT_EQ(ids(load_favorites(dir.path())), (std::vector<std::string>{"a", "b"}));
}

TEST(FavoritesFile, RemovingTheLastOneWritesAnEmptyArray) {
    test::TempDir dir;
    toggle_favorite(video("a"), dir.path());
    toggle_favorite(video("a"), dir.path());
    EXPECT_EQ(dir.read("favorites.json"), "[]");
}

TEST(FavoritesFile, DamagedFileReadsEmptyAndNextToggleReplacesIt) {
    test::TempDir dir;
    dir.write("favorites.json", R"([{"id":"a","title":"t","author":"au","views":"v","duration":"d"}])");
    EXPECT_TRUE(load_favorites(dir.path()).empty());
    testing::internal::CaptureStdout();
    auto r = toggle_favorite(video("z"), dir.path());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r.added);
    EXPECT_EQ(ids(load_favorites(dir.path())), (std::vector<std::string>{"z"}));
    // The user's damaged list is kept beside the new one, never overwritten.
    EXPECT_EQ(dir.read("favorites.json.unreadable"),
              R"([{"id":"a","title":"t","author":"au","views":"v","duration":"d"}])");
    EXPECT_EQ(log, "[Main] favorites.json could not be read; kept it as favorites.json.unreadable\n");
    dir.write("favorites.json", "damaged again");
    testing::internal::CaptureStdout();
    toggle_favorite(video("y"), dir.path());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dir.read("favorites.json.unreadable.1"), "damaged again");
    EXPECT_EQ(dir.read("favorites.json.unreadable"),
              R"([{"id":"a","title":"t","author":"au","views":"v","duration":"d"}])");
    EXPECT_EQ(ids(load_favorites(dir.path())), (std::vector<std::string>{"y"}));
}

TEST(FavoritesFile, UnreadableFileIsLeftAloneWhenItCannotBeKept) {
    test::TempDir dir;
    dir.write("favorites.json", "not json");
    for (int n = 0; n < kUnreadableKeepLimit; ++n) {
        std::string name = "favorites.json.unreadable";
        if (n > 0) name.append(".").append(std::to_string(n));
        dir.write(name, "old");
    }
    testing::internal::CaptureStdout();
    EXPECT_TRUE(toggle_favorite(video("z"), dir.path()).added);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dir.read("favorites.json"), "not json");
}

TEST(HomeFeedFile, SaveCreatesTheCacheFolderAndLoadReadsItBack) {
    test::TempDir dir;
    EXPECT_TRUE(load_home_feed(dir.path()).empty());
    save_home_feed({video("a"), video("b")}, dir.path());
    EXPECT_EQ(dir.read("cache/home_feed.json").substr(0, 8), "[{\"id\":\"");
    EXPECT_EQ(ids(load_home_feed(dir.path())), (std::vector<std::string>{"a", "b"}));
    // Nothing but the file itself is left behind in the folder.
    EXPECT_EQ(dir.list("cache"), (std::vector<std::string>{"home_feed.json"}));
}

}  // namespace
}  // namespace mirabel
