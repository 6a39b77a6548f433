#include "storage/user_playlists.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

using test::ids;

VideoItem clip(const std::string& id) { return {id, "T " + id, "A", "1 view", "1:00", "u"}; }

std::vector<std::string> names(const std::vector<UserPlaylist>& playlists) {
    std::vector<std::string> out;
    for (const auto& p : playlists) out.push_back(p.name);
    return out;
}

// The rules that change the playlists, as a table: each step on the
// playlists the previous one left.
TEST(UserPlaylists, TheRules) {
    using C = PlaylistChange;
    std::vector<UserPlaylist> p = with_watch_later({});
    VideoItem card{"PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj", "Hits", "Redlist", "Playlist", "42 videos", "u"};
    card.kind = VideoItem::Kind::Playlist;
    const std::function<C()> steps[] = {
        [&] { return add_to_playlist(p, 0, clip("a")); },           // Watch later gets a
        [&] { return add_to_playlist(p, 0, clip("a")); },           // once
        [&] { return add_to_playlist(p, 0, card); },                // a playlist is not a video
        [&] { return create_playlist(p, "  Road trip "); },         // trimmed
        [&] { return create_playlist(p, "road TRIP"); },            // names compare without case
        [&] { return create_playlist(p, "   "); },                  // no name
        [&] { return create_playlist(p, std::string(101, 'x')); },  // too long
        [&] { return add_to_playlist(p, 1, clip("b")); },
        [&] { return add_to_playlist(p, 1, clip("c")); },
        [&] { return move_in_playlist(p, 1, 1, true); },   // c before b
        [&] { return move_in_playlist(p, 1, 0, true); },   // already first
        [&] { return remove_from_playlist(p, 1, 5); },     // no such video
        [&] { return save_playlist_link(p, card); },       // kept as a link
        [&] { return save_playlist_link(p, card); },       // once
        [&] { return add_to_playlist(p, 2, clip("d")); },  // a link holds no videos of its own
        [&] { return rename_playlist(p, 0, "Mine"); },     // Watch later keeps its name
        [&] { return rename_playlist(p, 2, "Watch Later"); },
        [&] { return rename_playlist(p, 2, "Pop"); },
        [&] { return delete_playlist(p, 0); },  // Watch later stays
        [&] { return delete_playlist(p, 9); },
    };
    const C want[] = {C::Done,  C::AlreadyThere, C::NotFound,  C::Done,  C::NameTaken, C::BadName, C::BadName,
                      C::Done,  C::Done,         C::Done,      C::Fixed, C::NotFound,  C::Done,    C::AlreadyThere,
                      C::Fixed, C::Fixed,        C::NameTaken, C::Done,  C::Fixed,     C::NotFound};
    static_assert(std::size(steps) == std::size(want));
    for (std::size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(steps[i](), want[i]) << "step " << i;
    EXPECT_EQ(names(p), (std::vector<std::string>{"Watch later", "Road trip", "Pop"}));
    EXPECT_EQ(ids(p[1].videos), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(p[2].playlist_id, card.id);
    EXPECT_EQ(p[2].owner, "Redlist");

    // The bounds: 50 playlists, 500 videos each.
    std::vector<UserPlaylist> many = with_watch_later({});
    for (int i = 1; i < 60; ++i) (void)create_playlist(many, "p" + std::to_string(i));
    EXPECT_EQ(many.size(), kMaxPlaylists);
    EXPECT_EQ(create_playlist(many, "one more"), C::TooMany);
    for (std::size_t i = 0; i < kMaxPlaylistVideos; ++i) (void)add_to_playlist(many, 0, clip("v" + std::to_string(i)));
    EXPECT_EQ(add_to_playlist(many, 0, clip("x")), C::Full);
    // Watch later comes first, made when missing; a second one joins it.
    const auto merged = with_watch_later({{"Mine", {clip("m")}, {}, {}}, {"watch LATER", {clip("w")}, {}, {}}});
    EXPECT_EQ(names(merged), (std::vector<std::string>{"Watch later", "Mine"}));
    EXPECT_EQ(ids(merged[0].videos), std::vector<std::string>{"w"});
}

// playlists.json under the record rules: kept as written, a damaged
// playlist or video set aside alone, an unreadable file kept aside whole.
TEST(UserPlaylists, KeptInTheirFileAndADamagedEntrySetAside) {
    test::TempDir dir;
    EXPECT_EQ(names(load_playlists(dir.path()).playlists), std::vector<std::string>{"Watch later"});
    std::vector<UserPlaylist> p = with_watch_later({});
    (void)add_to_playlist(p, 0, clip("a"));
    (void)create_playlist(p, "Mine");
    VideoItem card{"PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj", "Hits", "Redlist", "Playlist", "42 videos", "u"};
    card.kind = VideoItem::Kind::Playlist;
    (void)save_playlist_link(p, card);
    ASSERT_TRUE(save_playlists(p, dir.path()));
    EXPECT_EQ(load_playlists(dir.path()).playlists, p);

    dir.write("playlists.json",
              R"([{"name":"Watch later","videos":[{"id":"a","title":"T","author":"A","views":"v","duration":"1:00",)"
              R"("thumbnail_url":"u"},{"id":"b","title":7}]},{"name":5,"videos":[]},{"name":"Mine","videos":[]}])");
    testing::internal::CaptureStdout();
    const PlaylistsLoad load = load_playlists(dir.path());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Main] 2 damaged entries of playlists.json kept in playlists.json.damaged\n");
    EXPECT_EQ(names(load.playlists), (std::vector<std::string>{"Watch later", "Mine"}));
    EXPECT_EQ(ids(load.playlists[0].videos), std::vector<std::string>{"a"});
    EXPECT_EQ(dir.read("playlists.json.damaged"),
              "[\n  {\"id\":\"b\",\"title\":7},\n  {\"name\":5,\"videos\":[]}\n]\n");
    EXPECT_EQ(load_playlists(dir.path()).playlists, load.playlists);  // saved without them

    dir.write("playlists.json", "{\"name\"");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(save_playlists(p, dir.path()));
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(dir.read("playlists.json.unreadable"), "{\"name\"");
    EXPECT_EQ(load_playlists(dir.path()).playlists, p);
}

// A YouTube playlist's title saved as a link's name is cut between
// characters, so the name stays whole UTF-8 within its bound and the next
// start reads it; a name an earlier version cut inside a character is cut
// again on reading, not set aside.
TEST(UserPlaylists, ALinksNameIsCutBetweenCharacters) {
    const std::string titles[] = {
        [] {
            std::string t;
            for (int i = 0; i < 40; ++i) t += "歌";
            return t;
        }(),
        [] {
            std::string t;
            for (int i = 0; i < 12; ++i) t += "Nhạc Việt ";
            return t;
        }(),
        [] {
            std::string t = "a";
            for (int i = 0; i < 30; ++i) t += "\xF0\x9F\x8E\xB5";
            return t;
        }(),
    };
    for (const std::string& title : titles) {
        SCOPED_TRACE(title);
        test::TempDir dir;
        std::vector<UserPlaylist> p = with_watch_later({});
        VideoItem card{"PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj", title, "Owner", "Playlist", "42 videos", "u"};
        card.kind = VideoItem::Kind::Playlist;
        ASSERT_EQ(save_playlist_link(p, card), PlaylistChange::Done);
        const std::string& name = p.back().name;
        EXPECT_LE(name.size(), kMaxPlaylistName);
        EXPECT_GT(name.size(), kMaxPlaylistName - 4);
        EXPECT_TRUE(utf8_valid(name));
        EXPECT_TRUE(title.starts_with(name));
        ASSERT_TRUE(save_playlists(p, dir.path()));
        testing::internal::CaptureStdout();
        EXPECT_EQ(load_playlists(dir.path()).playlists, p);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    // 33 CJK characters and the replacement character an earlier version
    // wrote for the cut 34th (102 bytes): read as the 33.

    test::TempDir dir;
    const std::string old = titles[0].substr(0, 99) + "\xEF\xBF\xBD";
    dir.write(kPlaylistsFile, R"([{"name": "Watch later", "videos": []}, {"name": ")" + old +
                                  R"(", "playlist_id": "PLx", "owner": "O"}])");
    const PlaylistsLoad load = load_playlists(dir.path());
    EXPECT_EQ(load.damaged, 0u);
    ASSERT_EQ(load.playlists.size(), 2u);
    EXPECT_EQ(load.playlists[1].name, titles[0].substr(0, 99));
}

}  // namespace
}  // namespace mirabel
