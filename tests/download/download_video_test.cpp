#include "download/download_video.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>

#include "base/process.hpp"
#include "download/download_queue.hpp"
#include "storage/files.hpp"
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
    // The two streams served with ranges, as "/video" and "/audio".
    Json routes() const {
        return {{"/video", {{"file", dir.file("video.mp4")}, {"ranges", true}}},
                {"/audio", {{"file", dir.file("audio.m4a")}, {"ranges", true}}}};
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
    Room room = Room::Enough;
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
    Json routes = s.routes();
    routes["/expiring/video"] =
        Json::array({Json{{"file", s.dir.file("video.mp4")}, {"ranges", true}, {"cut_after", s.video_length / 3}},
                     Json{{"status", 403}, {"body", "expired"}}});
    test::LocalHttpServer server(routes);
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
    Json routes = s.routes();
    routes["/refused"] = {{"status", 403}, {"body", "no"}};
    test::LocalHttpServer server(routes);
    ASSERT_TRUE(server.ok());
    const std::pair<std::string, std::string> good = {server.base() + "/video", server.base() + "/audio"};
    struct Case {
        const char* name;
        DownloadEntry entry;
        std::vector<std::pair<std::string, std::string>> addresses;
        Room room;
        State state;
        std::string reason;
        std::vector<std::string> files;  // left in downloads/
    };
    const Case cases[] = {
        {"offline", queued("v1"), {}, Room::Enough, State::Paused, "the video's streams could not be found", {}},
        {"card full", queued("v1"), {good}, Room::CardFull, State::Paused, "card full", {"v1.video.part"}},
        {"size limit",
         queued("v1"),
         {good},
         Room::OverCap,
         State::Paused,
         "the downloads' size limit is reached",
         {"v1.video.part"}},
        {"refused again and again",
         queued("v1"),
         {{server.base() + "/refused", ""}},
         Room::Enough,
         State::Failed,
         "the service refused the stream (HTTP 403)",
         {"v1.video.part"}},
        {"a length the file does not have",
         queued("v1", "1:00"),
         {good},
         Room::Enough,
         State::Failed,
         "the joined file is not the video's length",
         {}},
        {"an id that is no file name", queued("../v1"), {good}, Room::Enough, State::Failed, "not a video id", {}},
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

// The queue's thread: three videos, one at a time, each to its file; a
// deleted one leaves nothing behind; a card without room pauses the queue
// once with a notice, and the next start goes on.
struct QueueRun {
    QueueRun(const Streams& s, const test::TempDir& app, std::string server, std::function<Room(std::uint64_t)> room)
        : base(std::move(server)) {
        DownloadSeams seams;
        seams.dir = app.path();
        seams.resolve = [&s, this](const std::string&) -> std::optional<ResolvedStream> {
            return ResolvedStream{base + "/video", base + "/audio", s.video_length, s.audio_length};
        };
        seams.room = std::move(room);
        seams.keep_thumbnail = [](const VideoItem&, const std::string& path) { (void)write_file_atomic(path, "jpg"); };
        testing::internal::CaptureStdout();
        queue.emplace(std::move(seams));
    }
    ~QueueRun() {
        queue.reset();
        (void)testing::internal::GetCapturedStdout();
    }
    std::vector<std::string> states() const {
        std::vector<std::string> out;
        for (const auto& e : queue->entries()) {
            out.push_back(e.video.id + " " + download_state_name(e.state) + (e.reason.empty() ? "" : ": " + e.reason));
        }
        return out;
    }
    std::string base;
    std::optional<DownloadQueue> queue;
};

TEST(DownloadQueueThread, OneAtATimeDeletedLeavesNothingFullCardPausesUntilTheNextStart) {
    Streams s;
    ASSERT_TRUE(s.ok);
    test::LocalHttpServer server(s.routes());
    ASSERT_TRUE(server.ok());
    test::TempDir app;
    {
        QueueRun run(s, app, server.base(), [](std::uint64_t) { return Room::Enough; });
        for (const char* id : {"v1", "v2", "v3"}) {
            EXPECT_TRUE(run.queue->queue(queued(id).video).changed);
        }
        EXPECT_FALSE(run.queue->queue(queued("v2").video).changed);  // once only
        run.queue->wait_idle();
        EXPECT_EQ(run.states(), (std::vector<std::string>{"v1 done", "v2 done", "v3 done"}));
        EXPECT_EQ(run.queue->file_of("v2"), app.file("downloads/v2.mkv"));
        EXPECT_EQ(run.queue->file_of("v4"), std::nullopt);
        EXPECT_TRUE(run.queue->remove("v2").saved);
        EXPECT_EQ(run.queue->file_of("v2"), std::nullopt);
    }
    EXPECT_EQ(app.list("downloads"), (std::vector<std::string>{"v1.jpg", "v1.mkv", "v3.jpg", "v3.mkv"}));
    const auto kept = load_downloads(app.path());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].video.id + kept[1].video.id, "v1v3");

    // Both queued before the start (a video queued after a pause for room
    // tries the card again, and would pause too).
    test::TempDir full;
    ASSERT_TRUE(save_downloads({queued("v1"), queued("v2")}, full.path()));
    {
        QueueRun run(s, full, server.base(), [](std::uint64_t) { return Room::CardFull; });
        run.queue->wait_idle();
        EXPECT_EQ(run.states(), (std::vector<std::string>{"v1 paused: card full", "v2 queued"}));
        EXPECT_EQ(run.queue->take_notice(), std::string("Card full: download paused"));
        EXPECT_EQ(run.queue->take_notice(), std::nullopt);
    }
    QueueRun again(s, full, server.base(),
                   [](std::uint64_t) { return Room::Enough; });  // space freed, program started again
    again.queue->wait_idle();
    EXPECT_EQ(again.states(), (std::vector<std::string>{"v1 done", "v2 done"}));
}

// The network goes away: each download rests after its tries, and the
// first is tried again after a rest that doubles while nothing comes. Once
// the network is back, that try brings the video and the others resting
// are taken up at once.
TEST(DownloadQueueThread, RestingDownloadsAreTakenUpWhenTheNetworkIsBack) {
    Streams s;
    ASSERT_TRUE(s.ok);
    test::LocalHttpServer server(s.routes());
    ASSERT_TRUE(server.ok());
    test::TempDir app;
    std::atomic<bool> online{false};
    std::mutex asked_mutex;
    std::vector<std::string> asked;  // the videos resolved, in order
    DownloadSeams seams;
    seams.dir = app.path();
    seams.resolve = [&](const std::string& id) -> std::optional<ResolvedStream> {
        {
            std::lock_guard lock(asked_mutex);
            asked.push_back(id);
        }
        if (!online) return std::nullopt;
        return ResolvedStream{server.base() + "/video", server.base() + "/audio", s.video_length, s.audio_length};
    };
    seams.room = [](std::uint64_t) { return Room::Enough; };
    seams.retry_after = std::chrono::milliseconds(5);
    const auto states = [](const DownloadQueue& q) {
        std::string out;
        for (const auto& e : q.entries()) out += e.video.id + " " + download_state_name(e.state) + "; ";
        return out;
    };
    const auto eventually = [](const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    const auto asked_of = [&](const std::string& id) {
        std::lock_guard lock(asked_mutex);
        return std::count(asked.begin(), asked.end(), id);
    };
    testing::internal::CaptureStdout();
    std::int64_t v2_offline = 0, v2_online = 0;
    std::string final_states;
    {
        DownloadQueue queue(seams);
        for (const char* id : {"v1", "v2"}) ASSERT_TRUE(queue.queue(queued(id).video).changed);
        // Three tries each, then v1 alone is tried again, three times each
        // time, after 5, 10, 20, 40, 80, 80... ms.
        ASSERT_TRUE(eventually([&] { return asked_of("v1") >= 3 * 6; }));
        v2_offline = asked_of("v2");
        online = true;
        EXPECT_TRUE(eventually([&] { return states(queue) == "v1 done; v2 done; "; }));
        final_states = states(queue);
        v2_online = asked_of("v2") - v2_offline;
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(final_states, "v1 done; v2 done; ") << log;
    EXPECT_EQ(v2_offline, 3);  // rested: never tried while v1 brought nothing
    EXPECT_EQ(v2_online, 1);   // taken up at once when v1 got on
    EXPECT_TRUE(test::contains(log, "[Download] v1: trying again after a pause\n")) << log;
    EXPECT_FALSE(test::contains(log, "[Download] v2: trying again after a pause")) << log;
}

// The thread's saves of the queue fail (the card's folder is gone): the
// download ends as it must, and the screen is told once.
TEST(DownloadQueueThread, AQueueTheCardDoesNotTakeIsSaidOnce) {
    test::TempDir parent;
    const std::string app = parent.file("app");
    ASSERT_TRUE(make_directories(app));
    // The folder is broken while the first attempt waits for its streams.
    std::promise<void> entered, broken;
    auto waiting = entered.get_future();
    auto ready = broken.get_future().share();
    std::atomic<bool> first_call{true};
    DownloadSeams seams;
    seams.dir = app;
    seams.resolve = [&entered, &first_call, ready](const std::string&) -> std::optional<ResolvedStream> {
        if (first_call.exchange(false)) entered.set_value();
        ready.wait();
        return std::nullopt;
    };
    seams.room = [](std::uint64_t) { return Room::Enough; };
    testing::internal::CaptureStdout();
    std::optional<std::string> first, second;
    bool queued_saved = false, moved = false;
    std::vector<DownloadEntry> after;
    {
        DownloadQueue queue(seams);
        queued_saved = queue.queue(queued("v1").video).saved.ok();
        waiting.wait();
        // The folder goes away under the queue; a file takes its name.
        moved = ::rename(app.c_str(), parent.file("moved").c_str()) == 0;
        parent.write("app", "not a folder");
        broken.set_value();
        queue.wait_idle();
        first = queue.take_notice();
        second = queue.take_notice();
        after = queue.entries();
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(queued_saved);
    ASSERT_TRUE(moved);
    ASSERT_TRUE(first) << log;
    EXPECT_EQ(first->rfind("Could not save: ", 0), 0u) << *first;
    EXPECT_EQ(second, std::nullopt);  // once, however many saves failed
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].state, State::Failed) << log;
    EXPECT_EQ(after[0].reason, "cannot make the downloads folder");
}

}  // namespace
}  // namespace mirabel
