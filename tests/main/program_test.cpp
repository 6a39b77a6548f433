// The real program binary, run headless in simulator mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "base/file_io.hpp"
#include "program_runner.hpp"
#include "storage/records.hpp"
#include "support/http_server.hpp"
#include "support/signing.hpp"
#include "support/tls_cases.hpp"
#include "test_util.hpp"
#include "youtube/service_profile.hpp"

extern "C" {
#include "stb_image.h"
}

namespace mirabel {
namespace {

using test::contains;
using test::ids;

// Each line appears in the output, in this order.
template <std::size_t N>
void expect_in_order(const std::string& out, const char* const (&lines)[N]) {
    std::size_t at = 0;
    for (const char* line : lines) {
        const auto found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << out;
        at = found;
    }
}

std::pair<int, int> image_size(const std::string& path) {
    int w = 0, h = 0, n = 0;
    if (!stbi_info(path.c_str(), &w, &h, &n)) return {0, 0};
    return {w, h};
}

TEST(Program, ScreenshotModeWritesTheLastPathAndTheDefaultSettings) {
    test::TempDir dir;
    test::StandIns stand_ins;
    auto r = test::run_program({dir.path(), {}, "", stand_ins.path()},
                               {"--screenshot", "first.png", "--screenshot", "shot.png"});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->exit_status, 0) << r->out;
    EXPECT_TRUE(contains(r->out, "[Native] Active region loaded from settings: VI\n"));
    EXPECT_TRUE(contains(r->out,
                         "[Framebuffer] Notice: Could not open /dev/fb0 (Forced simulator mode). "
                         "Initializing Desktop Simulator mode.\n"));
    EXPECT_TRUE(contains(r->out, "[Native] Rendering screenshot to: shot.png\n"));
    EXPECT_TRUE(contains(r->out, "[Native] Screenshot saved successfully: shot.png\n"));
    EXPECT_FALSE(contains(r->out, "session ended gracefully"));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"cache", "settings.json", "shot.png"}));
    EXPECT_EQ(dir.read("settings.json"), "{\n  \"region\": \"VI\"\n}");
    EXPECT_EQ(image_size(dir.file("shot.png")), std::make_pair(1280, 720));
    // No cached feed: the Latest search failed, so the built-in list is shown
    // (not cached: the next start asks again), and its first six thumbnails
    // were asked for.
    EXPECT_TRUE(
        contains(r->out, "[YouTube] Using fallback videos for 'video moi nhat viet nam hom nay' (region: VI)\n"));
    EXPECT_EQ(dir.read("cache/home_feed.json"), "<missing>");
    const std::string curl_log = stand_ins.log("curl");
    EXPECT_TRUE(contains(curl_log, "-X POST -H Content-Type: application/json -d {\"context\""));
    for (const char* id : {"HCnqXlych_o", "cERZvVTGn5I", "Lj1pxeTHpA0", "F1fHemFCi3I", "ypBMMSAtTRY", "vvEUIOGpx-g"}) {
        EXPECT_TRUE(contains(curl_log, std::string("/vi/") + id + "/mqdefault.jpg")) << id;
    }
}

TEST(Program, CachedFeedIsShownAndRefreshedInTheBackground) {
    test::TempDir dir;
    test::StandIns stand_ins;
    dir.write("settings.json", R"({"region":"US"})");
    dir.write("cache/home_feed.json",
              R"([["abcdefghijk","Cached","A","1 view","01:00","https://t/vi/abcdefghijk/mq.jpg"]])");
    auto r = test::run_program({dir.path(), {}, "", stand_ins.path()}, {"--screenshot", "shot.png"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0);
    // The refresh thread's search failed offline: the cached feed stays for the next start.
    EXPECT_TRUE(contains(r->out, "[YouTube] Home feed refresh failed; keeping the cached feed\n"));
    EXPECT_EQ(dir.read("cache/home_feed.json"),
              R"([["abcdefghijk","Cached","A","1 view","01:00","https://t/vi/abcdefghijk/mq.jpg"]])");
    EXPECT_TRUE(contains(stand_ins.log("curl"), "https://t/vi/abcdefghijk/mq.jpg"));
}

TEST(Program, BrickProfileAndAKeptRegion) {
    test::TempDir dir;
    dir.write("settings.json", R"({"region":"JP","extra":1})");
    test::StandIns stand_ins;
    auto r =
        test::run_program({dir.path(), {"TRIMUI_DEVICE=BRICK"}, "", stand_ins.path()}, {"--screenshot", "shot.jpg"});
    ASSERT_TRUE(r);
    EXPECT_TRUE(contains(r->out, "[Native] Active region loaded from settings: JP\n"));
    EXPECT_EQ(dir.read("settings.json"), R"({"region":"JP","extra":1})");  // a usable file is left alone
    EXPECT_EQ(image_size(dir.file("shot.jpg")), std::make_pair(1024, 768));
}

// A damaged font where the search order looks on the card: the program
// starts and draws its text with the compiled-in font, the very same
// pixels as with no font file there. The card's folder is a tmpfs in a
// mount namespace of the run's own.
TEST(Program, ADamagedFontOnTheCardFallsBackToTheCompiledInOne) {
    test::TempDir dir;
    std::string font = *read_file(MIRABEL_SOURCE_DIR "/assets/regular.ttf", SIZE_MAX);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) font[at + k] = static_cast<char>(v >> (24 - 8 * k));
    };
    const auto be16 = [&](std::size_t at) {
        return static_cast<std::size_t>((static_cast<std::uint8_t>(font[at]) << 8) |
                                        static_cast<std::uint8_t>(font[at + 1]));
    };
    const auto be32 = [&](std::size_t at) { return (be16(at) << 16) | be16(at + 2); };
    // The character map's subtables moved far past the end of the file (the
    // table directory itself stays sound).
    for (std::size_t i = 0; i < be16(4); ++i) {
        if (font.compare(12 + i * 16, 4, "cmap") != 0) continue;
        const std::size_t cmap = be32(12 + i * 16 + 8);
        for (std::size_t k = 0; k < be16(cmap + 2); ++k) put32(cmap + 4 + 8 * k + 4, 0x00FFFFFF);
    }
    dir.write("damaged.ttf", font);
    test::StandIns stand_ins;
    const auto shot = [&](const std::string& name, const std::string& font_file) {
        test::ProgramRun run{dir.path(), {}, "", stand_ins.path()};
        run.wrapper = {"unshare",
                       "--mount",
                       "--propagation",
                       "private",
                       "sh",
                       "-c",
                       "mount -t tmpfs tmpfs /mnt && mkdir -p /mnt/SDCARD/Apps/mirabel/assets && "
                       "{ [ -z \"$1\" ] || cp \"$1\" /mnt/SDCARD/Apps/mirabel/assets/regular.ttf; } && shift && "
                       "exec \"$@\"",
                       "sh",
                       font_file};
        return test::run_program(run, {"--screenshot", name});
    };
    auto probe = run_capture({"unshare", "--mount", "--propagation", "private", "true"});
    if (!probe || probe->exit_status != 0) MIRABEL_CANNOT_RUN("no mount namespaces here");
    for (int attempt = 0; attempt < 2; ++attempt) {  // the title bar's clock may turn between the runs
        auto damaged = shot("damaged.png", dir.file("damaged.ttf"));
        auto none = shot("none.png", "");
        ASSERT_TRUE(damaged && none);
        ASSERT_EQ(damaged->exit_status, 0) << damaged->out << damaged->err;
        ASSERT_EQ(none->exit_status, 0) << none->out << none->err;
        EXPECT_TRUE(contains(damaged->out,
                             "[Font] Not using /mnt/SDCARD/Apps/mirabel/assets/regular.ttf: damaged character map. "
                             "Using the built-in font (Liberation Sans Bold)\n"))
            << damaged->out;
        EXPECT_TRUE(contains(none->out, "[Font] Using the built-in font (Liberation Sans Bold)\n")) << none->out;
        if (dir.read("damaged.png") == dir.read("none.png")) break;
        EXPECT_EQ(attempt, 0) << "the screens differ";
    }
    EXPECT_EQ(image_size(dir.file("damaged.png")), std::make_pair(1280, 720));
}

// Subscriptions exported elsewhere and dropped into the app folder are
// merged at start and the file is renamed.
TEST(Program, AnExportedSubscriptionListIsImportedAtStart) {
    test::TempDir dir;
    test::StandIns stand_ins;
    dir.write("subscriptions.csv",
              "Channel Id,Channel Url,Channel Title\nUCsXVk37bltHxD1rDPwtNM8Q,u,Kurzgesagt\nbad,u,X\n");
    auto r = test::run_program({dir.path(), {}, "", stand_ins.path()}, {"--screenshot", "shot.png"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0) << r->out;
    EXPECT_TRUE(contains(r->out,
                         "[Main] Imported 1 channels from subscriptions.csv (1 rows without a channel, 0 past "
                         "the limit)\n"));
    EXPECT_EQ(dir.read("subscriptions.json"),
              "[\n  {\n    \"id\": \"UCsXVk37bltHxD1rDPwtNM8Q\",\n    \"name\": \"Kurzgesagt\"\n  }\n]");
    EXPECT_TRUE(file_exists(dir.file("subscriptions.csv.imported")));
}

// The start reads every record list once: a damaged entry of each is kept
// aside (beside what was kept before) and logged, and the rest stays.
TEST(Program, TheStartKeepsAsideWhatIsDamagedInEveryRecordList) {
    test::TempDir dir;
    test::StandIns stand_ins;
    const std::string video =
        R"({"id": "good0000001", "title": "T", "author": "A", "views": "v", "duration": "1:00", "thumbnail_url": ""})";
    const std::pair<const char*, std::string> files[] = {
        {"favorites.json", "[" + video + R"(, {"id": "bad", "views": 5}])"},
        {"history.json",
         R"([{"id": "good0000001", "title": "T", "author": "A", "position": 1, "total": 9}, {"id": "bad", "id": "x"}])"},
        {"subscriptions.json", R"([{"id": "UCsXVk37bltHxD1rDPwtNM8Q", "name": "K"}, {"id": "bad", "name": "\u0000)"
                               "\xff"
                               R"("}])"},
        {"search_history.json", R"([{"query": "cats"}, {"query": 7, "id": "bad"}])"},
        {"queue.json", "[" + video + ", {\"id\": \"bad\"}]"},
        {"playlists.json", R"([{"name": "Watch later", "videos": [)" + video + R"(]}, {"name": 5, "id": "bad"}])"},
    };
    for (const auto& [file, text] : files) dir.write(file, text);
    dir.write("playlists.json.damaged", "an earlier one");
    auto r = test::run_program({dir.path(), {}, "", stand_ins.path()}, {"--screenshot", "shot.png"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0) << r->out;
    for (const auto& [file, text] : files) {
        const std::string name(file);
        const std::string kept = name + (name == "playlists.json" ? ".damaged.1" : ".damaged");
        EXPECT_TRUE(contains(r->out, "1 damaged entry of " + name + " kept in " + kept + "\n")) << r->out;
        EXPECT_TRUE(contains(dir.read(kept), "\"bad\"")) << name;
        EXPECT_FALSE(contains(dir.read(name), "\"bad\"")) << name;
        EXPECT_TRUE(contains(dir.read(name), name == "subscriptions.json"    ? "UCsXVk37bltHxD1rDPwtNM8Q"
                                             : name == "search_history.json" ? "cats"
                                                                             : "good0000001"))
            << name;
    }
    EXPECT_EQ(dir.read("playlists.json.damaged"), "an earlier one");
}

TEST(Program, FailedScreenshotIsReported) {
    test::TempDir dir;
    test::StandIns stand_ins;
    auto r = test::run_program({dir.path(), {}, "", stand_ins.path()}, {"--screenshot", "shot.bmp"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0);
    EXPECT_TRUE(contains(r->out, "[Native] Failed to save screenshot: "));
}

TEST(Program, PlayerDisplayTestImages) {
    test::TempDir dir;
    test::StandIns stand_ins;
    for (const char* option : {"--test-player-osd", "--test-player-paused"}) {
        auto r = test::run_program({dir.path(), {}, "", stand_ins.path()}, {option, std::string(option) + ".png"});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->exit_status, 0);
        EXPECT_EQ(image_size(dir.file(std::string(option) + ".png")), std::make_pair(1280, 720)) << option;
    }
    EXPECT_EQ(stand_ins.log("curl"), "<missing>");  // no feed, no thumbnail: curl never ran
}

// The interactive run ends on Menu through the shutdown sequence. A
// recording killall stands in for the real one, so nothing on this machine
// is signalled.
TEST(Program, MenuEndsTheSessionThroughTheShutdownSequence) {
    test::TempDir dir;
    test::StandIns stand_ins;
    auto r = test::run_program({dir.path(), {}, "m\n", stand_ins.path()}, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0) << r->out;
    const std::string tail = "=== Native MIRABEL session ended gracefully ===\n";
    ASSERT_GE(r->out.size(), tail.size());
    EXPECT_EQ(r->out.substr(r->out.size() - tail.size()), tail);
    // Nothing is signalled by name but the firmware's own processes: the
    // launcher is continued.
    EXPECT_EQ(stand_ins.log("killall"), "-CONT keymon\n-CONT MainUI\n");
}

}  // namespace
}  // namespace mirabel

namespace mirabel {
namespace {

// A shell snippet that waits (at most `seconds`) until `condition` holds.
std::string wait_until(const std::string& condition, int seconds) {
    return "n=0; until " + condition + " || [ $n -ge " + std::to_string(seconds * 20) +
           " ]; do sleep 0.05; n=$((n+1)); done; ";
}

// A shell snippet that waits (at most 30 s) until the run's log (run.log in
// its folder) says that `n` requests the user waited for were answered:
// keys pressed before are dropped, and a B would cancel the request.
std::string answered(int n) {
    return wait_until("[ $(grep -c 'Request answered' run.log) -ge " + std::to_string(n) + " ]", 30);
}

// A user's run, offline, typed on the terminal: search for "q" on the
// keyboard, next category, favourite, settings, United States, Menu.
TEST(Program, InteractiveRunAsAUserWouldDriveIt) {
    test::TempDir dir;
    test::StandIns stand_ins;
    test::ProgramRun run{dir.path(), {}, "", stand_ins.path()};
    run.output_file = dir.file("run.log");
    run.typing = "printf 'xsssjsssddj'; " + answered(1) +  // search "q"
                 "printf 'e'; " + answered(2) +            // Music
                 "printf 'yosj'; " + answered(3) +         // favourite the first video; settings, United States
                 "printf 'm\\n'; sleep 1";
    auto r = test::run_program(run, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0) << r->out;
    const std::string& out = r->out;
    const char* lines[] = {
        "[YouTube] Fetching query via InnerTube (MWEB, region: VI): q\n",
        "[YouTube] Using fallback videos for 'q' (region: VI)\n",
        "[YouTube] Fetching query via InnerTube (MWEB, region: VI): nhac tre vpop moi nhat official mv\n",
        "[YouTube] Fetching query via InnerTube (MWEB, region: US): official music video hits top tracks\n",
        "[Native] Menu button pressed. Exiting cleanly to MainUI.\n",
    };
    expect_in_order(out, lines);
    const std::string tail = "=== Native MIRABEL session ended gracefully ===\n";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(dir.read("settings.json"), "{\n  \"region\": \"US\"\n}");
    EXPECT_EQ(dir.read("favorites.json").rfind("[\n  {\n    \"id\": \"kJQP7kiw5Fk\",", 0), 0u);
    // The built-in picks shown offline are never kept as the home feed.
    EXPECT_EQ(dir.read("cache/home_feed.json"), "<missing>");
}

// A full card (a tmpfs with a size limit, filled) and a read-only one (a
// read-only bind mount), each in a mount namespace of the run's own: the
// favourite that cannot be saved is logged with its reason, the old file
// stays whole, and the program runs on and exits normally.
TEST(Program, AFullOrReadOnlyCardKeepsTheOldFilesAndSaysSo) {
    const auto unshare = run_quiet({"unshare", "--mount", "true"});
    if (::geteuid() != 0 || !unshare || *unshare != 0) {
        MIRABEL_CANNOT_RUN("needs root and mount namespaces");
    }
    const std::string old_favorites = serialize_videos(
        {VideoItem{"oldfavorit1", "Old", "Channel", "1 view", "01:00", "https://t/vi/oldfavorit1/mq.jpg"}},
        JsonStyle::Indented);
    const std::pair<const char*, const char*> cases[] = {
        {"full", "No space left on device"},
        {"readonly", "Read-only file system"},
    };
    for (const auto& [mode, reason] : cases) {
        test::TempDir card, work, out;
        test::StandIns stand_ins;
        card.write("settings.json", "{\"region\":\"US\"}");
        card.write("favorites.json", old_favorites);
        const std::string script =
            "mode=$1 card=$2 work=$3 out=$4; shift 4\n"
            "if [ \"$mode\" = full ]; then\n"
            "  mount -t tmpfs -o size=512k tmpfs \"$work\" || exit 90\n"
            "  cp -a \"$card/.\" \"$work/\"\n"
            "  dd if=/dev/zero of=\"$work/filler\" bs=4k 2>/dev/null\n"
            "else\n"
            "  cp -a \"$card/.\" \"$work/\"\n"
            "  mount --bind \"$work\" \"$work\" && mount -o remount,ro,bind \"$work\" || exit 90\n"
            "fi\n"
            "\"$@\"; status=$?\n"
            "cp \"$work/favorites.json\" \"$out/favorites.json\"; ls -a \"$work\" > \"$out/files\"\n"
            "exit $status\n";
        test::ProgramRun run{work.path(),
                             {},
                             "y"
                             "m\n",
                             stand_ins.path()};
        run.wrapper = {"unshare", "--mount", "--propagation", "private",   "sh",      "-c", script,
                       "sh",      mode,      card.path(),     work.path(), out.path()};
        auto r = test::run_program(run, {});
        ASSERT_TRUE(r) << mode;
        if (r->exit_status == 90) MIRABEL_CANNOT_RUN("cannot mount here");
        EXPECT_EQ(r->exit_status, 0) << mode << "\n" << r->out;
        EXPECT_TRUE(contains(r->out, "[Main] Could not save favorites.json: ")) << mode << "\n" << r->out;
        EXPECT_TRUE(contains(r->out, reason)) << mode << "\n" << r->out;
        EXPECT_TRUE(contains(r->out, "=== Native MIRABEL session ended gracefully ===\n")) << mode;
        EXPECT_EQ(out.read("favorites.json"), old_favorites) << mode;
        EXPECT_FALSE(contains(out.read("files"), ".favorites.json.")) << mode;  // no temporary file left
    }
}

// A curl on PATH that sends the service's requests to the tests' server
// (the real curl does the work) and logs each command line.
class ServiceCurl {
public:
    explicit ServiceCurl(const std::string& base) {
        dir_.write("curl",
                   "#!/bin/sh\n"
                   "echo \"$*\" >> \"$(dirname \"$0\")/curl.log\"\n"
                   "for a; do shift; case \"$a\" in\n"
                   "  https://www.youtube.com*) a=\"" +
                       base +
                       "${a#https://www.youtube.com}\";;\n"
                       "  https://suggestqueries-clients6.youtube.com*) a=\"" +
                       base +
                       "${a#https://suggestqueries-clients6.youtube.com}\";;\n"
                       "  https://i.ytimg.com*) a=\"" +
                       base +
                       "/thumbnail\";;\n"
                       "  https://media.test*) a=\"" +
                       base +
                       "${a#https://media.test}\";;\n"
                       // The update server is not these tests' (its service
                       // profile is asked at start): unreachable, as offline.
                       "  https://apps.mirabel.app*) exit 7;;\n"
                       "esac; set -- \"$@\" \"$a\"; done\n"
                       "exec /usr/bin/curl \"$@\"\n");
        ::chmod(dir_.file("curl").c_str(), 0755);
        // Nothing on the machine is signalled; each call is kept.
        dir_.write("killall", "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/killall.log\"\nexit 0\n");
        ::chmod(dir_.file("killall").c_str(), 0755);
    }
    const std::string& path() const { return dir_.path(); }

private:
    test::TempDir dir_;
};

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// From the first list (a search answer): Start, Open channel; paging past
// the channel's first 30 uploads fetches the next page through the
// continuation; B comes back to the search result; then subscribe, go to
// the Subscriptions tab (fetching the feed) and leave. A second start,
// with the server gone, shows the tab's uploads from the cache.
TEST(Program, ChannelAndSubscriptionsAgainstTheService) {
    const std::string fixtures = test::fixtures_dir();
    if (fixtures.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const std::string rec = fixtures + "/innertube/";
    test::TempDir dir;
    auto server = std::make_unique<test::LocalHttpServer>(Json{
        {"/youtubei/v1/search", {{"file", rec + "search_web_cirque_du_soleil.json"}}},
        {"/youtubei/v1/browse",
         Json::array({Json{{"file", rec + "browse_channel_videos_UCTwECeGqMZee77BjdoYtI2Q.json"}},
                      Json{{"file", rec + "browse_channel_videos_continuation.json"}}})},
        {"/feeds/videos.xml", {{"file", rec + "feed_user_kurzgesagt.xml"}}},
        {"/thumbnail", {{"status", 404}}},
    });
    ASSERT_TRUE(server->ok());
    ServiceCurl curl(server->base());
    // Start, A: the first card's channel; R2 six times: five pages, then the
    // continuation's; B: back. Start, Down, A: subscribe. L1 four times
    // (past Downloads, Playlists and History): the Subscriptions tab. Menu:
    // leave.
    test::ProgramRun run{dir.path(), {}, "", curl.path()};
    // Menu once the tab's refresh has written its cache (or after 30 s).
    run.output_file = dir.file("run.log");
    run.typing = "printf 'pj'; " + answered(1) + "printf '......'; " + answered(2) +
                 "printf 'bpsjqqqq'; n=0; until [ -s cache/subscriptions_feed.json ] || [ $n -ge 600 ]; do "
                 "sleep 0.05; n=$((n+1)); done; printf 'm\\n'; sleep 1";
    auto r = test::run_program(run, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0) << r->out;
    const char* lines[] = {
        "[YouTube] Fetching the uploads of channel UCPiWIjwDZQo3UobMqvi4ggg...\n",
        "[YouTube] Fetching more uploads of channel UCPiWIjwDZQo3UobMqvi4ggg...\n",
        "[YouTube] Subscriptions refreshed: 15 videos from 1 of 1 channels\n",
        "[Native] Menu button pressed. Exiting cleanly to MainUI.\n",
    };
    expect_in_order(r->out, lines);
    EXPECT_FALSE(contains(r->out, "B button pressed in Grid"));  // B went back, not out
    const std::string log = *read_file(curl.path() + "/curl.log", SIZE_MAX);
    EXPECT_EQ(count_of(log, "/youtubei/v1/browse"), 2u);
    EXPECT_TRUE(contains(log, R"("browseId":"UCPiWIjwDZQo3UobMqvi4ggg")"));
    EXPECT_TRUE(contains(log, R"("continuation":"4qmFsgLZCRIY)"));
    EXPECT_EQ(dir.read("subscriptions.json"),
              "[\n  {\n    \"id\": \"UCPiWIjwDZQo3UobMqvi4ggg\",\n    \"name\": \"Cirque du Soleil\"\n  }\n]");
    const auto cached = parse_videos(dir.read("cache/subscriptions_feed.json"));
    ASSERT_TRUE(cached);
    ASSERT_EQ(cached->size(), 15u);
    EXPECT_EQ(cached->front().id, "zg40FHOAqC0");

    // Offline: the tab shows the cached uploads (their thumbnails are asked for).
    server.reset();
    test::ProgramRun offline{dir.path(), {}, "", curl.path()};
    // Menu once the tab's first thumbnail has been asked for (or after 30 s).
    offline.typing = "printf 'qqqq'; n=0; until tail -c +" + std::to_string(log.size() + 1) + " '" + curl.path() +
                     "/curl.log' | grep -qs /vi/zg40FHOAqC0/ || [ $n -ge 600 ]; do sleep 0.05; n=$((n+1)); done; "
                     "printf 'm\\n'; sleep 1";
    auto again = test::run_program(offline, {});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->exit_status, 0) << again->out;
    const std::string log2 = *read_file(curl.path() + "/curl.log", SIZE_MAX);
    EXPECT_TRUE(contains(log2.substr(log.size()), "/vi/zg40FHOAqC0/mqdefault.jpg")) << log2.substr(log.size());
}

// The text as one shell word.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A shell snippet that waits (at most 30 s) until `file` holds `text`.
std::string wait_for_text(const std::string& file, const std::string& text) {
    return "n=0; until grep -qsF -- " + shell_quoted(text) + " " + shell_quoted(file) +
           " || [ $n -ge 600 ]; do sleep 0.05; n=$((n+1)); done; ";
}

// "hel" typed on the search dialog's keyboard: once it rests its
// suggestions are asked; typing on ("hell") before the slow answer comes
// drops that answer, and the new text's suggestions show. Down from the
// keyboard's last row reaches them, A searches one, and after a restart
// the dialog's empty field offers it again among the recent searches.
TEST(Program, SuggestionsAndRecentSearchesAgainstTheService) {
    const std::string fixtures = test::fixtures_dir();
    if (fixtures.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const std::string rec = fixtures + "/innertube/";
    test::TempDir dir;
    test::TempDir out;
    test::LocalHttpServer server(Json{
        // By the text asked: a slow machine may rest on "h" or "he" too.
        {"/complete/search?client=youtube&ds=yt&gl=VN&hl=vi&q=hel&xhr=t",
         {{"file", rec + "suggest_hello.json"}, {"delay", 3}}},
        {"/complete/search", {{"file", rec + "suggest_hello.json"}}},
        {"/youtubei/v1/search", {{"file", rec + "search_web_cirque_du_soleil.json"}}},
        {"/thumbnail", {{"status", 404}}},
    });
    ASSERT_TRUE(server.ok());
    ServiceCurl curl(server.base());
    const std::string curl_log = curl.path() + "/curl.log";

    // X opens the dialog on the topics; Down twice to the keys' first row.
    // H (row 2, column 5), E (row 1, column 2), L (row 2, column 8): "hel".
    // Once its suggestions are asked for, A types another l. Once "hell"'s
    // suggestions show: Down three times (the last key row, then the
    // suggestions under [SEARCH]), Left to the second, A: "hello kitty".
    test::ProgramRun run{dir.path(), {}, "", curl.path()};
    run.output_file = out.file("program.out");
    run.typing = "printf 'xssssdddddjwaaajsddddddj'; " + wait_for_text(curl_log, "&q=hel&") + "printf 'j'; " +
                 wait_for_text(run.output_file, "suggestions for 'hell'") + "printf 'sssaj'; " +
                 wait_for_text(run.output_file, "Request answered") + "printf 'm\\n'; sleep 1";
    auto r = test::run_program(run, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0) << r->out;
    EXPECT_TRUE(contains(r->out, "[Search] 6 suggestions for 'hell'\n")) << r->out;
    EXPECT_FALSE(contains(r->out, "suggestions for 'hel'\n")) << r->out;  // the stale answer
    const std::string log = *read_file(curl_log, SIZE_MAX);
    EXPECT_EQ(count_of(log, "&q=hel&"), 1u) << log;
    EXPECT_EQ(count_of(log, "&q=hell&"), 1u) << log;
    EXPECT_TRUE(contains(
        log,
        "https://suggestqueries-clients6.youtube.com/complete/search?client=youtube&ds=yt&gl=VN&hl=vi&q=hell&xhr=t"))
        << log;
    EXPECT_EQ(dir.read("search_history.json"), "[\n  {\n    \"query\": \"hello kitty\"\n  }\n]");

    // Restart: X opens the dialog with an empty text, so the recent
    // searches show; Down seven times reaches them, A searches again.
    test::ProgramRun again{dir.path(), {}, "", curl.path()};
    const std::size_t searched = count_of(log, R"("query":"hello kitty")");
    again.output_file = out.file("again.out");
    again.typing =
        "printf 'xsssssssj'; " + wait_for_text(again.output_file, "Request answered") + "printf 'm\\n'; sleep 1";
    auto r2 = test::run_program(again, {});
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->exit_status, 0) << r2->out;
    EXPECT_EQ(count_of(*read_file(curl_log, SIZE_MAX), R"("query":"hello kitty")"), searched + 1) << r2->out;
    EXPECT_EQ(dir.read("search_history.json"), "[\n  {\n    \"query\": \"hello kitty\"\n  }\n]");
}

// A second channel subscribed to from a card: its feed is asked at once
// (the kept list is fresh, so no other feed is) and its uploads join the
// Subscriptions tab, whose cards ask for their thumbnails. Unsubscribed from
// Manage subscriptions (the tab's card menu), its uploads leave the tab and
// the kept list.
TEST(Program, SubscribingAndUnsubscribingTakeEffectAtOnce) {
    const std::string fixtures = test::fixtures_dir();
    if (fixtures.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const std::string rec = fixtures + "/innertube/";
    test::TempDir dir, feeds;
    // The second channel's feed: the recorded one under Cirque du Soleil's id.
    std::string feed = *read_file(rec + "feed_user_kurzgesagt.xml", SIZE_MAX);
    for (auto at = feed.find("UCsXVk37bltHxD1rDPwtNM8Q"); at != std::string::npos;
         at = feed.find("UCsXVk37bltHxD1rDPwtNM8Q", at)) {
        feed.replace(at, 24, "UCPiWIjwDZQo3UobMqvi4ggg");
    }
    feeds.write("cirque.xml", feed);
    dir.write("subscriptions.json", R"([{"id": "UCsXVk37bltHxD1rDPwtNM8Q", "name": "Kurzgesagt"}])");
    dir.write("cache/subscriptions_feed.json", "[]");  // refreshed a moment ago
    test::LocalHttpServer server(Json{
        {"/youtubei/v1/search", {{"file", rec + "search_web_cirque_du_soleil.json"}}},
        {"/feeds/videos.xml?channel_id=UCPiWIjwDZQo3UobMqvi4ggg", {{"file", feeds.file("cirque.xml")}}},
        {"/feeds/videos.xml", {{"status", 404}}},
        {"/thumbnail", {{"status", 404}}},
    });
    ASSERT_TRUE(server.ok());
    ServiceCurl curl(server.base());
    const std::string log = curl.path() + "/curl.log";
    test::ProgramRun run{dir.path(), {}, "", curl.path()};
    // Start, Down, A: subscribe to the first card's channel. L1 four times:
    // the tab. Start, Down nine times, A: Manage subscriptions; Down, Y:
    // unsubscribe from the second. B: the list closes. Menu.
    run.typing = "printf 'psj'; " + wait_until("grep -qs UCPiWIjwDZQo3UobMqvi4ggg cache/subscriptions_feed.json", 60) +
                 "printf 'qqqq'; " + wait_until("grep -qs zg40FHOAqC0 '" + log + "'", 60) + "printf 'psssssssssj'; " +
                 "sleep 0.5; printf 'sy'; " +
                 wait_until("! grep -qs UCPiWIjwDZQo3UobMqvi4ggg cache/subscriptions_feed.json", 30) +
                 "printf 'b'; sleep 0.5; printf 'm\\n'; sleep 1";
    auto r = test::run_program(run, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0) << r->out;
    EXPECT_TRUE(contains(r->out, "[YouTube] Subscriptions refreshed: 15 videos from 1 of 1 channels\n")) << r->out;
    const std::string asked = *read_file(log, SIZE_MAX);
    EXPECT_EQ(count_of(asked, "feeds/videos.xml?channel_id=UCPiWIjwDZQo3UobMqvi4ggg"), 1u);
    EXPECT_EQ(count_of(asked, "channel_id=UCsXVk37bltHxD1rDPwtNM8Q"), 0u);
    EXPECT_TRUE(contains(asked, "zg40FHOAqC0"));  // the tab showed its uploads
    EXPECT_EQ(dir.read("subscriptions.json"),
              "[\n  {\n    \"id\": \"UCsXVk37bltHxD1rDPwtNM8Q\",\n    \"name\": \"Kurzgesagt\"\n  }\n]");
    const auto kept = parse_videos(dir.read("cache/subscriptions_feed.json"));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->empty());
}

// The queue of three videos on the card is worked through by the program:
// killed (SIGKILL) in the middle of the second, it goes on at the next
// start from that video's last whole piece (the server is asked nothing
// before it again) and the third follows; then, with no curl on PATH, the
// Downloads tab plays all three from the card to their ends.
// Videos to download from the tests' server: a picture stream of noise
// (some 20 MB: two whole pieces and part of a third), a sound stream, six
// seconds each, and a thumbnail; a player answer for each id, its media on
// a host of their own that the curl stand-in sends to the server, served
// slowly enough for a test to act in the middle of a video.
struct DownloadMedia {
    explicit DownloadMedia(std::vector<std::string> video_ids) : ids(std::move(video_ids)) {
        ok = made({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=s=480x270:r=25:d=6,noise=alls=100:allf=t+u",
                   "-c:v", "mpeg4", "-q:v", "2", "-f", "mp4", dir.file("video.mp4")}) &&
             made({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=6", "-c:a", "aac", "-f", "mp4",
                   dir.file("audio.m4a")}) &&
             made({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=320x180", "-frames:v", "1",
                   dir.file("thumb.jpg")});
        if (ok) video_size = dir.read("video.mp4").size();
    }
    static bool made(const std::vector<std::string>& argv) {
        auto r = run_capture(argv);
        return r && r->exit_status == 0;
    }
    Json routes() const {
        const std::string base = "https://media.test";
        Json by_body = Json::object();
        Json r = Json::object();
        for (const auto& id : ids) {
            by_body[id] = {
                {"body", Json{{"playabilityStatus", {{"status", "OK"}}},
                              {"streamingData",
                               {{"adaptiveFormats",
                                 Json::array({{{"itag", 134},
                                               {"url", base + "/m/" + id + "/video"},
                                               {"mimeType", "video/mp4"},
                                               {"contentLength", std::to_string(video_size)}},
                                              {{"itag", 140},
                                               {"url", base + "/m/" + id + "/audio"},
                                               {"mimeType", "audio/mp4"},
                                               {"contentLength", std::to_string(dir.read("audio.m4a").size())},
                                               {"audioTrack", {{"audioIsDefault", true}}}}})}}}}
                             .dump()}};
            r["/m/" + id + "/video"] = {{"file", dir.file("video.mp4")}, {"ranges", true}, {"rate", 8 * 1024 * 1024}};
            r["/m/" + id + "/audio"] = {{"file", dir.file("audio.m4a")}, {"ranges", true}};
        }
        r["/youtubei/v1/player"] = {{"by_body", by_body}};
        r["/thumbnail"] = {{"file", dir.file("thumb.jpg")}, {"content_type", "image/jpeg"}};
        return r;
    }
    // downloads.json with every video queued.
    std::string queue_file() const {
        std::vector<DownloadEntry> queue;
        for (const auto& id : ids) {
            DownloadEntry e;
            e.video = {id, "Download " + id, "A", "1 view", "0:06", "https://i.ytimg.com/vi/" + id + "/mqdefault.jpg"};
            queue.push_back(e);
        }
        return serialize_downloads(queue);
    }
    test::TempDir dir;
    std::vector<std::string> ids;
    std::size_t video_size = 0;
    bool ok = false;
};

TEST(Program, DownloadsSurviveAKillAndPlayWithoutCurl) {
    if (const auto ns = run_quiet({"unshare", "--pid", "--fork", "--mount-proc", "true"}); !ns || *ns != 0) {
        MIRABEL_CANNOT_RUN("no PID namespaces here");
    }
    DownloadMedia media({"dlvideo0001", "dlvideo0002", "dlvideo0003"});
    ASSERT_TRUE(media.ok);
    ASSERT_GT(media.video_size, 12u * 1024 * 1024);
    const auto& ids = media.ids;
    const auto routes = [&] { return media.routes(); };
    const auto made = DownloadMedia::made;
    test::TempDir dir;
    dir.write("downloads.json", media.queue_file());
    const std::string part = "downloads/" + ids[1] + ".video.part";
    const std::string bin = MIRABEL_TEST_BIN;
    const std::string emulator = MIRABEL_TEST_EMULATOR;
    const std::string kill_program =
        "pkill -9 -f " + shell_quoted("^" + (emulator.empty() ? "" : emulator + " ") + bin + "$") + "; ";
    const std::vector<std::string> pid_namespace = {"unshare", "--pid", "--fork", "--mount-proc"};

    // First start: killed once the second video's picture is past its
    // first whole piece and that piece is on record (its sync runs while
    // the next piece arrives).
    std::vector<DownloadEntry> at_kill;
    {
        test::LocalHttpServer server(routes());
        ASSERT_TRUE(server.ok());
        ServiceCurl curl(server.base());
        test::ProgramRun run{dir.path(), {}, "", curl.path(), pid_namespace};
        run.typing = wait_until("{ [ $(stat -c %s " + part +
                                    " 2>/dev/null || echo 0) -ge 11534336 ] && "
                                    "grep -Eqs '\"video_done\": ?[1-9]' downloads.json; }",
                                120) +
                     kill_program + "sleep 1";
        auto r = test::run_program(run, {});
        ASSERT_TRUE(r);
        EXPECT_NE(r->exit_status, 0) << r->out;  // killed
        at_kill = *parse_downloads(dir.read("downloads.json"));
        ASSERT_EQ(at_kill.size(), 3u);
        EXPECT_EQ(at_kill[0].state, DownloadEntry::State::Done) << r->out;
        EXPECT_EQ(at_kill[1].state, DownloadEntry::State::Downloading) << r->out;
        EXPECT_EQ(at_kill[2].state, DownloadEntry::State::Queued) << r->out;
    }
    const std::uint64_t resumed_at = at_kill[1].video_done;
    EXPECT_GT(resumed_at, 0u);
    EXPECT_EQ(resumed_at % (10 * 1024 * 1024), 0u);  // a whole piece

    // Second start: the second video goes on from its last whole piece, the
    // third follows.
    {
        test::LocalHttpServer server(routes());
        ASSERT_TRUE(server.ok());
        ServiceCurl curl(server.base());
        test::ProgramRun run{dir.path(), {}, "", curl.path(), pid_namespace};
        run.typing =
            // The thumbnail is kept once the queue says the video is done.
            wait_until("[ -s downloads/" + ids[2] + ".mkv ] && [ -s downloads/" + ids[2] +
                           ".jpg ] && ! grep -qs '\"queued\\|\"downloading' downloads.json",
                       120) +
            "printf 'm\\n'; sleep 1";
        auto r = test::run_program(run, {});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->exit_status, 0) << r->out;
        std::vector<std::string> asked;  // the second video's picture ranges
        for (const auto& request : server.requests()) {
            if (request["path"] == "/m/" + ids[1] + "/video") asked.push_back(request["headers"].value("Range", ""));
            EXPECT_NE(request["path"], "/m/" + ids[0] + "/video");  // the first is done
        }
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front().rfind("bytes=" + std::to_string(resumed_at) + "-", 0), 0u) << asked.front();
        const auto finished = parse_downloads(dir.read("downloads.json"));
        ASSERT_TRUE(finished);
        for (const auto& e : *finished) {
            EXPECT_EQ(e.state, DownloadEntry::State::Done) << e.video.id << ": " << e.reason << "\n" << r->out;
        }
    }
    // Each file holds what a direct join of the streams holds.
    ASSERT_TRUE(made({"ffmpeg", "-v", "error", "-i", media.dir.file("video.mp4"), "-i", media.dir.file("audio.m4a"),
                      "-map", "0:v:0", "-map", "1:a:0", "-c", "copy", "-f", "matroska", media.dir.file("direct.mkv")}));
    const auto streams_of = [](const std::string& file) {
        auto r = run_capture({"ffprobe", "-v", "error", "-show_entries",
                              "stream=codec_name,width,height:format=duration", "-of", "csv=p=0", file});
        return r ? r->out : std::string("(ffprobe failed)");
    };
    for (const auto& id : ids) {
        EXPECT_EQ(streams_of(dir.file("downloads/" + id + ".mkv")), streams_of(media.dir.file("direct.mkv"))) << id;
    }
    // Beside each file its thumbnail, kept out of the pruned cache.
    EXPECT_EQ(dir.list("downloads"), (std::vector<std::string>{ids[0] + ".jpg", ids[0] + ".mkv", ids[1] + ".jpg",
                                                               ids[1] + ".mkv", ids[2] + ".jpg", ids[2] + ".mkv"}));
    EXPECT_EQ(dir.read("downloads/" + ids[1] + ".jpg"), media.dir.read("thumb.jpg"));

    // Third start, no curl anywhere on PATH: the Downloads tab plays the
    // three videos from the card, one after the other, to their ends.
    test::TempDir bin_dir;
    std::vector<std::string> tools = {"sh", "sleep", "grep", "cat", "tee", "killall", "ffmpeg", "ffprobe", "ffplay"};
    if (!emulator.empty()) tools.push_back(emulator);  // the cross builds' program runs through it
    for (const auto& tool : tools) {
        auto where = run_capture({"sh", "-c", "command -v " + shell_quoted(tool)});
        if (!where || where->exit_status != 0) continue;
        std::string path = where->out;
        while (!path.empty() && path.back() == '\n') path.pop_back();
        const std::string name = tool.substr(tool.rfind('/') + 1);
        ASSERT_EQ(::symlink(path.c_str(), bin_dir.file(name).c_str()), 0) << tool;
    }
    test::ProgramRun offline{dir.path(),
                             {"PATH=" + bin_dir.path(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
                             "",
                             "",
                             pid_namespace};
    offline.output_file = dir.file("offline.log");
    // Menu until it is taken (keys typed while a video plays are dropped).
    offline.typing = "printf 'qj'; " + wait_until("[ $(grep -c 'Video finished naturally' offline.log) -ge 3 ]", 120) +
                     "n=0; " +
                     "until grep -qs 'Menu button pressed' offline.log || [ $n -ge 60 ]; do printf 'm'; sleep 0.5; "
                     "n=$((n+1)); done";
    auto r = test::run_program(offline, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0) << r->out;
    EXPECT_EQ(count_of(r->out, "[Player] Playing the downloaded file of "), 3u) << r->out;
    EXPECT_EQ(count_of(r->out, "[Player] Video finished naturally at "), 3u) << r->out;
    EXPECT_FALSE(contains(r->out, "Resolving YouTube stream")) << r->out;
}

// A card with 300 MB and a little more free: the download pauses before
// the piece that would take the margin, keeps its whole pieces, and says
// why; on a card with room the next start goes on from them. The card is a
// tmpfs in a mount namespace of the run's own.
// A download's curl never outlives the program: not after Menu, nor after
// a kill (SIGKILL, so nothing of the program runs then), when it would go
// on writing into the part file the next start appends to.
TEST(Program, NoDownloadChildOutlivesAQuitOrAKill) {
    if (const auto ns = run_quiet({"unshare", "--pid", "--fork", "--mount-proc", "true"}); !ns || *ns != 0) {
        MIRABEL_CANNOT_RUN("no PID namespaces here");
    }
    DownloadMedia media({"dlvideo0001"});
    ASSERT_TRUE(media.ok);
    Json routes = media.routes();
    routes["/m/dlvideo0001/video"]["rate"] = 1024 * 1024;  // some 20 s
    const std::string bin = MIRABEL_TEST_BIN;
    const std::string emulator = MIRABEL_TEST_EMULATOR;
    // The program, not its warden (a copy of it made later).
    const std::string program = shell_quoted("^" + (emulator.empty() ? "" : emulator + " ") + bin + "$");
    const std::string part = "downloads/dlvideo0001.video.part";
    for (const bool killed : {false, true}) {
        test::TempDir dir;
        dir.write("downloads.json", media.queue_file());
        test::LocalHttpServer server(routes);
        ASSERT_TRUE(server.ok());
        ServiceCurl curl(server.base());
        test::ProgramRun run{dir.path(), {}, "", curl.path(), {"unshare", "--pid", "--fork", "--mount-proc"}};
        run.typing = wait_until("[ $(stat -c %s " + part + " 2>/dev/null || echo 0) -ge 1048576 ]", 60) +
                     (killed ? "pkill -9 -o -f " + program + "; " : std::string("printf 'm\\n'; ")) +
                     wait_until("! pgrep -f " + program + " >/dev/null", 30) +
                     wait_until("! pgrep -x curl >/dev/null", 10) + "pgrep -a -x curl > left.txt; sleep 0.5";
        auto r = test::run_program(run, {});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->exit_status == 0, !killed) << r->out;
        EXPECT_EQ(dir.read("left.txt"), "") << (killed ? "killed" : "quit") << "\n" << r->out;
        const auto left = parse_downloads(dir.read("downloads.json"));
        ASSERT_TRUE(left && left->size() == 1u);
        EXPECT_NE(left->front().state, DownloadEntry::State::Done);
    }
}

// An update.zip that does not fit on the card is not refused for what it
// is: it stays update.zip for the next start, nothing of it is left, and the
// start says why.
TEST(Program, AnUpdateThatDoesNotFitStaysForTheNextStart) {
    const auto unshare = run_quiet({"unshare", "--mount", "true"});
    if (::geteuid() != 0 || !unshare || *unshare != 0) MIRABEL_CANNOT_RUN("needs root and mount namespaces");
    test::TempDir card, work, out;
    const Json entries = Json::array({{{"name", "mirabel/bin/mirabel"}, {"text", test::version_program()}},
                                      {{"name", "mirabel/assets/data.bin"}, {"random", 150000}},
                                      {{"name", "mirabel/assets/big.bin"}, {"zeros", 8 * 1024 * 1024}}});
    const auto made = run_quiet(
        {"python3", MIRABEL_SOURCE_DIR "/tests/support/make_archive.py", card.file("update.zip"), entries.dump()});
    ASSERT_TRUE(made && *made == 0);
    const std::string package = card.read("update.zip");
    const test::SigningKey key;
    card.write("keys/owner.pub", key.public_hex());
    card.write("update.zip.sig", key.sign_base64(package));
    const std::string script =
        "card=$1 work=$2 out=$3; shift 3\n"
        "mount -t tmpfs -o size=2m tmpfs \"$work\" || exit 90\n"
        "cp -a \"$card/.\" \"$work/\"\n"
        "\"$@\"; status=$?\n"
        "cp -a \"$work/.\" \"$out/\"\n"
        "exit $status\n";
    test::ProgramRun run{work.path(), {}, "", ""};
    run.wrapper = {"unshare", "--mount", "--propagation", "private",   "sh",      "-c",
                   script,    "sh",      card.path(),     work.path(), out.path()};
    run.typing = "printf 'm\\n'; sleep 1";
    auto r = test::run_program(run, {});
    ASSERT_TRUE(r);
    if (r->exit_status == 90) MIRABEL_CANNOT_RUN("cannot mount here");
    EXPECT_EQ(r->exit_status, 0) << r->out;
    EXPECT_TRUE(contains(r->out, "; it stays and is tried at the next start\n")) << r->out;
    EXPECT_EQ(out.read("update.zip"), package);
    EXPECT_TRUE(file_exists(out.file("update.zip.sig")));
    EXPECT_FALSE(file_exists(out.file("update.zip.rejected")));
    EXPECT_FALSE(file_exists(out.file("versions/1")));
}

TEST(Program, AFullCardPausesTheDownloadAndTheNextStartGoesOn) {
    const auto unshare = run_quiet({"unshare", "--mount", "true"});
    if (::geteuid() != 0 || !unshare || *unshare != 0) MIRABEL_CANNOT_RUN("needs root and mount namespaces");
    DownloadMedia media({"dlvideo0001"});
    ASSERT_TRUE(media.ok);
    test::TempDir card, work, out;
    card.write("downloads.json", media.queue_file());
    test::LocalHttpServer server(media.routes());
    ASSERT_TRUE(server.ok());
    ServiceCurl curl(server.base());
    // Room for one piece of 10 MiB above the margin, not for two.
    const std::string size = std::to_string(300ull * 1000 * 1000 + 15ull * 1024 * 1024);
    const std::string script =
        "card=$1 work=$2 out=$3 size=$4; shift 4\n"
        "mount -t tmpfs -o size=$size tmpfs \"$work\" || exit 90\n"
        "cp -a \"$card/.\" \"$work/\"\n"
        "\"$@\"; status=$?\n"
        "cp -a \"$work/.\" \"$out/\"\n"
        "exit $status\n";
    test::ProgramRun run{work.path(), {}, "", curl.path()};
    run.wrapper = {"unshare", "--mount", "--propagation", "private",   "sh",       "-c",
                   script,    "sh",      card.path(),     work.path(), out.path(), size};
    run.typing = wait_until("grep -qs '\"paused\"' downloads.json", 120) + "printf 'm\\n'; sleep 1";
    auto r = test::run_program(run, {});
    ASSERT_TRUE(r);
    if (r->exit_status == 90) MIRABEL_CANNOT_RUN("cannot mount here");
    EXPECT_EQ(r->exit_status, 0) << r->out;
    EXPECT_TRUE(contains(r->out, "[Download] dlvideo0001: paused (card full)\n")) << r->out;
    const auto paused = parse_downloads(out.read("downloads.json"));
    ASSERT_TRUE(paused && paused->size() == 1u);
    EXPECT_EQ(paused->front().video_done, 10u * 1024 * 1024);
    EXPECT_EQ(out.read("downloads/dlvideo0001.video.part"), media.dir.read("video.mp4").substr(0, 10 * 1024 * 1024));

    // Space freed (a folder on the roomy disk): the next start goes on.
    test::ProgramRun again{out.path(), {}, "", curl.path()};
    again.typing = wait_until("[ -s downloads/dlvideo0001.mkv ] && grep -qs '\"done\"' downloads.json", 120) +
                   "printf 'm\\n'; sleep 1";
    const std::size_t asked_before = server.requests().size();
    auto r2 = test::run_program(again, {});
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->exit_status, 0) << r2->out;
    const auto done = parse_downloads(out.read("downloads.json"));
    ASSERT_TRUE(done && done->size() == 1u);
    EXPECT_EQ(done->front().state, DownloadEntry::State::Done) << done->front().reason << "\n" << r2->out;
    const auto requests = server.requests();
    for (std::size_t i = asked_before; i < requests.size(); ++i) {
        if (requests[i]["path"] != "/m/dlvideo0001/video") continue;
        EXPECT_EQ(requests[i]["headers"].value("Range", "").rfind("bytes=10485760-", 0), 0u) << requests[i].dump();
        break;
    }
}

// The recorded refusal of a video ("This video is not available"): A shows
// why and the grid stays on that card, with one player request in all;
// with no answer at all the same. After a video that played to its end,
// three refused ones in a row are skipped and the list stops on the grid.
TEST(Program, AVideoThatCannotPlaySaysWhyAndNothingRunsAway) {
    const std::string fixtures = test::fixtures_dir();
    if (fixtures.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    if (const auto ns = run_quiet({"unshare", "--pid", "--fork", "--mount-proc", "true"}); !ns || *ns != 0) {
        MIRABEL_CANNOT_RUN("no PID namespaces here");
    }
    const std::string refused = fixtures + "/innertube/player_unplayable_not_available_visionos.json";
    test::TempDir media;
    ASSERT_TRUE(DownloadMedia::made({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=160x90:r=10:d=2", "-f",
                                     "lavfi", "-i", "sine=duration=2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
                                     "-f", "mp4", media.file("short.mp4")}));
    const Json played = {
        {"playabilityStatus", {{"status", "OK"}}},
        {"streamingData",
         {{"formats", Json::array({{{"itag", 18},
                                    {"url", "https://media.test/short"},
                                    {"audioChannels", 2},
                                    {"contentLength", std::to_string(media.read("short.mp4").size())}}})}}}};
    const auto run_with = [&](const Json& player_route, const std::string& typing) {
        test::LocalHttpServer server(Json{{"/youtubei/v1/player", player_route},
                                          {"/short", {{"file", media.file("short.mp4")}, {"ranges", true}}},
                                          {"/thumbnail", {{"status", 404}}}});
        EXPECT_TRUE(server.ok());
        ServiceCurl curl(server.base());
        test::TempDir dir;
        EXPECT_EQ(::mkdir(dir.file("cache").c_str(), 0755), 0);
        std::vector<VideoItem> cards;
        for (const char* id : {"kplay000001", "krefused001", "krefused002", "krefused003", "krefused004"}) {
            cards.push_back(VideoItem{id, std::string("Card ") + id, "A", "1 view", "0:02", ""});
        }
        dir.write("cache/home_feed.json", serialize_videos(cards, JsonStyle::Compact));
        test::ProgramRun run{dir.path(),
                             {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
                             "",
                             curl.path(),
                             {"unshare", "--pid", "--fork", "--mount-proc"}};
        run.output_file = dir.file("run.log");
        run.typing = typing +
                     "n=0; until grep -qs 'Menu button pressed' run.log || [ $n -ge 60 ]; do printf 'm'; sleep 0.5; "
                     "n=$((n+1)); done";
        auto r = test::run_program(run, {});
        EXPECT_TRUE(r && r->exit_status == 0) << (r ? r->out : r.error().message);
        return std::make_pair(r ? r->out : std::string(),
                              count_of(*read_file(curl.path() + "/curl.log", SIZE_MAX), "/youtubei/v1/player"));
    };

    // "Not available" is a refusal of the client: every client of the
    // profile is asked once, none more.
    const std::size_t clients = builtin_service_profile().clients.size();
    // The second card, chosen: its reason until a button (Up), then the
    // grid resting on that card for longer than a prefetch waits; one
    // request of each client in all.
    const auto [chosen, chosen_requests] =
        run_with(Json{{"file", refused}}, "printf 'dj'; " +
                                              wait_until("grep -qs 'Failed to resolve playable stream' run.log", 60) +
                                              "sleep 0.5; printf 'w'; sleep 2; ");
    EXPECT_TRUE(contains(chosen, "[Player] Playability status: \"UNPLAYABLE\"\n")) << chosen;
    EXPECT_TRUE(contains(chosen, "[Player] Not playable: This video is not available\n")) << chosen;
    EXPECT_EQ(count_of(chosen, "[Player] Resolving YouTube stream for "), 1u) << chosen;
    EXPECT_TRUE(contains(chosen, "(krefused001)")) << chosen;
    EXPECT_EQ(chosen_requests, clients);

    // No answer at all: the same, one request.
    const auto [offline, offline_requests] =
        run_with(Json{{"status", 503}, {"body", ""}},
                 "printf 'dj'; " + wait_until("grep -qs 'Failed to resolve playable stream' run.log", 60));
    EXPECT_EQ(count_of(offline, "[Player] Resolving YouTube stream for "), 1u) << offline;
    EXPECT_EQ(offline_requests, 1u);

    // From the first card, played to its end: three refused cards in a row
    // are skipped, each with its reason, and the list stops there.
    const auto [loop, loop_requests] =
        run_with(Json{{"by_body", {{"kplay000001", {{"body", played.dump()}}}, {"videoId", {{"file", refused}}}}}},
                 "printf 'j'; " + wait_until("[ $(grep -c 'Skipping' run.log) -ge 3 ]", 60));
    EXPECT_TRUE(contains(loop, "[Player] Video finished naturally at ")) << loop;
    EXPECT_EQ(count_of(loop, "[Main] Skipping 'Card krefused00"), 3u) << loop;
    EXPECT_TRUE(contains(loop, ": This video is not available\n")) << loop;
    EXPECT_FALSE(contains(loop, "krefused004")) << loop;
    EXPECT_EQ(loop_requests, 1 + 3 * clients);
}

// A fresh card folder with `settings` and one card in its home feed: the
// program plays that card to its end, then leaves with Menu.
// `env` is added to the program's environment; the wait for the end ends
// early once the log says `or_said`.
Result<CapturedOutput> play_to_the_end(test::TempDir& dir, const VideoItem& card, const std::string& settings,
                                       const std::string& path_prefix, const std::vector<std::string>& env = {},
                                       const std::string& or_said = "Video finished naturally") {
    if (::mkdir(dir.file("cache").c_str(), 0755) != 0) return Error{"cannot make cache/"};
    dir.write("settings.json", settings);
    dir.write("cache/home_feed.json", serialize_videos({card}, JsonStyle::Compact));
    std::vector<std::string> environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    environment.insert(environment.end(), env.begin(), env.end());
    test::ProgramRun run{dir.path(), environment, "", path_prefix, {"unshare", "--pid", "--fork", "--mount-proc"}};
    run.output_file = dir.file("run.log");
    run.typing = "printf 'j'; " + wait_until("grep -qsE 'Video finished naturally|" + or_said + "' run.log", 60) +
                 "n=0; until grep -qs 'Menu button pressed' run.log || [ $n -ge 60 ]; do printf 'm'; sleep 0.5; "
                 "n=$((n+1)); done";
    return test::run_program(run, {});
}

// The whole program over TLS, the service and its media answered by the
// tests' server with each certificate of the table (the program's CA
// bundle is the tests' authority): only the right one plays; each wrong one
// is refused before anything is sent, and the screen says why.
TEST(Program, OverTlsOnlyTheRightCertificatePlaysAndEachWrongOneIsSaid) {
    if (const auto ns = run_quiet({"unshare", "--pid", "--fork", "--mount-proc", "true"}); !ns || *ns != 0) {
        MIRABEL_CANNOT_RUN("no PID namespaces here");
    }
    const test::TestCertificates certs;
    ASSERT_TRUE(certs.ok());
    test::TempDir media;
    ASSERT_TRUE(DownloadMedia::made({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=red:s=160x90:r=10:d=2",
                                     "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "mpeg4", "-c:a", "aac",
                                     "-shortest", "-f", "mp4", media.file("red.mp4")}));
    const Json answer = {
        {"playabilityStatus", {{"status", "OK"}}},
        {"streamingData",
         {{"formats", Json::array({{{"itag", 18},
                                    {"url", "https://media.test/red"},
                                    {"audioChannels", 2},
                                    {"contentLength", std::to_string(media.read("red.mp4").size())}}})}}}};
    for (const auto& c : test::tls_cases()) {
        test::LocalHttpServer server(Json{{"/youtubei/v1/player", {{"body", answer.dump()}}},
                                          {"/red", {{"file", media.file("red.mp4")}, {"ranges", true}}},
                                          {"/thumbnail", {{"status", 404}}}},
                                     certs.pair(c.cert));
        ASSERT_TRUE(server.ok()) << c.cert;
        ServiceCurl curl(server.base());
        test::TempDir dir;
        auto r =
            play_to_the_end(dir, VideoItem{"ktls0000001", "Over TLS", "A", "1 view", "0:02", ""}, R"({"region":"US"})",
                            curl.path(), {"CURL_CA_BUNDLE=" + certs.authority(), "MIRABEL_SERVICE_HOSTS=media.test"},
                            "Could not reach YouTube securely");
        ASSERT_TRUE(r) << c.cert << ": " << r.error().message;
        const std::string& out = r->out;
        EXPECT_EQ(contains(out, "[Player] Video finished naturally at "), !c.reason) << c.cert << "\n" << out;
        if (c.reason) {
            EXPECT_TRUE(contains(out, "[Native] Could not reach YouTube securely: " + *c.reason + "\n"))
                << c.cert << "\n"
                << out;
            EXPECT_TRUE(server.requests().empty()) << c.cert;  // nothing was sent to it
        } else {
            EXPECT_FALSE(contains(out, "securely")) << out;
        }
    }
}

// With "quality": "720p" in settings.json the picture streamed is the
// answer's 720-line H.264 format, not the player's own first choice.
TEST(Program, TheQualitySettingChoosesThePicture) {
    if (const auto ns = run_quiet({"unshare", "--pid", "--fork", "--mount-proc", "true"}); !ns || *ns != 0) {
        MIRABEL_CANNOT_RUN("no PID namespaces here");
    }
    test::TempDir media;
    ASSERT_TRUE(DownloadMedia::made({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=160x90:r=10:d=2", "-c:v",
                                     "mpeg4", "-f", "mp4", media.file("picture.mp4")}));
    ASSERT_TRUE(DownloadMedia::made({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=2", "-c:a", "aac",
                                     "-f", "mp4", media.file("sound.m4a")}));
    const auto format = [&](int itag, int height, const std::string& path, const char* file) {
        return Json{{"itag", itag},
                    {"url", "https://media.test" + path},
                    {"mimeType", "video/mp4; codecs=\"avc1.4d401e\""},
                    {"height", height},
                    {"contentLength", std::to_string(media.read(file).size())}};
    };
    const Json answer = {
        {"playabilityStatus", {{"status", "OK"}}},
        {"streamingData",
         {{"adaptiveFormats", Json::array({format(134, 360, "/q/360", "picture.mp4"),
                                           format(136, 720, "/q/720", "picture.mp4"),
                                           format(137, 1080, "/q/1080", "picture.mp4"),
                                           {{"itag", 140},
                                            {"url", "https://media.test/q/sound"},
                                            {"mimeType", "audio/mp4"},
                                            {"contentLength", std::to_string(media.read("sound.m4a").size())}}})}}}};
    const Json file = {{"file", media.file("picture.mp4")}, {"ranges", true}};
    test::LocalHttpServer server(Json{{"/youtubei/v1/player", {{"body", answer.dump()}}},
                                      {"/q/360", file},
                                      {"/q/720", file},
                                      {"/q/1080", file},
                                      {"/q/sound", {{"file", media.file("sound.m4a")}, {"ranges", true}}},
                                      {"/thumbnail", {{"status", 404}}}});
    ASSERT_TRUE(server.ok());
    ServiceCurl curl(server.base());
    test::TempDir dir;
    auto r = play_to_the_end(dir, VideoItem{"kquality001", "Quality", "A", "1 view", "0:02", ""},
                             R"({"region":"US","quality":"720p"})", curl.path());
    ASSERT_TRUE(r && r->exit_status == 0) << (r ? r->out : r.error().message);
    std::set<std::string> asked;
    for (const auto& request : server.requests()) asked.insert(request.value("path", ""));
    EXPECT_TRUE(asked.contains("/q/720")) << r->out;
    EXPECT_FALSE(asked.contains("/q/360") || asked.contains("/q/1080")) << r->out;
    EXPECT_TRUE(asked.contains("/q/sound")) << r->out;
}

// The player's answer of a video of `media`'s blue.mp4 with an English
// captions' track.
Json blue_with_english_captions(const test::TempDir& media, const std::string& id) {
    return {
        {"playabilityStatus", {{"status", "OK"}}},
        {"streamingData",
         {{"formats", Json::array({{{"itag", 18},
                                    {"url", "https://media.test/blue"},
                                    {"audioChannels", 2},
                                    {"contentLength", std::to_string(media.read("blue.mp4").size())}}})}}},
        {"captions",
         {{"playerCaptionsTracklistRenderer",
           {{"captionTracks", Json::array({{{"baseUrl", "https://www.youtube.com/api/timedtext?v=" + id + "&lang=en"},
                                            {"languageCode", "en"},
                                            {"name", {{"simpleText", "English"}}}}})}}}}}};
}

// With "captions": "en" the answer's English track is fetched and its cue
// is laid over the picture: the simulator's picture (kept by an ffmpeg
// stand-in that writes the frames meant for the program's window into a
// file) holds the band with the cue's text while the cue shows, and none
// before.
TEST(Program, CaptionsAreFetchedAndLaidOverThePicture) {
    if (const auto ns = run_quiet({"unshare", "--pid", "--fork", "--mount-proc", "true"}); !ns || *ns != 0) {
        MIRABEL_CANNOT_RUN("no PID namespaces here");
    }
    test::TempDir media;
    ASSERT_TRUE(DownloadMedia::made(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=0x2040C0:s=320x180:r=10:d=5", "-f", "lavfi", "-i",
         "sine=duration=5", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", "-f", "mp4", media.file("blue.mp4")}));
    const Json answer = blue_with_english_captions(media, "kcaption001");
    const std::string track =
        R"({"events":[{"tStartMs":2000,"dDurationMs":2500,"segs":[{"utf8":"WWWWWWWW MMMMMMMM"}]}]})";
    test::LocalHttpServer server(Json{{"/youtubei/v1/player", {{"body", answer.dump()}}},
                                      {"/api/timedtext", {{"body", track}}},
                                      {"/blue", {{"file", media.file("blue.mp4")}, {"ranges", true}}},
                                      {"/thumbnail", {{"status", 404}}}});
    ASSERT_TRUE(server.ok());
    ServiceCurl curl(server.base());
    test::TempDir dir;
    // The window's frames (BGRA at the Smart Pro's 1280x720, 10 a second),
    // written in place
    // of the picture fifo. Only the first video's: the list may go on to
    // the next card before Menu.
    const std::string window = dir.file("window.bgra");
    const auto real_ffmpeg = run_capture({"sh", "-c", "command -v ffmpeg"});
    ASSERT_TRUE(real_ffmpeg && real_ffmpeg->exit_status == 0);
    test::TempDir stand_in;
    stand_in.write("ffmpeg", "#!/bin/sh\nn=$#\nfor a do\n  case \"$a\" in */picture.fifo) [ -e '" + window +
                                 "' ] || a='" + window + "' ;; esac\n  set -- \"$@\" \"$a\"\ndone\nshift $n\nexec " +
                                 real_ffmpeg->out.substr(0, real_ffmpeg->out.find('\n')) + " \"$@\"\n");
    ::chmod(stand_in.file("ffmpeg").c_str(), 0755);
    auto r = play_to_the_end(dir, VideoItem{"kcaption001", "Captions", "A", "1 view", "0:05", ""},
                             R"({"region":"US","captions":"en"})", stand_in.path() + ":" + curl.path());
    ASSERT_TRUE(r && r->exit_status == 0) << (r ? r->out : r.error().message);
    EXPECT_TRUE(contains(r->out, "[Player] Captions: English (1 cues)\n")) << r->out;
    // One fetch per video started (the fake service gives the next card the
    // same track); a pipeline started again for the same video reuses it.
    EXPECT_EQ(
        count_of(*read_file(curl.path() + "/curl.log", SIZE_MAX), "/api/timedtext?v=kcaption001&lang=en&fmt=json3"),
        count_of(r->out, "[Player] Launching Direct FB Video"))
        << r->out;
    // The window's frames at 0.5 s and 4 s: the band's rows (the bottom
    // rows of the 1280x720 screen, mostly its black bar) without text
    // before the cue, with the cue's white text while it shows (once an
    // info display of the start, which takes the captions' place for its
    // 3 s, would have gone).
    const auto frames = read_file(window, SIZE_MAX);
    ASSERT_TRUE(frames) << r->out;
    constexpr std::size_t kFrame = 1280u * 720 * 4;
    const auto band_of_frame = [&](std::size_t k) {
        std::pair<int, int> dark_white{0, 0};
        if (frames->size() < (k + 1) * kFrame) return dark_white;
        for (int y = 652; y < 720; ++y) {
            for (int x = 428; x < 852; ++x) {
                const auto* p =
                    reinterpret_cast<const unsigned char*>(frames->data()) + k * kFrame + (y * 1280 + x) * 4;
                // B, G, R, A in memory
                if (p[0] > 0xD0 && p[1] > 0xD0 && p[2] > 0xD0) ++dark_white.second;
                if (p[0] < 0x70 && p[2] < 0x30) ++dark_white.first;
            }
        }
        return dark_white;
    };
    const auto before = band_of_frame(5);   // 0.5 s
    const auto during = band_of_frame(40);  // 4 s
    EXPECT_EQ(before.second, 0) << r->out;
    EXPECT_GT(during.second, 50) << r->out;
    EXPECT_GT(during.first, 500) << r->out;
}

// A captions' track that comes late does not hold the video's start: it
// starts without the band after two seconds, and once the track has come
// the pipeline starts again where the video stands, with the band.
TEST(Program, CaptionsThatComeLateAreAddedOnceTheyCome) {
    if (const auto ns = run_quiet({"unshare", "--pid", "--fork", "--mount-proc", "true"}); !ns || *ns != 0) {
        MIRABEL_CANNOT_RUN("no PID namespaces here");
    }
    test::TempDir media;
    ASSERT_TRUE(DownloadMedia::made(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=0x2040C0:s=320x180:r=10:d=8", "-f", "lavfi", "-i",
         "sine=duration=8", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", "-f", "mp4", media.file("blue.mp4")}));
    const Json answer = blue_with_english_captions(media, "kcaption002");
    const std::string track = R"({"events":[{"tStartMs":6000,"dDurationMs":1500,"segs":[{"utf8":"late"}]}]})";
    test::LocalHttpServer server(Json{{"/youtubei/v1/player", {{"body", answer.dump()}}},
                                      {"/api/timedtext", {{"body", track}, {"delay", 4}}},
                                      {"/blue", {{"file", media.file("blue.mp4")}, {"ranges", true}}},
                                      {"/thumbnail", {{"status", 404}}}});
    ASSERT_TRUE(server.ok());
    ServiceCurl curl(server.base());
    test::TempDir dir;
    auto r = play_to_the_end(dir, VideoItem{"kcaption002", "Late captions", "A", "1 view", "0:08", ""},
                             R"({"region":"US","captions":"en"})", curl.path());
    ASSERT_TRUE(r && r->exit_status == 0) << (r ? r->out : r.error().message);
    const std::string& out = r->out;
    const auto without = out.find("[Player] The captions have not come within 2 s; the video starts without them\n");
    const auto first = out.find("[Player] Spawning pipeline: ");
    const auto came = out.find("[Player] Captions: English (1 cues)\n");
    ASSERT_NE(without, std::string::npos) << out;
    ASSERT_NE(came, std::string::npos) << out;
    EXPECT_LT(without, first) << out;
    EXPECT_LT(first, came) << out;
    // The first pipeline has no band; the one started once the track came has.
    const auto line_at = [&](std::size_t at) { return out.substr(at, out.find('\n', at) - at); };
    EXPECT_FALSE(contains(line_at(first), "band.fifo")) << line_at(first);
    const auto second = out.find("[Player] Spawning pipeline: ", came);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_TRUE(contains(line_at(second), "band.fifo")) << line_at(second);
    EXPECT_FALSE(contains(out, "Video finished naturally at 0s")) << out;
}

// A video played while a download, a thumbnail fetch and a subscriptions
// refresh run: starting, seeking, pausing, resuming and leaving it (and on
// release 1.4.3 its background audio, paused and resumed) stops, pauses and
// resumes only its own pipeline. killall is run for the firmware alone, the
// download never asks a piece twice and every feed of the refresh arrives.
TEST(Program, PlaybackSignalsOnlyItsOwnPipeline) {
    const std::string fixtures = test::fixtures_dir();
    if (fixtures.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    if (const auto ns = run_quiet({"unshare", "--pid", "--fork", "--mount-proc", "true"}); !ns || *ns != 0) {
        MIRABEL_CANNOT_RUN("no PID namespaces here");
    }
    DownloadMedia media({"kdown000001"});
    ASSERT_TRUE(media.ok);
    // A minute of a small muxed video to watch.
    ASSERT_TRUE(DownloadMedia::made({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=160x90:r=10:d=60", "-f",
                                     "lavfi", "-i", "sine=duration=60", "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
                                     "-f", "mp4", media.dir.file("watch.mp4")}));
    const std::string watch_size = std::to_string(media.dir.read("watch.mp4").size());
    Json routes = media.routes();
    routes["/m/kdown000001/video"]["rate"] = 1024 * 1024;  // some 20 s: it runs all along
    routes["/youtubei/v1/player"]["by_body"]["kwatch00001"] = {
        {"body", Json{{"playabilityStatus", {{"status", "OK"}}},
                      {"streamingData",
                       {{"formats", Json::array({{{"itag", 18},
                                                  {"url", "https://media.test/w/watch"},
                                                  {"audioChannels", 2},
                                                  {"contentLength", watch_size}}})}}}}
                     .dump()}};
    routes["/w/watch"] = {{"file", media.dir.file("watch.mp4")}, {"ranges", true}};
    routes["/thumbnail"]["delay"] = 2;
    routes["/feeds/videos.xml"] = {{"file", fixtures + "/innertube/feed_user_kurzgesagt.xml"}, {"delay", 3}};
    test::LocalHttpServer server(routes);
    ASSERT_TRUE(server.ok());
    ServiceCurl curl(server.base());

    test::TempDir dir;
    dir.write("downloads.json", media.queue_file());
    dir.write("subscriptions.json",
              R"([{"id":"UCsXVk37bltHxD1rDPwtNM8Q","name":"One"},{"id":"UCTwECeGqMZee77BjdoYtI2Q","name":"Two"},)"
              R"({"id":"UCPiWIjwDZQo3UobMqvi4ggg","name":"Three"}])");
    ASSERT_EQ(::mkdir(dir.file("cache").c_str(), 0755), 0);
    dir.write("cache/home_feed.json", serialize_videos({VideoItem{"kwatch00001", "Watch this", "A", "1 view", "1:00",
                                                                  "https://i.ytimg.com/vi/kwatch00001/mqdefault.jpg"}},
                                                       JsonStyle::Compact));
    const bool older = kRevision == Revision::R143;
    const auto pipelines = [](int n) {
        return "[ $(grep -c 'Spawning pipeline' run.log) -ge " + std::to_string(n) + " ]";
    };
    // The Subscriptions tab (L1 four times) starts the refresh; R1 four
    // times comes back and A plays. Right seeks, A pauses and resumes, then
    // B: back to the grid, or on 1.4.3 the sound in the background, paused
    // and resumed with Y, stopped with B. Menu once everything has arrived.
    std::string typing = "printf 'qqqq'; sleep 0.5; printf 'eeeej'; " + wait_until(pipelines(1), 60) +
                         "sleep 1; printf 'd'; " + wait_until(pipelines(2), 30) + "sleep 1; printf 'j'; " +
                         wait_until("grep -qs 'Video paused' run.log", 30) + "printf 'j'; " +
                         wait_until("grep -qs 'Video resumed' run.log", 30) + "sleep 0.5; printf 'k'; ";
    if (older) {
        typing += wait_until("grep -qs 'Spawning background audio' run.log", 30) +
                  "sleep 0.5; printf 'y'; sleep 0.5; "
                  "printf 'y'; sleep 0.5; printf 'b'; ";
    }
    typing += wait_until("grep -qs 'Video session ended' run.log", 30) +
              wait_until("grep -qs '\"done\"' downloads.json && [ -s cache/subscriptions_feed.json ]", 120) +
              "printf 'm\\n'; sleep 1";
    test::ProgramRun run{dir.path(),
                         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
                         "",
                         curl.path(),
                         {"unshare", "--pid", "--fork", "--mount-proc"}};
    run.output_file = dir.file("run.log");
    run.typing = typing;
    auto r = test::run_program(run, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0) << r->out;
    const char* lines[] = {
        "[Player] Spawning pipeline: ",
        "[Player] Fast forward: ",
        "[Player] Video paused at ",
        "[Player] Video resumed\n",
        "[Player] Video session ended with result: ",
    };
    expect_in_order(r->out, lines);
    if (older) {
        EXPECT_TRUE(contains(r->out, "[Main] Minimizing video 'Watch this' to background audio")) << r->out;
    }

    // killall only ever for the firmware's own processes.
    const auto killall_log = read_file(curl.path() + "/killall.log", SIZE_MAX);
    ASSERT_TRUE(killall_log);
    std::size_t at = 0;
    for (std::size_t end; (end = killall_log->find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = killall_log->substr(at, end - at);
        EXPECT_TRUE(line == "-CONT keymon" || line == "-CONT MainUI") << line;
    }
    // The download went on untouched: no piece asked twice, the file whole.
    std::vector<std::string> asked;
    for (const auto& request : server.requests()) {
        if (request["path"] == "/m/kdown000001/video") asked.push_back(request["headers"].value("Range", ""));
    }
    std::vector<std::string> distinct = asked;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(distinct.size(), asked.size()) << r->out;
    const auto downloads = parse_downloads(dir.read("downloads.json"));
    ASSERT_TRUE(downloads && downloads->size() == 1u);
    EXPECT_EQ(downloads->front().state, DownloadEntry::State::Done) << downloads->front().reason;
    // Every feed of the refresh arrived.
    EXPECT_TRUE(contains(r->out, " from 3 of 3 channels\n")) << r->out;
}

// A fake service whose every video is one clip (mpeg4 and AAC, `seconds`
// long, made in `media`) and whose home feed refresh fails, so that a
// cached home feed stays; empty when the clip cannot be made.
Json clip_service_routes(const test::TempDir& media, int seconds) {
    const std::string d = std::to_string(seconds);
    if (!DownloadMedia::made({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=160x90:r=10:d=" + d, "-f",
                              "lavfi", "-i", "sine=duration=" + d, "-c:v", "mpeg4", "-c:a", "aac", "-shortest", "-f",
                              "mp4", media.file("clip.mp4")})) {
        return Json();
    }
    const Json answer = {
        {"playabilityStatus", {{"status", "OK"}}},
        {"streamingData",
         {{"formats", Json::array({{{"itag", 18},
                                    {"url", "https://media.test/clip"},
                                    {"audioChannels", 2},
                                    {"contentLength", std::to_string(media.read("clip.mp4").size())}}})}}}};
    return Json{{"/youtubei/v1/player", {{"body", answer.dump()}}},
                {"/youtubei/v1/browse", {{"status", 503}}},
                {"/youtubei/v1/search", {{"status", 503}}},
                {"/clip", {{"file", media.file("clip.mp4")}, {"ranges", true}}},
                {"/thumbnail", {{"status", 404}}}};
}

// The player requests' videos, in the order asked.
std::vector<std::string> player_requests(const test::LocalHttpServer& server, const std::vector<VideoItem>& cards) {
    std::vector<std::string> asked;
    for (const auto& request : server.requests()) {
        if (!request.value("path", "").starts_with("/youtubei/v1/player")) continue;
        const std::string body = request.value("body", "");
        for (const auto& card : cards) {
            if (contains(body, "\"" + card.id + "\"")) asked.push_back(card.id);
        }
    }
    return asked;
}

// Play next on the fourth card, then the first card played to its natural
// end: the fourth plays next. Add to queue on the second and third cards
// survives a restart: after it, the first card's end plays the second, then
// the third.
TEST(Program, TheQueuePlaysBeforeTheListAndOutlivesARestart) {
    if (const auto ns = run_quiet({"unshare", "--pid", "--fork", "--mount-proc", "true"}); !ns || *ns != 0) {
        MIRABEL_CANNOT_RUN("no PID namespaces here");
    }
    test::TempDir media;
    const Json routes = clip_service_routes(media, 2);
    ASSERT_FALSE(routes.empty());
    test::LocalHttpServer server(routes);
    ASSERT_TRUE(server.ok());
    ServiceCurl curl(server.base());
    std::vector<VideoItem> cards;
    for (int i = 1; i <= 12; ++i) {
        const std::string n = std::to_string(i);
        cards.push_back({"kqueue" + std::string(5 - n.size(), '0') + n, "Card " + n, "A", "1 view", "0:02", ""});
    }
    test::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("cache").c_str(), 0755), 0);
    dir.write("settings.json", R"({"region":"US"})");
    dir.write("cache/home_feed.json", serialize_videos(cards, JsonStyle::Compact));
    // Types `keys`, presses A on the first `play_now` Up next screens,
    // waits until `awaited` holds (a shell condition on the log), then
    // leaves.
    const auto run = [&](const std::string& keys, const std::string& awaited, int play_now = 0) {
        test::ProgramRun r{dir.path(),
                           {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
                           "",
                           curl.path(),
                           {"unshare", "--pid", "--fork", "--mount-proc"}};
        r.output_file = dir.file("run.log");
        r.typing = "printf '" + keys + "'; for k in $(seq 1 " + std::to_string(play_now) + "); do " +
                   wait_until("[ $(grep -c ') in 5s$' run.log) -ge $k ]", 30) + "printf 'j'; done; " +
                   wait_until(awaited, 30) +
                   "n=0; until grep -qs 'Menu button pressed' run.log || [ $n -ge 60 ]; do printf 'm'; sleep 0.5; "
                   "n=$((n+1)); done";
        return test::run_program(r, {});
    };
    // The player's answers the run waited for: Menu pressed while a request
    // is out would cancel it before the service has seen it.
    const auto resolved = [](int n) {
        return "[ $(grep -c 'Stream resolved!' run.log) -ge " + std::to_string(n) + " ]";
    };
    // Down to the fourth card, Play next (the menu's sixth entry), Up, A.
    auto first = run("spsssssjwj", resolved(2));
    ASSERT_TRUE(first && first->exit_status == 0) << (first ? first->out : first.error().message);
    EXPECT_TRUE(contains(first->out, "[Main] Plays next: 'Card 4'\n")) << first->out;
    EXPECT_TRUE(contains(first->out, "[Player] Up next: 'Card 4' (kqueue00004) in 5s\n[Player] Up next: playing it\n"))
        << first->out;
    auto asked = player_requests(server, cards);
    ASSERT_GE(asked.size(), 2u) << first->out;
    EXPECT_EQ(asked[0], cards[0].id);
    EXPECT_EQ(asked[1], cards[3].id) << first->out;
    EXPECT_EQ(dir.read("queue.json"), "[]");

    // Add to queue (the seventh entry) on the second and third cards, then
    // leave at once; the next start plays the first card, then the second.
    auto second = run("dpssssssjdpssssssj", "grep -qsF \"Queued: 'Card 3'\" run.log");
    ASSERT_TRUE(second && second->exit_status == 0) << (second ? second->out : second.error().message);
    EXPECT_TRUE(contains(second->out, "[Main] Queued: 'Card 3'\n")) << second->out;
    ASSERT_EQ(ids(*parse_videos(dir.read("queue.json"))), (std::vector<std::string>{cards[1].id, cards[2].id}));
    const std::size_t before = player_requests(server, cards).size();
    auto third = run("j", resolved(3), 2);
    ASSERT_TRUE(third && third->exit_status == 0) << (third ? third->out : third.error().message);
    asked = player_requests(server, cards);
    EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<std::ptrdiff_t>(before), asked.end()),
              (std::vector<std::string>{cards[0].id, cards[1].id, cards[2].id}))
        << third->out;
    EXPECT_EQ(dir.read("queue.json"), "[]");
    EXPECT_EQ(count_of(third->out, "[Player] Up next: playing it now\n"), 2u) << third->out;
}

// The service's answer to the first list holds playlists only (recorded):
// A on the first card opens it with a browse of "VL" + its id, and paging
// to the end of its first 100 videos asks for the rest with the first
// page's continuation.
TEST(Program, APlaylistCardOpensAndPagesThroughItsContinuation) {
    const std::string fixtures = test::fixtures_dir();
    if (fixtures.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const std::string rec = fixtures + "/innertube/";
    test::LocalHttpServer server(Json{
        {"/youtubei/v1/search", {{"file", rec + "search_web_playlists_only.json"}}},
        {"/youtubei/v1/browse",
         {{"by_body",
           {{"\"browseId\":\"VLPLAD454F0807B6CB80\"", {{"file", rec + "browse_playlist_page_1.json"}}},
            {"\"continuation\"", {{"file", rec + "browse_playlist_page_2.json"}}}}}}},
        {"/thumbnail", {{"status", 404}}},
    });
    ASSERT_TRUE(server.ok());
    ServiceCurl curl(server.base());
    test::TempDir dir;
    dir.write("settings.json", R"({"region":"US"})");
    test::ProgramRun run{dir.path(), {}, "", curl.path()};
    run.output_file = dir.file("run.log");
    // A on the first card; R2 to the last page of the first 100 videos.
    run.typing = "printf 'j'; " + answered(1) + "printf '.................'; " + answered(2) + "printf 'm\\n'; sleep 1";
    auto r = test::run_program(run, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0) << r->out;
    std::vector<std::string> browses;
    for (const auto& request : server.requests()) {
        if (request.value("path", "").starts_with("/youtubei/v1/browse")) browses.push_back(request.value("body", ""));
    }
    ASSERT_EQ(browses.size(), 2u) << r->out;
    EXPECT_TRUE(contains(browses[0], "\"browseId\":\"VLPLAD454F0807B6CB80\"")) << browses[0];
    EXPECT_TRUE(contains(browses[1], "\"continuation\":\"")) << browses[1];
    EXPECT_TRUE(contains(r->out, "[YouTube] Fetching playlist PLAD454F0807B6CB80...\n")) << r->out;
    EXPECT_TRUE(contains(r->out, "[YouTube] Fetching more of playlist PLAD454F0807B6CB80...\n")) << r->out;
}

#if MIRABEL_REVISION == 143  // background audio is release 1.4.3's
// Background audio (release 1.4.3) goes on through the queue: the first
// card's sound, sent to the background, plays to its end; the queue's video
// then goes on in the background (its player asked, taken off the queue).
TEST(Program, BackgroundAudioGoesOnWithTheQueue) {
    if (const auto ns = run_quiet({"unshare", "--pid", "--fork", "--mount-proc", "true"}); !ns || *ns != 0) {
        MIRABEL_CANNOT_RUN("no PID namespaces here");
    }
    test::TempDir media;
    const Json routes = clip_service_routes(media, 3);
    ASSERT_FALSE(routes.empty());
    test::LocalHttpServer server(routes);
    ASSERT_TRUE(server.ok());
    ServiceCurl curl(server.base());
    // The sound card: whatever is played is taken.
    test::TempDir sound;
    sound.write("aplay", "#!/bin/sh\nexec cat >/dev/null\n");
    ::chmod(sound.file("aplay").c_str(), 0755);
    const std::vector<VideoItem> cards = {{"kbgaudio001", "Card 1", "A", "1 view", "0:03", ""},
                                          {"kbgaudio002", "Card 2", "A", "1 view", "0:03", ""},
                                          {"kbgaudio003", "Queued", "A", "1 view", "0:03", ""}};
    test::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("cache").c_str(), 0755), 0);
    dir.write("settings.json", R"({"region":"US"})");
    dir.write("cache/home_feed.json", serialize_videos({cards[0], cards[1]}, JsonStyle::Compact));
    dir.write("queue.json", serialize_videos({cards[2]}, JsonStyle::Indented));
    test::ProgramRun run{dir.path(),
                         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
                         "",
                         sound.path() + ":" + curl.path(),
                         {"unshare", "--pid", "--fork", "--mount-proc"}};
    run.output_file = dir.file("run.log");
    // A, then B: the sound in the background; once the queued video's sound
    // has started, B stops it and Menu leaves.
    run.typing = "printf 'j'; " + wait_for_text("run.log", "Spawning pipeline") + "sleep 0.5; printf 'k'; " +
                 wait_for_text("run.log", "Background audio goes on with 'Queued'") +
                 wait_until("[ $(grep -c 'Spawning background audio' run.log) -ge 2 ]", 30) +
                 "printf 'b'; sleep 0.5; printf 'm\\n'; sleep 1";
    auto r = test::run_program(run, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0) << r->out;
    EXPECT_TRUE(contains(r->out, "[MiniPlayer] Background audio playback completed\n")) << r->out;
    EXPECT_TRUE(contains(r->out, "[Main] From the queue: 'Queued' (0 left)\n")) << r->out;
    // Stopping the sound returns to the grid on the first card, whose answer
    // may be fetched ahead before Menu is read: only the first two count.
    auto asked = player_requests(server, cards);
    ASSERT_GE(asked.size(), 2u) << r->out;
    asked.resize(2);
    EXPECT_EQ(asked, (std::vector<std::string>{cards[0].id, cards[2].id})) << r->out;
    EXPECT_EQ(dir.read("queue.json"), "[]");
}
#endif

}  // namespace
}  // namespace mirabel

namespace mirabel {
namespace {

// Details from the card menu against the service's recorded watch-next and
// comment pages: Start, Down eight times, A (Details: the watch-next
// answer); Y (the comments' first page); A (the pinned thread's replies); B
// (back to the comments); Down past the 20th (the next page). B closes the
// screen. X: the search dialog; Up to the filters, Right, A three times
// (this week), Right, A (under 4 min); Down to the topics, A: the third
// topic searched with the filters.
TEST(Program, DetailsCommentsAndAFilteredSearchAgainstTheService) {
    const std::string fixtures = test::fixtures_dir();
    if (fixtures.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const std::string rec = fixtures + "/innertube/";
    test::TempDir dir;
    test::LocalHttpServer server(Json{
        {"/youtubei/v1/search", {{"file", rec + "search_web_cirque_du_soleil.json"}}},
        {"/youtubei/v1/next",
         {{"by_body",
           {{"\"videoId\":", {{"file", rec + "next_web_comments_start.json"}}},
            {"GAYyJSIRIgt4", {{"file", rec + "next_web_comments_page.json"}}},
            {"GAYygwEa", {{"file", rec + "next_web_comments_replies.json"}}},
            // The next page: the replies' answer stands in for it.
            {"GAYy6QIK", {{"file", rec + "next_web_comments_replies.json"}}}}}}},
        {"/thumbnail", {{"status", 404}}},
    });
    ASSERT_TRUE(server.ok());
    ServiceCurl curl(server.base());
    test::ProgramRun run{dir.path(), {}, "", curl.path()};
    run.output_file = dir.file("run.log");
    run.typing = "printf 'pssssssssj'; " + answered(1) + "printf 'y'; " + answered(2) + "printf 'j'; " + answered(3) +
                 "printf 'b'; printf 'ssssssssssssssssssss'; " + answered(4) + "printf 'b'; sleep 0.3; " +
                 "printf 'xwdjjjdjsj'; " + answered(5) + "printf 'm\\n'; sleep 1";
    auto r = test::run_program(run, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0) << r->out;
    const char* lines[] = {
        "[Native] Details of ",
        "[YouTube] Fetching the details of ",
        "[YouTube] Fetching comments...\n",
        "[YouTube] Fetching comments...\n",
        "[YouTube] Fetching comments...\n",
        "[YouTube] Search filters: EgQIAxgB\n",
        "[Native] Menu button pressed. Exiting cleanly to MainUI.\n",
    };
    expect_in_order(r->out, lines);
    std::vector<std::string> asked;
    for (const auto& request : server.requests()) {
        const std::string path = request.value("path", "");
        if (!path.starts_with("/youtubei/v1/next") && !path.starts_with("/youtubei/v1/search")) continue;
        const auto body = parse_json_text(request.value("body", ""));
        ASSERT_TRUE(body) << request.dump();
        if (body->contains("videoId")) {
            asked.push_back("details");
        } else if (body->contains("continuation")) {
            asked.push_back((*body)["continuation"].get<std::string>().substr(0, 28));
        } else {
            asked.push_back("search " + body->value("params", ""));
        }
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"search CAI%3D", "details",
                                               "Eg0SC3hhUUpib3pZX0lzGAYyJSIR",  // the first page
                                               "Eg0SC3hhUUpib3pZX0lzGAYygwEa",  // the pinned thread's replies
                                               "Eg0SC3hhUUpib3pZX0lzGAYy6QIK",  // the next page
                                               "search EgQIAxgB"}))
        << r->out;
}

}  // namespace
}  // namespace mirabel
