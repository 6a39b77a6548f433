/*
 * Checks the program's record files (settings, favorites, feeds, histories, downloads and the play
 * queue) by calling the storage functions on a temporary folder and then reading the files
 * themselves. Most of these functions load a list, change it and save it, so the tests look at
 * both the returned list and the bytes on disk. Damaged entries and unreadable files must end up
 * beside the record under another name before a new list is written. Standard output is captured
 * where a notice is expected, since its text is part of what is checked. The last tests cover the
 * resume point and the clean-up of temporary files.
 */
#include "storage/files.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "test_util.hpp"

namespace mirabel {
namespace {

// Only the id and title vary, and every text is filled in, so the entry reads back as a whole one.
VideoItem video(const std::string& id) { return {id, "T " + id, "A", "1K views", "1:00", "u"}; }

using test::contains;
using test::ids;

TEST(SettingsFile, MissingOrDamagedGivesNothingAndSaveWritesIt) {
    test::TempDir dir;
    EXPECT_FALSE(load_settings(dir.path()));
    // This is valid JSON with a region of the wrong type, which must count as no setting, just
    // like a missing file.
    dir.write("settings.json", R"({"region":5})");
    EXPECT_FALSE(load_settings(dir.path()));
    ASSERT_TRUE(save_settings("US", dir.path()));
    // The exact bytes are compared: two spaces of indent and no line break at the end.
    EXPECT_EQ(dir.read("settings.json"), "{\n  \"region\": \"US\"\n}");
    EXPECT_EQ(load_settings(dir.path()), "US");
}

TEST(FavoritesFile, ToggleAddsToFrontAndRemovesEveryCopy) {
    test::TempDir dir;
    EXPECT_TRUE(toggle_favorite(video("a"), dir.path()).added);
    EXPECT_TRUE(toggle_favorite(video("b"), dir.path()).added);
    EXPECT_EQ(ids(load_favorites(dir.path())), (std::vector<std::string>{"b", "a"}));

    // A hand-edited file with the same id twice: toggling removes both.
    ASSERT_TRUE(save_favorites({video("a"), video("b"), video("a")}, dir.path()));
    // Every entry with the id goes, not just the first, so a, b, a becomes b alone.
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
    // The file stays, with an empty array in it, so no favorites is a saved state and not a
    // missing file.
    EXPECT_EQ(dir.read("favorites.json"), "[]");
}

TEST(FavoritesFile, ADamagedEntryIsKeptAsideAndAnUnreadableFileWhole) {
    test::TempDir dir;
    // The entry has no thumbnail_url, which makes it damaged although the JSON around it is valid.
    dir.write("favorites.json", R"([{"id":"a","title":"t","author":"au","views":"v","duration":"d"}])");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(load_favorites(dir.path()).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Main] 1 damaged entry of favorites.json kept in favorites.json.damaged\n");
    // The damaged entry has already been moved out, so this toggle starts from an empty list and z
    // is all that is left.
    auto r = toggle_favorite(video("z"), dir.path());
    EXPECT_TRUE(r.added);
    EXPECT_EQ(ids(load_favorites(dir.path())), (std::vector<std::string>{"z"}));
    // The user's damaged entry is kept beside the new list, never overwritten.
    EXPECT_EQ(dir.read("favorites.json.damaged"),
              "[\n  {\"id\":\"a\",\"title\":\"t\",\"author\":\"au\",\"views\":\"v\",\"duration\":\"d\"}\n]\n");
    // This is not JSON at all, so there are no single entries to rescue and the whole file is
    // moved aside.
    dir.write("favorites.json", "damaged again");
    testing::internal::CaptureStdout();
    toggle_favorite(video("y"), dir.path());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Main] favorites.json could not be read; kept it as favorites.json.unreadable\n");
    dir.write("favorites.json", "damaged a third time");
    testing::internal::CaptureStdout();
    toggle_favorite(video("x"), dir.path());
    testing::internal::GetCapturedStdout();
    // The second unreadable file gets the suffix .1 because the plain name is taken, so the first
    // one is not overwritten.
    EXPECT_EQ(dir.read("favorites.json.unreadable"), "damaged again");
    EXPECT_EQ(dir.read("favorites.json.unreadable.1"), "damaged a third time");
    // y is gone because the test itself wrote over the list that held it. The toggle then began
    // with nothing and added x.
    EXPECT_EQ(ids(load_favorites(dir.path())), (std::vector<std::string>{"x"}));
}

TEST(FavoritesFile, UnreadableFileIsLeftAloneWhenItCannotBeKept) {
    test::TempDir dir;
    dir.write("favorites.json", "not json");
    // Takes every name an unreadable file could be kept under. The first has no number, and the
    // rest run from .1 to kUnreadableKeepLimit - 1.
    for (int n = 0; n < kUnreadableKeepLimit; ++n) {
        std::string name = "favorites.json.unreadable";
        if (n > 0) name.append(".").append(std::to_string(n));
        dir.write(name, "old");
    }
    testing::internal::CaptureStdout();
    EXPECT_TRUE(toggle_favorite(video("z"), dir.path()).added);
    testing::internal::GetCapturedStdout();
    // With no free name the old text must win over the new list. added above tells of the change
    // to the list in memory, not of a write.
    EXPECT_EQ(dir.read("favorites.json"), "not json");
}

TEST(HomeFeedFile, SaveCreatesTheCacheFolderAndLoadReadsItBack) {
    test::TempDir dir;
    EXPECT_TRUE(load_home_feed(dir.path()).empty());
    save_home_feed({video("a"), video("b")}, dir.path());
    // The cache is written compactly, with no line breaks or indent, unlike the record files a
    // user may edit.
    EXPECT_EQ(dir.read("cache/home_feed.json").substr(0, 8), "[{\"id\":\"");
    EXPECT_EQ(ids(load_home_feed(dir.path())), (std::vector<std::string>{"a", "b"}));
    // Nothing but the file itself is left behind in the folder.
    EXPECT_EQ(dir.list("cache"), (std::vector<std::string>{"home_feed.json"}));
}

// The Subscriptions tab's kept list keeps publication times; a refresh of
// only the channels that failed keeps the list's age, and the channels to
// ask again are kept until none is left.
TEST(SubscriptionsFeedFile, TimesAgeAndChannelsToAskAgain) {
    test::TempDir dir;
    // Views and duration are blank here, and the entry must still read back equal, with its
    // channel id and publication time.
    FeedVideo v{{"a", "T", "A", "", "", "u", "UCsXVk37bltHxD1rDPwtNM8Q"}, "2026-03-01T10:00:00+00:00"};
    save_subscriptions_feed({v}, true, dir.path());
    EXPECT_EQ(load_kept_feed(dir.path()), std::vector<FeedVideo>{v});
    EXPECT_EQ(load_subscriptions_feed(dir.path()), std::vector<VideoItem>{v.video});
    const std::string path = dir.file("cache/subscriptions_feed.json");
    // The age comes from the file's modification time, so moving that back 20 minutes makes the
    // list look old without waiting.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::minutes(20));
    save_subscriptions_feed({v, v}, false, dir.path());
    // Saving with false rewrites the list but must keep its time. The bound is 19 and not 20
    // minutes, to leave room for rounding and the time the test takes.
    EXPECT_GE(*subscriptions_feed_age(dir.path()), std::chrono::minutes(19));
    save_subscriptions_feed({v}, true, dir.path());
    // Saving with true marks a full refresh, so the age starts again from about zero.
    EXPECT_LT(*subscriptions_feed_age(dir.path()), std::chrono::minutes(1));

    EXPECT_TRUE(load_feed_retries(dir.path()).empty());
    save_feed_retries({"UCa", "UCb"}, dir.path());
    EXPECT_EQ(load_feed_retries(dir.path()), (std::vector<std::string>{"UCa", "UCb"}));
    save_feed_retries({}, dir.path());
    // An empty list removes the file instead of leaving an empty one behind.
    EXPECT_FALSE(file_exists(dir.file("cache/subscriptions_retry.txt")));
    // A list an earlier version kept, without times, still reads.
    dir.write("cache/subscriptions_feed.json", serialize_videos({v.video}, JsonStyle::Compact));
    // The file now holds plain videos, and they must read back the same without publication times.
    EXPECT_EQ(load_subscriptions_feed(dir.path()), std::vector<VideoItem>{v.video});
}

TEST(HistoryFile, NewestFirstOneEntryPerVideoAndBounded) {
    test::TempDir dir;
    EXPECT_FALSE(find_watched("a", dir.path()));
    // The two numbers are the position and the total length in seconds. The total of 0 for b below
    // must be written and read back like any other number.
    ASSERT_TRUE(record_watch({"a", "T a", "A", 45, 90}, dir.path()));
    ASSERT_TRUE(record_watch({"b", "T b", "B", 10, 0}, dir.path()));
    ASSERT_TRUE(record_watch({"a", "T a", "A", 60, 90}, dir.path()));  // moves to the front, replaced
    EXPECT_EQ(dir.read("history.json"),
              "[\n  {\n    \"id\": \"a\",\n    \"title\": \"T a\",\n    \"author\": \"A\",\n    \"position\": 60,\n"
              "    \"total\": 90\n  },\n  {\n    \"id\": \"b\",\n    \"title\": \"T b\",\n    \"author\": \"B\",\n"
              "    \"position\": 10,\n    \"total\": 0\n  }\n]");
    EXPECT_EQ(find_watched("a", dir.path()), (WatchEntry{"a", "T a", "A", 60, 90}));

    // Writes five more than the limit, so the early entries, a and b among them, have to fall off
    // the end.
    for (std::size_t i = 0; i < kHistoryLimit + 5; ++i)
        ASSERT_TRUE(record_watch({"v" + std::to_string(i), "", "", 40, 99}, dir.path()));
    const auto history = parse_history(dir.read("history.json"));
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), kHistoryLimit);
    // The last index is kHistoryLimit + 4, so this literal id holds only while the limit is 200.
    EXPECT_EQ(history->front().id, "v204");
    EXPECT_FALSE(find_watched("a", dir.path()));  // the oldest fell off
}

TEST(HistoryFile, ADamagedEntryIsKeptAsideNeverEmptied) {
    test::TempDir dir;
    dir.write("history.json", R"([{"id":"a","title":"t","author":"x","position":"45","total":90}])");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(find_watched("a", dir.path()));  // a position must be a number
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Main] 1 damaged entry of history.json kept in history.json.damaged\n");
    ASSERT_TRUE(record_watch({"b", "", "", 5, 10}, dir.path()));
    // The new record must leave the entry set aside earlier just as it was, with its position
    // still a text.
    EXPECT_EQ(dir.read("history.json.damaged"),
              "[\n  {\"id\":\"a\",\"title\":\"t\",\"author\":\"x\",\"position\":\"45\",\"total\":90}\n]\n");
    EXPECT_EQ(find_watched("b", dir.path()), (WatchEntry{"b", "", "", 5, 10}));
}

// A history entry keeps the rest of its card when it is known; entries
// of files written before read as they did. Removing one keeps the others.
TEST(HistoryFile, CardsAreKeptAndOneVideoCanBeRemoved) {
    test::TempDir dir;
    dir.write("history.json", R"([{"id":"old","title":"T","author":"A","position":60,"total":240}])");
    // A full entry has the views, duration, thumbnail and channel id after the total, while the
    // old entry above stops at the total.
    const WatchEntry full{"new",
                          "T n",
                          "B",
                          240,
                          240,
                          "1,234 views",
                          "4:00",
                          "https://i.ytimg.com/vi/new/mq.jpg",
                          "UCsXVk37bltHxD1rDPwtNM8Q"};
    ASSERT_TRUE(record_watch(full, dir.path()));
    // The old entry compares equal to one with only five values, so its missing texts read as
    // empty and do not make it damaged.
    EXPECT_EQ(load_history(dir.path()), (std::vector<WatchEntry>{full, {"old", "T", "A", 60, 240}}));
    EXPECT_TRUE(contains(dir.read("history.json"), R"("total": 240,
    "views": "1,234 views",
    "duration": "4:00",)"));
    EXPECT_FALSE(contains(dir.read("history.json"), R"("total": 240,
    "views": "")"));  // unknown texts are not written

    ASSERT_TRUE(forget_watched("new", dir.path()));
    EXPECT_EQ(test::ids(load_history(dir.path())), std::vector<std::string>{"old"});
    // Forgetting an id that is not there succeeds and changes nothing.
    ASSERT_TRUE(forget_watched("absent", dir.path()));
    EXPECT_EQ(test::ids(load_history(dir.path())), std::vector<std::string>{"old"});
    // Put back at its place (the end when the list is shorter), once.
    ASSERT_TRUE(restore_watched(full, 0, dir.path()));
    // The video is already back at place 0, so asking for place 1 must neither add a second copy
    // nor move it.
    ASSERT_TRUE(restore_watched(full, 1, dir.path()));
    EXPECT_EQ(load_history(dir.path()), (std::vector<WatchEntry>{full, {"old", "T", "A", 60, 240}}));
    ASSERT_TRUE(forget_watched("new", dir.path()));
    // Place 5 lies past the end of a list of one, so the video goes last.
    ASSERT_TRUE(restore_watched(full, 5, dir.path()));
    EXPECT_EQ(test::ids(load_history(dir.path())), (std::vector<std::string>{"old", "new"}));
    ASSERT_TRUE(clear_history(dir.path()));
    EXPECT_TRUE(load_history(dir.path()).empty());

    dir.write("history.json", "{[");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(forget_watched("old", dir.path()));  // kept aside, nothing else written
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(dir.read("history.json.unreadable"), "{[");
    // The file was moved and not copied, and no empty history.json took its place, since there was
    // nothing to remove.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"history.json.unreadable"}));
}

// Searches are kept newest first, once each whatever their case, trimmed,
// at most 30; removing one takes exactly that text.
TEST(SearchHistoryFile, NewestFirstOnceEachWithoutCaseAndBounded) {
    struct Case {
        const char* name;
        std::vector<std::string> searched;
        std::vector<std::string> kept;
    };
    std::vector<std::string> many, newest30;
    // 31 searches, q0 to q30, go one past the bound of 30. The expected list runs from q30 down to
    // q1, so q0 is the one dropped.
    for (int i = 0; i < 31; ++i) many.push_back("q" + std::to_string(i));
    for (int i = 30; i >= 1; --i) newest30.push_back("q" + std::to_string(i));
    const Case cases[] = {
        {"newest first", {"a", "b", "c"}, {"c", "b", "a"}},
        {"a repeat moves up, the latest case kept", {"cats", "dogs", "CATS"}, {"CATS", "dogs"}},
        {"trimmed, blank ones not kept", {"  cats \t", "", " \u3000 "}, {"cats"}},
        {"Vietnamese capitals", {"Đà Lạt", "đà lạt", "ỨNG DỤNG", "ứng dụng"}, {"ứng dụng", "đà lạt"}},
        {"a dotless i is another letter", {"kıds", "KIDS"}, {"KIDS", "kıds"}},
        {"bounded", many, newest30},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        for (const auto& q : c.searched) EXPECT_TRUE(remember_search(q, dir.path()).saved) << c.name;
        EXPECT_EQ(load_search_history(dir.path()), c.kept) << c.name;
    }

    test::TempDir dir;
    (void)remember_search("cats", dir.path());
    (void)remember_search("dogs", dir.path());
    EXPECT_EQ(dir.read("search_history.json"),
              "[\n  {\n    \"query\": \"dogs\"\n  },\n  {\n    \"query\": \"cats\"\n  }\n]");
    // Adding ignores case but removing does not, so "Cats" leaves "cats" in the list and only the
    // exact text takes it out.
    EXPECT_EQ(forget_search("Cats", dir.path()).searches, (std::vector<std::string>{"dogs", "cats"}));
    EXPECT_EQ(forget_search("cats", dir.path()).searches, std::vector<std::string>{"dogs"});
    EXPECT_EQ(load_search_history(dir.path()), std::vector<std::string>{"dogs"});
    EXPECT_TRUE(clear_searches(dir.path()).searches.empty());
    EXPECT_TRUE(load_search_history(dir.path()).empty());
    // Clearing writes an empty list and keeps the file.
    EXPECT_TRUE(file_exists(dir.file("search_history.json")));
}

TEST(SearchHistoryFile, AnUnreadableFileIsKeptAsideAndAFailedSaveKeepsTheList) {
    test::TempDir dir;
    // This is valid JSON, but an object where a list is expected, so the file is treated as
    // unreadable as a whole.
    dir.write("search_history.json", R"({"query":7})");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(load_search_history(dir.path()).empty());
    const auto after = remember_search("cats", dir.path());
    // The load and the search after it give one notice between them, because the load has already
    // moved the file away.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Main] search_history.json could not be read; kept it as search_history.json.unreadable\n");
    EXPECT_TRUE(after.saved);
    EXPECT_EQ(dir.read("search_history.json.unreadable"), R"({"query":7})");
    EXPECT_EQ(load_search_history(dir.path()), std::vector<std::string>{"cats"});

    testing::internal::CaptureStdout();
    // The folder does not exist, so the write must fail. The result then holds the list as it was,
    // without the new search.
    const auto failed = remember_search("dogs", dir.file("no-such-folder"));
    (void)testing::internal::GetCapturedStdout();
    EXPECT_FALSE(failed.saved);
    EXPECT_TRUE(failed.searches.empty());  // the list as it was
}

// The download queue keeps each video once, at most 200, with the record
// files' rules.
TEST(DownloadQueueFile, OnceEachBoundedAndKeptAside) {
    test::TempDir dir;
    const VideoItem a{"a", "T", "A", "v", "1:00", "u"};
    auto added = queue_download(a, dir.path());
    EXPECT_TRUE(added.added);
    EXPECT_EQ(added.entries.size(), 1u);
    // A second try is not an error: added is false and the list keeps its one entry.
    EXPECT_FALSE(queue_download(a, dir.path()).added);  // already queued
    EXPECT_EQ(load_downloads(dir.path()).size(), 1u);

    // Fills the queue to its limit with distinct ids, so the next new video can be turned down
    // only for lack of room.
    std::vector<DownloadEntry> full(kMaxDownloads);
    for (std::size_t i = 0; i < full.size(); ++i) full[i].video.id = "v" + std::to_string(i);
    ASSERT_TRUE(save_downloads(full, dir.path()));
    const auto refused = queue_download({"b", "", "", "", "", ""}, dir.path());
    // full tells this refusal from that of a video already queued, where added is false too.
    EXPECT_TRUE(refused.full);
    EXPECT_EQ(load_downloads(dir.path()).size(), kMaxDownloads);

    dir.write("downloads.json", "{\"id\"");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(queue_download(a, dir.path()).added);
    (void)testing::internal::GetCapturedStdout();
    // A cut-off file is kept under another name before the new list is written, so the queue
    // starts again with just this video.
    EXPECT_EQ(dir.read("downloads.json.unreadable"), "{\"id\"");
    EXPECT_EQ(load_downloads(dir.path()).size(), 1u);
}

// Play next and Add to queue: where the video goes, each video once, at
// most kQueueLimit.
TEST(PlayQueue, TheOrderRules) {
    // Each row gives the queue before, the request, the reported outcome and the queue after. Next
    // means the head of the list. A video already queued is moved only when that brings it to the
    // head, so Last leaves it where it is.
    struct Case {
        std::vector<std::string> before;
        std::string id;
        QueuePlace place;
        QueuePlacing placing;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {{}, "a", QueuePlace::Next, QueuePlacing::Placed, {"a"}},
        {{}, "a", QueuePlace::Last, QueuePlacing::Placed, {"a"}},
        {{"a", "b"}, "c", QueuePlace::Next, QueuePlacing::Placed, {"c", "a", "b"}},
        {{"a", "b"}, "c", QueuePlace::Last, QueuePlacing::Placed, {"a", "b", "c"}},
        {{"a", "b", "c"}, "c", QueuePlace::Next, QueuePlacing::Placed, {"c", "a", "b"}},  // moved to the head
        {{"a", "b", "c"}, "a", QueuePlace::Next, QueuePlacing::AlreadyThere, {"a", "b", "c"}},
        {{"a", "b", "c"}, "a", QueuePlace::Last, QueuePlacing::AlreadyThere, {"a", "b", "c"}},  // not moved back
    };
    for (const auto& c : cases) {
        std::vector<VideoItem> queue;
        for (const auto& id : c.before) queue.push_back(video(id));
        EXPECT_EQ(place_in_queue(queue, video(c.id), c.place), c.placing) << c.id;
        EXPECT_EQ(ids(queue), c.after) << c.id;
    }
    std::vector<VideoItem> full;
    for (std::size_t i = 0; i < kQueueLimit; ++i) full.push_back(video("v" + std::to_string(i)));
    for (const QueuePlace place : {QueuePlace::Next, QueuePlace::Last}) {
        // The call changes the queue it is given, so each place gets its own copy of the full one.
        auto queue = full;
        EXPECT_EQ(place_in_queue(queue, video("new"), place), QueuePlacing::Full);
        EXPECT_EQ(queue, full);
    }
    auto queue = full;  // a queued one still moves to the head of a full queue
    // Moving v9 from index 9 to the head needs no extra room, so the limit must not refuse it.
    EXPECT_EQ(place_in_queue(queue, video("v9"), QueuePlace::Next), QueuePlacing::Placed);
    EXPECT_EQ(queue.front().id, "v9");
    EXPECT_EQ(queue.size(), kQueueLimit);
}

// queue.json under the record rules: kept across starts, a damaged entry
// set aside alone, an unreadable file kept aside whole, a failed save
// keeping the queue as it was.
TEST(PlayQueue, KeptInItsFileAndADamagedOneSetAside) {
    test::TempDir dir;
    EXPECT_TRUE(load_queue(dir.path()).videos.empty());
    EXPECT_TRUE(add_to_queue(video("a"), QueuePlace::Last, dir.path()).saved);
    const auto second = add_to_queue(video("b"), QueuePlace::Last, dir.path());
    EXPECT_TRUE(second.saved);
    EXPECT_EQ(ids(second.queue), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ids(load_queue(dir.path()).videos), (std::vector<std::string>{"a", "b"}));

    // The middle entry has a number as its title and lacks other fields. Its neighbours are whole,
    // which shows that only the bad one is taken out and the order of the rest stays.
    dir.write("queue.json",
              R"([{"id":"a","title":"T","author":"A","views":"v","duration":"1:00","thumbnail_url":"u"},)"
              R"({"id":"b","title":7},)"
              R"({"id":"c","title":"T","author":"A","views":"v","duration":"1:00","thumbnail_url":"u"}])");
    testing::internal::CaptureStdout();
    const QueueLoad load = load_queue(dir.path());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Main] 1 damaged entry of queue.json kept in queue.json.damaged\n");
    EXPECT_EQ(ids(load.videos), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(load.damaged, 1u);
    EXPECT_EQ(load.damaged_file, "queue.json.damaged");
    EXPECT_EQ(dir.read("queue.json.damaged"), "[\n  {\"id\":\"b\",\"title\":7}\n]\n");
    // Loading again gives the same two videos, so setting the entry aside did not cost the good
    // ones.
    EXPECT_EQ(ids(load_queue(dir.path()).videos), (std::vector<std::string>{"a", "c"}));

    dir.write("queue.json", "{\"id\"");
    testing::internal::CaptureStdout();
    const auto after = add_to_queue(video("d"), QueuePlace::Next, dir.path());
    (void)testing::internal::GetCapturedStdout();
    EXPECT_TRUE(after.saved);
    EXPECT_EQ(dir.read("queue.json.unreadable"), "{\"id\"");
    // Nothing could be read from the old file, so d is put into an empty queue and is alone in it.
    EXPECT_EQ(ids(load_queue(dir.path()).videos), std::vector<std::string>{"d"});

    testing::internal::CaptureStdout();
    const auto failed = add_to_queue(video("e"), QueuePlace::Last, dir.file("no-such-folder"));
    (void)testing::internal::GetCapturedStdout();
    // placing tells what the order rules decided and saved whether it reached the disk. When the
    // save fails the two differ, and the returned queue leaves the video out.
    EXPECT_EQ(failed.placing, QueuePlacing::Placed);
    EXPECT_FALSE(failed.saved);
    EXPECT_TRUE(failed.queue.empty());  // the queue as it was
}

// What the start says of a record file it found damaged.
TEST(RecordFile, WhatIsSaidOfAFileSetAside) {
    // The values are the count of damaged entries, the file they went to, whether the whole file
    // was set aside, whether it was readable, and the expected notice. The last row has a damaged
    // count as well, yet the notice about the file being left in place wins.
    const std::tuple<std::size_t, const char*, bool, bool, const char*> cases[] = {
        {0, "", false, true, ""},
        {2, "queue.json.damaged", false, true, "Damaged entries of queue.json set aside in queue.json.damaged"},
        {0, "", true, true, "queue.json could not be read; it was set aside"},
        {1, "", false, false, "queue.json is damaged and could not be set aside; it is left as it is"},
    };
    for (const auto& [damaged, file, aside, readable, said] : cases) {
        EXPECT_EQ(kept_aside_notice("queue.json", damaged, file, aside, readable), said);
    }
    test::TempDir dir;
    dir.write("queue.json", "not a list");
    testing::internal::CaptureStdout();
    const QueueLoad load = load_queue(dir.path());
    (void)testing::internal::GetCapturedStdout();
    // readable stays true although the text is not JSON, because the file was moved aside.
    // Together with set_aside it selects the notice that says so.
    EXPECT_TRUE(load.set_aside && load.readable);
}

TEST(HistoryFile, WhereAWatchedVideoStartsAgain) {
    // A row is position, total and the expected start. Playback resumes 5 seconds earlier, so 45
    // gives 40, but only when more than 30 seconds have been watched and more than 30 remain. At
    // 59 of 90 there are 31 left, which gives 54, while 60 of 90 gives 0. For 95 of 90 the
    // unsigned difference would wrap to a huge rest, so a position past the end has to be caught.
    const std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> cases[] = {
        {45, 90, 40},               // left at 0:45 of 1:30
        {30, 90, 0},                // not over 30 s in
        {31, 90, 26}, {60, 90, 0},  // exactly 30 s from the end
        {59, 90, 54}, {0, 90, 0},   // watched to the end
        {500, 0, 0},                // length unknown
        {95, 90, 0},                // past the known end
    };
    for (const auto& [position, total, want] : cases) {
        EXPECT_EQ(resume_point({"v", "", "", position, total}), want) << position << "/" << total;
    }
}

}  // namespace
}  // namespace mirabel

namespace mirabel {
namespace {

// The temporaries of cut writes go at start, only the program's own names.
TEST(RecordFiles, StaleTemporariesOfTheProgramsOwnFilesAreRemoved) {
    test::TempDir dir;
    // A temporary's name is a dot, the record's own name, another dot and six letters or digits.
    // Those with eight characters, a hyphen, an unknown record name or the wrong folder must stay.
    // A copy set aside may carry a number before the six, but 100 is past what is accepted, and
    // "damaged" alone is seven letters, so it is no such ending.
    for (const char* name :
         {".favorites.json.a1B2c3", ".settings.json.XXXXXX", ".history.json.000000", "cache/.home_feed.json.Zz9yY8",
          ".favorites.json.toolong1", ".other.json.abcdef", "favorites.json", "cache/.favorites.json.abcdef",
          ".favorites.json.ab-cde", ".subscriptions.json.Qw3rty", ".search_history.json.000aaa",
          "cache/.subscriptions_feed.json.zzzzzz", ".queue.json.Ab12Cd", ".playlists.json.xyz123",
          ".queue.json.damaged.abc123", ".downloads.json.damaged.3.abcdef", ".queue.json.damaged.100.abcdef",
          ".playlists.json.damaged"}) {
        dir.write(name, "x");
    }
    testing::internal::CaptureStdout();
    remove_stale_temporaries(dir.path());
    // Of the 18 names written, 11 fit the pattern, two of them in the cache folder. The seven
    // others appear in the listings below.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Main] Removed 11 temporary files of interrupted writes\n");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{".favorites.json.ab-cde", ".favorites.json.toolong1",
                                                    ".other.json.abcdef", ".playlists.json.damaged",
                                                    ".queue.json.damaged.100.abcdef", "cache", "favorites.json"}));
    // The favorites file does not belong in the cache folder, so its look-alike there is left
    // alone, although the same form of name is removed one level up.
    EXPECT_EQ(dir.list("cache"), (std::vector<std::string>{".favorites.json.abcdef"}));
}

}  // namespace
}  // namespace mirabel
