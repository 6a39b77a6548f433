#include "download/download_video.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>

#include "base/process.hpp"
#include "download/download_queue.hpp"
#include "download/join.hpp"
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
            video_length = read_file(dir.file("video.mp4"), SIZE_MAX)->size();
            audio_length = read_file(dir.file("audio.m4a"), SIZE_MAX)->size();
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
        ctx.resolve = [&](const std::string& id) -> Resolution {
            resolved.push_back(id);
            if (live) {
                ResolvedStream r;
                r.live_url = "https://manifest.example/master.m3u8";
                return r;
            }
            if (addresses.empty()) return std::nullopt;
            ResolvedStream r{addresses.front().first, addresses.front().second, streams.video_length,
                             streams.audio_length};
            r.client = resolved.size() == 1 ? "VISIONOS" : "IOS";  // the client each answer came from
            if (addresses.size() > 1) addresses.erase(addresses.begin());
            Resolution got(r);
            got.answer = answer;
            return got;
        };
        ctx.room = [&](std::uint64_t more) { return room_for ? room_for(more) : room; };
        ctx.notice = [&](const std::string& text) { notices.push_back(text); };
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
    std::function<Room(std::uint64_t)> room_for;  // in place of `room` when set
    std::vector<std::string> notices;
    std::string log;
    bool live = false;                           // the answer is a live stream's
    std::shared_ptr<const PlayerAnswer> answer;  // with the streams, when set
};

DownloadEntry queued(const std::string& id, const std::string& duration = "0:06") {
    DownloadEntry e;
    e.video = {id, "Title", "Author", "9 views", duration, "https://i.ytimg.com/vi/" + id + "/mqdefault.jpg"};
    return e;
}

// The joined file is checked against the answer's length; the card's text
// counts only when no answer tells it (a card with a wrong text, or none).
TEST(DownloadVideo, TheAnswersLengthIsTheVideosLength) {
    Streams s;
    ASSERT_TRUE(s.ok);
    test::LocalHttpServer server(s.routes());
    ASSERT_TRUE(server.ok());
    auto six_seconds = std::make_shared<PlayerAnswer>();
    six_seconds->details.length_seconds = 6;
    for (const std::string card : {"0:30", ""}) {
        Downloader run(s);
        run.addresses = {{server.base() + "/video", server.base() + "/audio"}};
        run.answer = six_seconds;
        const DownloadEntry done = run.download(queued("len" + std::to_string(card.size()), card));
        EXPECT_EQ(done.state, State::Done) << card << ": " << done.reason << "\n" << run.log;
        EXPECT_EQ(done.seconds, 6u) << card;
    }
    // Without an answer, the card's wrong text is what the file is held to.
    Downloader run(s);
    run.addresses = {{server.base() + "/video", server.base() + "/audio"}};
    const DownloadEntry refused = run.download(queued("len9", "0:30"));
    EXPECT_EQ(refused.state, State::Failed) << run.log;
    EXPECT_EQ(refused.reason, "the joined file is not the video's length");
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

// The service cuts the first client's picture after its first megabytes and
// refuses it from then on: the renewal asks the next client of the order,
// whose addresses bring the rest.
TEST(DownloadVideo, AStreamTheServiceCutsIsRenewedWithTheNextClient) {
    Streams s;
    ASSERT_TRUE(s.ok);
    const auto made = run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "nullsrc=s=320x180:r=10:d=6,geq=lum='random(1)*255':cb=128:cr=128", "-c:v", "mpeg4",
                                   "-q:v", "4", "-f", "mp4", s.dir.file("video.mp4")});
    ASSERT_TRUE(made && made->exit_status == 0);
    s.video_length = read_file(s.dir.file("video.mp4"), SIZE_MAX)->size();
    ASSERT_GT(s.video_length, 2u * 1024 * 1024);
    Json routes = s.routes();
    routes["/cut/video"] =
        Json::array({Json{{"file", s.dir.file("video.mp4")}, {"ranges", true}, {"cut_after", 2 * 1024 * 1024}},
                     Json{{"status", 403}, {"body", "forbidden"}}});
    test::LocalHttpServer server(routes);
    ASSERT_TRUE(server.ok());
    Downloader run(s);
    run.addresses = {{server.base() + "/cut/video", server.base() + "/audio"},
                     {server.base() + "/video", server.base() + "/audio"}};
    const DownloadEntry done = run.download(queued("abc-DEF_123"));
    EXPECT_EQ(done.state, State::Done) << done.reason << "\n" << run.log;
    EXPECT_EQ(run.resolved, (std::vector<std::string>{"abc-DEF_123", "abc-DEF_123 VISIONOS"})) << run.log;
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
        bool live = false;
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
        {"a live stream",
         queued("v1"),
         {good},
         Room::Enough,
         State::Failed,
         "live streams cannot be downloaded",
         {},
         true},
    };
    for (const auto& c : cases) {
        Downloader run(s);
        run.addresses = c.addresses;
        run.room = c.room;
        run.live = c.live;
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

// The join: the card must hold the whole video again beside its pieces;
// pieces whole in length that do not join are downloaded again once; a
// whole joined file already on the card is the download.
TEST(DownloadVideo, TheJoinNeedsRoomWholePiecesAndKeepsWhatIsWhole) {
    Streams s;
    ASSERT_TRUE(s.ok);
    Json routes = s.routes();
    // Bytes of the streams' lengths that no player can read.
    routes["/noise/video"] = {{"fill", "x"}, {"size", s.video_length}, {"ranges", true}};
    routes["/noise/audio"] = {{"fill", "x"}, {"size", s.audio_length}, {"ranges", true}};
    test::LocalHttpServer server(routes);
    ASSERT_TRUE(server.ok());
    const std::pair<std::string, std::string> good = {server.base() + "/video", server.base() + "/audio"};
    const auto downloaded = [&](const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r["path"] == path;
        return n;
    };
    // Pieces whole on the card, as a run that ended before the join left
    // them.
    const auto pieces_on_card = [&](Downloader& run, const std::string& fill) {
        DownloadEntry e = queued("v1");
        e.state = State::Downloading;
        e.video_done = e.video_length = s.video_length;
        e.audio_done = e.audio_length = s.audio_length;
        run.app.write("downloads/v1.video.part",
                      fill.empty() ? s.dir.read("video.mp4") : std::string(s.video_length, 'x'));
        run.app.write("downloads/v1.audio.part",
                      fill.empty() ? s.dir.read("audio.m4a") : std::string(s.audio_length, 'x'));
        return e;
    };

    {  // Room for each piece, not for the join: paused, the pieces kept.
        Downloader run(s);
        run.addresses = {good};
        run.room_for = [&](std::uint64_t more) {
            return more > std::max(s.video_length, s.audio_length) ? Room::CardFull : Room::Enough;
        };
        const DownloadEntry got = run.download(queued("v1"));
        EXPECT_EQ(got.state, State::Paused) << run.log;
        EXPECT_EQ(got.reason, kCardFullReason);
        EXPECT_EQ(run.app.list("downloads"), (std::vector<std::string>{"v1.audio.part", "v1.video.part"}));
        EXPECT_EQ(got.video_done, s.video_length);
    }
    {  // Damaged pieces: downloaded again once, said, then done.
        Downloader run(s);
        run.addresses = {good};
        const std::size_t before = downloaded("/video");
        const DownloadEntry got = run.download(pieces_on_card(run, "x"));
        EXPECT_EQ(got.state, State::Done) << got.reason << "\n" << run.log;
        EXPECT_EQ(downloaded("/video"), before + 1);
        EXPECT_TRUE(test::contains(run.log, "[Download] v1: the pieces could not be joined; downloading them again\n"));
        EXPECT_EQ(run.notices, std::vector<std::string>{"Downloading 'Title' again: its pieces could not be joined"});
        EXPECT_EQ(run.app.list("downloads"), std::vector<std::string>{"v1.mkv"});
        EXPECT_EQ(got.file_size, run.app.read("downloads/v1.mkv").size());
    }
    {  // Damaged again from the service: failed, nothing half-done kept.
        Downloader run(s);
        run.addresses = {{server.base() + "/noise/video", server.base() + "/noise/audio"}};
        const DownloadEntry got = run.download(pieces_on_card(run, "x"));
        EXPECT_EQ(got.state, State::Failed) << run.log;
        EXPECT_EQ(got.reason, kJoinFailedReason);
        EXPECT_EQ(run.notices.size(), 1u);
        for (const auto& name : run.app.list("downloads")) EXPECT_EQ(name.find(".mkv"), std::string::npos) << name;
    }
    {  // Joined before a kill, not yet on record: done with no request.
        Downloader run(s);
        DownloadEntry e = pieces_on_card(run, "");
        const auto joined_now =
            run_capture(join_args(run.app.file("downloads/v1.video.part"), run.app.file("downloads/v1.audio.part"),
                                  run.app.file("downloads/v1.mkv")));
        ASSERT_TRUE(joined_now && joined_now->exit_status == 0);
        const DownloadEntry got = run.download(e);
        EXPECT_EQ(got.state, State::Done) << got.reason << "\n" << run.log;
        EXPECT_TRUE(run.resolved.empty());
        EXPECT_EQ(run.states, std::vector<std::string>{"done"});
        EXPECT_EQ(run.app.list("downloads"), std::vector<std::string>{"v1.mkv"});
        EXPECT_EQ(got.file_size, run.app.read("downloads/v1.mkv").size());
    }
    {  // A join cut short by the kill never has the video's name: it goes,
       // and the pieces are joined again.
        Downloader run(s);
        run.addresses = {good};
        DownloadEntry e = pieces_on_card(run, "");
        run.app.write("downloads/v1.join.part", "\x1a\x45\xdf\xa3 cut short");
        const DownloadEntry got = run.download(e);
        EXPECT_EQ(got.state, State::Done) << got.reason << "\n" << run.log;
        EXPECT_EQ(run.app.list("downloads"), std::vector<std::string>{"v1.mkv"});
    }
}

// The card fills while a piece arrives (the server cut or curl's write
// failed): the pause says the card is full, not that the connection was cut.
TEST(DownloadVideo, ACardThatFillsMidPieceSaysSo) {
    Streams s;
    ASSERT_TRUE(s.ok);
    Json routes = s.routes();
    routes["/cut"] = {{"file", s.dir.file("video.mp4")}, {"cut_after", s.video_length / 2}};
    test::LocalHttpServer server(routes);
    ASSERT_TRUE(server.ok());
    for (const bool full : {false, true}) {
        Downloader run(s);
        run.addresses = {{server.base() + "/cut", server.base() + "/audio"}};
        run.room_for = [&](std::uint64_t more) { return full && more == 0 ? Room::CardFull : Room::Enough; };
        const DownloadEntry got = run.download(queued("v1"));
        EXPECT_EQ(got.state, State::Paused) << run.log;
        EXPECT_EQ(got.reason, full ? kCardFullReason : "the connection was cut") << run.log;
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
        std::atomic<bool> room{false};
        QueueRun run(s, full, server.base(),
                     [&](std::uint64_t) { return room.load() ? Room::Enough : Room::CardFull; });
        run.queue->wait_idle();
        EXPECT_EQ(run.states(), (std::vector<std::string>{"v1 paused: card full", "v2 queued"}));
        EXPECT_EQ(run.queue->take_notice(), std::string("Card full: download paused"));
        EXPECT_EQ(run.queue->take_notice(), std::nullopt);
        // Retry takes the paused one up at once (here into a card still
        // full); one that is not paused or failed is not touched.
        EXPECT_FALSE(run.queue->retry("v2").changed);
        EXPECT_TRUE(run.queue->retry("v1").changed);
        run.queue->wait_idle();
        EXPECT_EQ(run.states(), (std::vector<std::string>{"v1 paused: card full", "v2 queued"}));
        (void)run.queue->take_notice();
        room = true;
        EXPECT_TRUE(run.queue->retry("v1").changed);
        run.queue->wait_idle();
        EXPECT_EQ(run.states(), (std::vector<std::string>{"v1 done", "v2 done"}));
    }
    ASSERT_TRUE(save_downloads({queued("v1"), queued("v2")}, full.path()));
    (void)std::remove(full.file("downloads/v1.mkv").c_str());
    (void)std::remove(full.file("downloads/v2.mkv").c_str());
    {
        QueueRun run(s, full, server.base(), [](std::uint64_t) { return Room::CardFull; });
        run.queue->wait_idle();
        EXPECT_EQ(run.states(), (std::vector<std::string>{"v1 paused: card full", "v2 queued"}));
    }
    QueueRun again(s, full, server.base(),
                   [](std::uint64_t) { return Room::Enough; });  // space freed, program started again
    again.queue->wait_idle();
    EXPECT_EQ(again.states(), (std::vector<std::string>{"v1 done", "v2 done"}));
}

// A power cut after "done" can leave a file that never reached the card:
// at the next start a done download whose file is missing or shorter than
// recorded is downloaded again, and the screen says so; a whole one stays.
TEST(DownloadQueueThread, DoneDownloadsThatAreNotWholeOnTheCardAreDownloadedAgain) {
    Streams s;
    ASSERT_TRUE(s.ok);
    test::LocalHttpServer server(s.routes());
    ASSERT_TRUE(server.ok());
    test::TempDir app;
    {
        QueueRun run(s, app, server.base(), [](std::uint64_t) { return Room::Enough; });
        for (const char* id : {"v1", "v2", "v3"}) EXPECT_TRUE(run.queue->queue(queued(id).video).changed);
        run.queue->wait_idle();
    }
    const auto done = load_downloads(app.path());
    ASSERT_EQ(done.size(), 3u);
    for (const auto& e : done) EXPECT_EQ(e.file_size, app.read("downloads/" + e.video.id + ".mkv").size());
    const std::string whole = app.read("downloads/v3.mkv");
    ASSERT_EQ(std::remove(app.file("downloads/v1.mkv").c_str()), 0);
    app.write("downloads/v2.mkv", "");
    const std::size_t asked = server.requests().size();
    {
        QueueRun run(s, app, server.base(), [](std::uint64_t) { return Room::Enough; });
        EXPECT_EQ(run.queue->take_notice(),
                  std::string("2 downloads were not whole on the card: downloading them again"));
        run.queue->wait_idle();
        EXPECT_EQ(run.states(), (std::vector<std::string>{"v1 done", "v2 done", "v3 done"}));
    }
    EXPECT_GT(server.requests().size(), asked);
    EXPECT_EQ(app.read("downloads/v3.mkv"), whole);  // untouched
    for (const char* id : {"v1", "v2"}) EXPECT_GT(app.read(std::string("downloads/") + id + ".mkv").size(), 1000u);
}

// One bad field hides nothing: the damaged entry is kept in a file of its
// own and said on screen, the rest load. Files of downloads/ that no entry
// names: a whole video is adopted, the rest of the program's files go,
// anything else stays.
TEST(DownloadQueueThread, ADamagedEntryOrAStrayFileHidesNothing) {
    Streams s;
    ASSERT_TRUE(s.ok);
    test::LocalHttpServer server(s.routes());
    ASSERT_TRUE(server.ok());
    test::TempDir app;
    DownloadEntry done = queued("v1");
    done.state = State::Done;
    done.seconds = 6;
    std::string text = serialize_downloads({done, queued("v2")});
    const std::string damaged = R"({"id": "v3", "title": "T", "author": "A", "views": "", "duration": "", )"
                                R"("thumbnail_url": "", "state": "done", "reason": "", "seconds": "six"})";
    text.insert(text.rfind(']'), "," + damaged);
    app.write("downloads.json", text);
    const auto joined = run_capture(join_args(s.dir.file("video.mp4"), s.dir.file("audio.m4a"), app.file("stray.mkv")));
    ASSERT_TRUE(joined && joined->exit_status == 0);
    app.write("downloads/v1.mkv", app.read("stray.mkv"));
    app.write("downloads/orphan01.mkv", app.read("stray.mkv"));
    app.write("downloads/orphan01.jpg", "jpg");
    app.write("downloads/broken1.mkv", "not a video");
    app.write("downloads/gone0001.video.part", "piece");
    app.write("downloads/gone0001.jpg", "jpg");
    app.write("downloads/notes.txt", "the user's");
    {
        QueueRun run(s, app, server.base(), [](std::uint64_t) { return Room::Enough; });
        EXPECT_EQ(run.queue->take_notice(),
                  std::string("1 damaged download entry set aside in downloads.json.damaged"));
        run.queue->wait_idle();
        EXPECT_EQ(run.states(), (std::vector<std::string>{"v1 done", "v2 done", "orphan01 done"}));
        EXPECT_EQ(run.queue->file_of("orphan01"), app.file("downloads/orphan01.mkv"));
        const auto entries = run.queue->entries();
        EXPECT_EQ(entries[2].seconds, 6u);
        EXPECT_EQ(entries[2].video.title, "orphan01");
    }
    EXPECT_EQ(app.list("downloads"),
              (std::vector<std::string>{"notes.txt", "orphan01.jpg", "orphan01.mkv", "v1.mkv", "v2.jpg", "v2.mkv"}));
    EXPECT_TRUE(test::contains(app.read("downloads.json.damaged"), "\"six\"")) << app.read("downloads.json.damaged");
    EXPECT_EQ(load_downloads(app.path()).size(), 3u);
}

// The damaged entry cannot be written aside (every name for it is taken):
// the screen says so, and the file stays whole until the queue's first save
// keeps it aside whole.
TEST(DownloadQueueThread, ADamagedEntryThatCannotBeSetAsideIsKept) {
    Streams s;
    ASSERT_TRUE(s.ok);
    test::LocalHttpServer server(s.routes());
    ASSERT_TRUE(server.ok());
    test::TempDir app;
    std::string text = serialize_downloads({queued("v2")});
    text.insert(text.rfind(']'), R"(, {"id": "v3", "seconds": "six"})");
    app.write("downloads.json", text);
    app.write("downloads.json.damaged", "earlier");
    for (int n = 1; n < kUnreadableKeepLimit; ++n) app.write("downloads.json.damaged." + std::to_string(n), "earlier");
    {
        QueueRun run(s, app, server.base(), [](std::uint64_t) { return Room::Enough; });
        EXPECT_EQ(run.queue->take_notice(),
                  std::string("1 damaged download entry could not be set aside; downloads.json is kept"));
        // The queue's thread may save at any moment: the file is either still
        // there or already moved aside whole (the move comes before the write).
        const std::string now = app.read("downloads.json");
        EXPECT_TRUE(now == text || app.read("downloads.json.unreadable") == text) << now;
        run.queue->wait_idle();
        EXPECT_EQ(run.states(), (std::vector<std::string>{"v2 done"}));
    }
    EXPECT_EQ(app.read("downloads.json.unreadable"), text);
    EXPECT_EQ(load_downloads(app.path()).size(), 1u);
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
