// Every record list the user keeps, damaged in every way a card or a hand
// edit damages one: the good entries are shown, the bad one is kept aside
// as it was, the start has something to say, and the next change loses
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/read_bounds.hpp"
#include "base/utf8.hpp"
#include "storage/files.hpp"
#include "storage/user_playlists.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

// What a test does with one record file: an entry's text (its identity at
// '@'), the name of the field that holds the identity, the ids shown with
// the start's notice, and a change that adds the entry "N".
struct Shown {
    std::vector<std::string> ids;
    std::string notice;
};
struct RecordKind {
    const char* file;
    const char* entry;
    const char* key;
    std::function<Shown(const std::string&)> load;
    std::function<bool(const std::string&)> add_n;
    std::size_t bound;  // how many entries it keeps (SIZE_MAX: none; the playlists: besides Watch later)
};

template <class T, class Id>
Shown shown(const char* file, const RecordList<T>& load, std::size_t bound, Id id) {
    Shown s{{}, kept_aside_notice(file, load, bound)};
    for (const auto& e : load.entries) s.ids.push_back(id(e));
    return s;
}

const VideoItem kN{"N", "T", "A", "v", "1:00", "u"};

std::vector<RecordKind> record_kinds() {
    const auto video_id = [](const VideoItem& v) { return v.id; };
    return {
        {kFavoritesFile,
         R"({"id": "@", "title": "T", "author": "A", "views": "v", "duration": "1:00", "thumbnail_url": "u"})", "id",
         [=](const std::string& d) { return shown(kFavoritesFile, load_favorites_list(d), SIZE_MAX, video_id); },
         [](const std::string& d) { return toggle_favorite(kN, d).saved.ok(); }, SIZE_MAX},
        {kHistoryFile, R"({"id": "@", "title": "T", "author": "A", "position": 60, "total": 240})", "id",
         [](const std::string& d) {
             return shown(kHistoryFile, load_history_list(d), kHistoryLimit, [](const WatchEntry& e) { return e.id; });
         },
         [](const std::string& d) {
             return record_watch({"N", "T", "A", 5, 10}, d).ok();
         },
         kHistoryLimit},
        {kSubscriptionsFile, R"({"id": "@", "name": "C"})", "id",
         [](const std::string& d) {
             return shown(kSubscriptionsFile, load_subscriptions_list(d), kMaxSubscriptions,
                          [](const Channel& c) { return c.id; });
         },
         [](const std::string& d) {
             return toggle_subscription({"N", "C"}, d).saved.ok();
         },
         kMaxSubscriptions},
        {kSearchHistoryFile, R"({"query": "@"})", "query",
         [](const std::string& d) {
             return shown(kSearchHistoryFile, load_search_history_list(d), kSearchHistoryLimit,
                          [](const std::string& q) { return q; });
         },
         [](const std::string& d) { return remember_search("N", d).saved.ok(); }, kSearchHistoryLimit},
        {kDownloadsFile,
         R"({"id": "@", "title": "T", "author": "A", "views": "v", "duration": "1:00", "thumbnail_url": "u", "state": "queued", "reason": "", "seconds": 0, "video_done": 0, "video_length": 0, "audio_done": 0, "audio_length": 0})",
         "id",
         [](const std::string& d) {
             const DownloadsLoad l = load_download_queue(d);
             Shown s{{}, kept_aside_notice(kDownloadsFile, l, kMaxDownloads)};
             for (const auto& e : l.entries) s.ids.push_back(e.video.id);
             return s;
         },
         [](const std::string& d) { return queue_download(kN, d).saved.ok(); }, kMaxDownloads},
        {kQueueFile,
         R"({"id": "@", "title": "T", "author": "A", "views": "v", "duration": "1:00", "thumbnail_url": "u"})", "id",
         [](const std::string& d) {
             const QueueLoad l = load_queue(d);
             return Shown{test::ids(l.videos), kept_aside_notice(kQueueFile, l, kQueueLimit)};
         },
         [](const std::string& d) { return add_to_queue(kN, QueuePlace::Last, d).saved.ok(); }, kQueueLimit},
        {kPlaylistsFile,
         R"({"name": "@", "videos": [{"id": "v", "title": "T", "author": "A", "views": "v", "duration": "1:00", "thumbnail_url": "u"}]})",
         "name",
         [](const std::string& d) {
             const PlaylistsLoad l = load_playlists(d);
             Shown s{{}, kept_aside_notice(kPlaylistsFile, l, kMaxPlaylists)};
             for (std::size_t i = 1; i < l.playlists.size(); ++i) s.ids.push_back(l.playlists[i].name);
             return s;
         },
         [](const std::string& d) {
             PlaylistsLoad l = load_playlists(d);
             return create_playlist(l.playlists, "N") == PlaylistChange::Done && save_playlists(l.playlists, d).ok();
         },
         kMaxPlaylists - 1},
    };
}

std::string entry_of(const RecordKind& kind, const std::string& id) {
    std::string e = kind.entry;
    e.replace(e.find('@'), 1, id);
    return e;
}

// A damage done to the entry "B" (its text given whole).
struct Damage {
    const char* what;
    std::function<std::string(const RecordKind&)> bad_entry;
};

std::vector<Damage> entry_damages() {
    const auto with_first = [](const RecordKind& k, const std::string& member) {
        std::string e = entry_of(k, "B");
        e.insert(1, member + ", ");
        return e;
    };
    return {
        {"wrong type",
         [](const RecordKind& k) {
             std::string e = k.entry;
             e.replace(e.find("\"@\""), 3, "5");
             return e;
         }},
        {"repeated key", [=](const RecordKind& k) { return with_first(k, "\"" + std::string(k.key) + "\": \"X\""); }},
        {"invalid UTF-8", [](const RecordKind& k) { return entry_of(k, "B\xC3("); }},
        {"NUL", [](const RecordKind& k) { return entry_of(k, std::string("B\0", 2)); }},
        {"deep nesting",
         [=](const RecordKind& k) { return with_first(k, "\"x\": " + std::string(200, '[') + std::string(200, ']')); }},
    };
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A bad entry between two good ones: the good ones shown, the bad one kept
// in NAME.damaged exactly as it was, said at start; the next change keeps
// both the good ones and the kept one.
TEST(RecordLists, ADamagedEntryIsKeptAsideWhateverIsWrongInsideIt) {
    for (const RecordKind& kind : record_kinds()) {
        for (const Damage& damage : entry_damages()) {
            SCOPED_TRACE(std::string(kind.file) + ", " + damage.what);
            test::TempDir dir;
            const std::string bad = damage.bad_entry(kind);
            dir.write(kind.file,
                      "[\n  " + entry_of(kind, "A") + ",\n  " + bad + ",\n  " + entry_of(kind, "C") + "\n]\n");
            testing::internal::CaptureStdout();
            const Shown first = kind.load(dir.path());
            const std::string damaged_name = std::string(kind.file) + ".damaged";
            EXPECT_TRUE(test::contains(testing::internal::GetCapturedStdout(),
                                       "1 damaged entry of " + std::string(kind.file) + " kept in " + damaged_name));
            EXPECT_EQ(first.ids, (std::vector<std::string>{"A", "C"}));
            EXPECT_EQ(first.notice, "Damaged entries of " + std::string(kind.file) + " set aside in " + damaged_name);
            EXPECT_EQ(dir.read(damaged_name), "[\n  " + bad + "\n]\n");

            ASSERT_TRUE(kind.add_n(dir.path()));
            const Shown after = kind.load(dir.path());
            EXPECT_EQ(sorted(after.ids), (std::vector<std::string>{"A", "C", "N"}));
            EXPECT_EQ(after.notice, "");
            EXPECT_EQ(dir.read(damaged_name), "[\n  " + bad + "\n]\n");
        }
    }
}

// A file cut short keeps its whole entries and the cut one aside; a file
// that is not a list, or is past its size bound, is set aside whole, and a
// change then starts a new list beside it.
TEST(RecordLists, ACutFileKeepsItsWholeEntriesAndOneNotAListIsSetAsideWhole) {
    for (const RecordKind& kind : record_kinds()) {
        SCOPED_TRACE(kind.file);
        const std::string name(kind.file);
        {
            test::TempDir dir;
            const std::string c = entry_of(kind, "C");
            std::string cut = c.substr(0, c.size() / 2);
            while (cut.back() == ' ') cut.pop_back();  // white space around an entry is not kept
            dir.write(kind.file, "[\n  " + entry_of(kind, "A") + ",\n  " + entry_of(kind, "B") + ",\n  " + cut);
            testing::internal::CaptureStdout();
            EXPECT_EQ(kind.load(dir.path()).ids, (std::vector<std::string>{"A", "B"}));
            (void)testing::internal::GetCapturedStdout();
            EXPECT_EQ(dir.read(name + ".damaged"), "[\n  " + cut + "\n]\n");
            ASSERT_TRUE(kind.add_n(dir.path()));
            EXPECT_EQ(sorted(kind.load(dir.path()).ids), (std::vector<std::string>{"A", "B", "N"}));
        }
        const std::string whole_list = "[" + entry_of(kind, "A") + "]";
        for (const std::string& text : {entry_of(kind, "A"), std::string("\xEF\xBB\xBF") + whole_list,
                                        whole_list + std::string(kRecordListBytes, ' ')}) {
            test::TempDir dir;
            dir.write(kind.file, text);
            testing::internal::CaptureStdout();
            const Shown first = kind.load(dir.path());
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      "[Main] " + name + " could not be read; kept it as " + name + ".unreadable\n");
            EXPECT_TRUE(first.ids.empty());
            EXPECT_EQ(first.notice, name + " could not be read; it was set aside");
            EXPECT_EQ(dir.read(name + ".unreadable"), text);
            ASSERT_TRUE(kind.add_n(dir.path()));
            EXPECT_EQ(kind.load(dir.path()).ids, std::vector<std::string>{"N"});
            EXPECT_EQ(dir.read(name + ".unreadable"), text);
        }
    }
}

// Past a list's bound: the first entries are shown, the rest kept in
// NAME.damaged (never dropped unsaid), and a change keeps them there.
TEST(RecordLists, EntriesPastTheBoundAreKeptAsideAndSaid) {
    for (const RecordKind& kind : record_kinds()) {
        if (kind.bound == SIZE_MAX) continue;
        SCOPED_TRACE(kind.file);
        const std::string name(kind.file);
        const std::string bound = std::to_string(name == kPlaylistsFile ? kMaxPlaylists : kind.bound);
        test::TempDir dir;
        std::string text = "[";
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < kind.bound + 2; ++i) {
            ids.push_back("e" + std::to_string(1000 + i));
            text += (i > 0 ? "," : "") + entry_of(kind, ids.back());
        }
        dir.write(kind.file, text + "]");
        testing::internal::CaptureStdout();
        const Shown first = kind.load(dir.path());
        EXPECT_TRUE(test::contains(testing::internal::GetCapturedStdout(),
                                   name + " holds 2 entries past its bound of " + bound));
        EXPECT_EQ(first.ids, std::vector<std::string>(ids.begin(), ids.end() - 2));
        EXPECT_EQ(first.notice,
                  "2 entries of " + name + " past its bound of " + bound + " set aside in " + name + ".damaged");
        const std::string kept = dir.read(name + ".damaged");
        EXPECT_TRUE(test::contains(kept, "\"" + ids[kind.bound] + "\"") &&
                    test::contains(kept, "\"" + ids[kind.bound + 1] + "\""))
            << kept;
        EXPECT_EQ(kind.load(dir.path()).ids, first.ids);  // saved without them
        EXPECT_EQ(dir.read(name + ".damaged"), kept);
    }
}

// A playlist of more videos than one keeps: the first ones stay in it, the
// rest are kept aside.
TEST(RecordLists, VideosPastAPlaylistsBoundAreKeptAside) {
    test::TempDir dir;
    std::vector<VideoItem> videos;
    for (std::size_t i = 0; i < kMaxPlaylistVideos + 3; ++i) {
        videos.push_back({"v" + std::to_string(i), "T", "A", "v", "1:00", "u"});
    }
    dir.write(kPlaylistsFile,
              R"([{"name": "Watch later", "videos": )" + serialize_videos(videos, JsonStyle::Compact) + "}]");
    testing::internal::CaptureStdout();
    const PlaylistsLoad load = load_playlists(dir.path());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Main] 3 damaged entries of playlists.json kept in playlists.json.damaged\n");
    ASSERT_EQ(load.playlists.size(), 1u);
    EXPECT_EQ(load.playlists[0].videos, std::vector<VideoItem>(videos.begin(), videos.begin() + kMaxPlaylistVideos));
    EXPECT_TRUE(test::contains(dir.read("playlists.json.damaged"), "\"v502\""));
}

// Members a later version wrote into an entry (and into a playlist's
// video) are written back by every change.
TEST(RecordLists, UnknownMembersAreKeptThroughARewrite) {
    const std::string later = R"({"a": [1, "é"], "b": null})";
    for (const RecordKind& kind : record_kinds()) {
        SCOPED_TRACE(kind.file);
        test::TempDir dir;
        std::string a = entry_of(kind, "A");
        a.insert(1, R"("later": )" + later + ", ");
        if (const auto video = a.find(R"({"id": "v")"); video != std::string::npos) a.insert(video + 1, R"("v2": 7, )");
        dir.write(kind.file, "[" + a + "]");
        ASSERT_TRUE(kind.add_n(dir.path()));
        const Json file = Json::parse(dir.read(kind.file));
        const auto kept = std::find_if(file.begin(), file.end(), [&](const Json& e) { return e[kind.key] == "A"; });
        ASSERT_NE(kept, file.end()) << file.dump();
        EXPECT_EQ((*kept)["later"], Json::parse(later));
        if (kept->contains("videos")) {
            EXPECT_EQ((*kept)["videos"][0]["v2"], 7);
        }
        EXPECT_EQ(kind.load(dir.path()).ids.size(), 2u);
    }
    // A video watched again keeps what its entry held.
    test::TempDir dir;
    dir.write(kHistoryFile, R"([{"id": "A", "title": "T", "author": "A", "position": 1, "total": 9, "later": 1}])");
    ASSERT_TRUE(record_watch({"A", "T", "A", 5, 9}, dir.path()));
    EXPECT_EQ(Json::parse(dir.read(kHistoryFile))[0]["later"], 1);
}

}  // namespace
}  // namespace mirabel
