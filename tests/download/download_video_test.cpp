#include "download/download_video.hpp"

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "support/http_server.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

using State = DownloadEntry::State;

// A six-second picture-only stream and its sound, as the service sends
// them, made once by ffmpeg.
struct Streams {
    Streams() {
        const auto make = [&](std::vector<std::string> argv) {
            auto r = run_capture(argv);
            return r && r->exit_status == 0;
        };
        ok = make({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=6", "-c:v",
                   "mpeg4", "-f", "mp4", dir.file("video.mp4")}) &&
             make({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=6", "-c:a", "aac", "-f", "mp4",
                   dir.file("audio.m4a")});
        if (ok) {
            video_length = read_file(dir.file("video.mp4"))->size();
            audio_length = read_file(dir.file("audio.m4a"))->size();
        }
    }
    test::TempDir dir;
    bool ok = false;
    std::uint64_t video_length = 0, audio_length = 0;
};

struct Downloader {
    explicit Downloader(const Streams& s) : streams(s) {}
    DownloadEntry download(DownloadEntry entry) {
        DownloadContext ctx;
        ctx.dir = app.path();
        ctx.resolve = [&](const std::string& id) -> std::optional<ResolvedStream> {
            resolved.push_back(id);
            if (addresses.empty()) return std::nullopt;
            ResolvedStream r{addresses.front().first, addresses.front().second, streams.video_length,
                             streams.audio_length};
            if (addresses.size() > 1) addresses.erase(addresses.begin());
            return r;
        };
        ctx.room = [&](std::uint64_t) { return room; };
        ctx.progress = [&](const DownloadEntry& e) {
            if (states.empty() || states.back() != download_state_name(e.state)) {
                states.push_back(download_state_name(e.state));
            }
        };
        testing::internal::CaptureStdout();
        DownloadEntry done = download_video(std::move(entry), ctx);
        log = testing::internal::GetCapturedStdout();
        return done;
    }
    const Streams& streams;
    test::TempDir app;
    std::vector<std::pair<std::string, std::string>> addresses;  // video, audio; the last repeats
    std::vector<std::string> resolved;
    std::vector<std::string> states;
    bool room = true;
    std::string log;
};

DownloadEntry queued(const std::string& id, const std::string& duration = "0:06") {
    DownloadEntry e;
    e.video = {id, "Title", "Author", "9 views", duration, "https://i.ytimg.com/vi/" + id + "/mqdefault.jpg"};
    return e;
}

// The first addresses are refused after a first part of the picture; the
// renewed ones bring the rest. The joined file has the video's length and
// no piece is left.
TEST(DownloadVideo, RenewedAddressesFinishTheFileAndThePiecesGo) {
    Streams s;
    ASSERT_TRUE(s.ok);
    test::LocalHttpServer server(Json{
        {"/expiring/video",
         Json::array({Json{{"file", s.dir.file("video.mp4")}, {"ranges", true}, {"cut_after", s.video_length / 3}},
                      Json{{"status", 403}, {"body", "expired"}}})},
        {"/video", {{"file", s.dir.file("video.mp4")}, {"ranges", true}}},
        {"/audio", {{"file", s.dir.file("audio.m4a")}, {"ranges", true}}},
    });
    ASSERT_TRUE(server.ok());
    Downloader run(s);
    run.addresses = {{server.base() + "/expiring/video", server.base() + "/audio"},
                     {server.base() + "/video", server.base() + "/audio"}};
    const DownloadEntry done = run.download(queued("abc-DEF_123"));
    EXPECT_EQ(done.state, State::Done) << done.reason << "\n" << run.log;
    EXPECT_EQ(run.resolved, (std::vector<std::string>{"abc-DEF_123", "abc-DEF_123"}));
    EXPECT_EQ(run.states, (std::vector<std::string>{"downloading", "done"}));
    EXPECT_EQ(run.app.list("downloads"), std::vector<std::string>{"abc-DEF_123.mkv"});
    const auto probed = run_capture({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                                     run.app.file("downloads/abc-DEF_123.mkv")});
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->out, "video\naudio\n");
}

TEST(DownloadVideo, PausesAndFailuresSayWhyAndKeepNothingHalfDone) {
    Streams s;
    ASSERT_TRUE(s.ok);
    test::LocalHttpServer server(Json{
        {"/video", {{"file", s.dir.file("video.mp4")}, {"ranges", true}}},
        {"/audio", {{"file", s.dir.file("audio.m4a")}, {"ranges", true}}},
        {"/refused", {{"status", 403}, {"body", "no"}}},
    });
    ASSERT_TRUE(server.ok());
    const std::pair<std::string, std::string> good = {server.base() + "/video", server.base() + "/audio"};
    struct Case {
        const char* name;
        DownloadEntry entry;
        std::vector<std::pair<std::string, std::string>> addresses;
        bool room;
        State state;
        std::string reason;
        std::vector<std::string> files;  // left in downloads/
    };
    const Case cases[] = {
        {"offline", queued("v1"), {}, true, State::Paused, "the video's streams could not be found", {}},
        {"card full", queued("v1"), {good}, false, State::Paused, "card full", {"v1.video.part"}},
        {"refused again and again",
         queued("v1"),
         {{server.base() + "/refused", ""}},
         true,
         State::Failed,
         "the service refused the stream (HTTP 403)",
         {"v1.video.part"}},
        {"a length the file does not have",
         queued("v1", "1:00"),
         {good},
         true,
         State::Failed,
         "the joined file is not the video's length",
         {}},
        {"an id that is no file name", queued("../v1"), {good}, true, State::Failed, "not a video id", {}},
    };
    for (const auto& c : cases) {
        Downloader run(s);
        run.addresses = c.addresses;
        run.room = c.room;
        const DownloadEntry got = run.download(c.entry);
        EXPECT_EQ(got.state, c.state) << c.name << "\n" << run.log;
        EXPECT_EQ(got.reason, c.reason) << c.name;
        if (c.state == State::Failed && c.entry.video.id == "../v1") {
            EXPECT_TRUE(run.app.list().empty()) << c.name;
            continue;
        }
        EXPECT_EQ(run.app.list("downloads"), c.files) << c.name;
        EXPECT_TRUE(test::contains(
            run.log, "[Download] v1: " + std::string(download_state_name(c.state)) + " (" + c.reason + ")\n"))
            << c.name << "\n"
            << run.log;
    }
}

}  // namespace
}  // namespace mirabel
