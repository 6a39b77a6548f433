#include "player/engine/session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

#include "framebuffer/framebuffer.hpp"
#include "player/answer/resolve.hpp"
#include "player/features/chapter_jumps.hpp"
#include "player/features/details_row.hpp"
#include "player/features/listen_in_background.hpp"
#include "player/features/sleep_timer.hpp"
#include "player/proxy/live_stream.hpp"
#include "support/fake_machine.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
constexpr std::uint32_t kSentinel = 0xFF123456;

using test::contains;

// killall run for anything but the firmware's own processes.
std::vector<std::string> media_killalls(const test::FakeMachine& sys) {
    std::vector<std::string> out;
    for (const auto& c : sys.with_prefix("killall")) {
        if (!c.ends_with(" keymon") && !c.ends_with(" MainUI")) out.push_back(c);
    }
    return out;
}

// A session on a memory framebuffer with a fake machine: buttons are pressed
// at virtual times and the clock runs only when the session sleeps.
struct Rig {
    explicit Rig(Revision revision = Revision::R144, unsigned width = 1280, unsigned height = 720)
        : fb(Framebuffer::in_memory(width, height)),
          text(*Font::load(embedded_font_bytes(), nullptr), fb),
          sender(input.sender()),
          volume(sys),
          ctx{text,
              input,
              sys,
              volume,
              proxy,
              [this](const std::string& id, CancelToken* cancel) -> Resolution {
                  resolved.push_back(id);
                  if (!answers.empty()) {
                      auto next = answers.front();
                      answers.pop_front();
                      return next;
                  }
                  if (never_answers && cancel) {
                      // The user goes back while the request hangs.
                      sender.send(Button::B);
                      cancel->wait();
                      cancelled = true;
                      return {};
                  }
                  return stream;
              },
              [this](const ResolvedStream& s) {
                  auto handle = start_proxy(s, 0);
                  if (handle) {
                      source = (*handle)->source();
                      // The upstream refuses the first addresses at once.
                      if (refuse_first) source->record_refusal(0, UpstreamRefusal{403, "/video"});
                  }
                  return handle;
              },
              revision} {
        sys.sender = &sender;
        ctx.commands = &commands;
        ctx.now_playing = &now_playing;
        (void)features.add(std::make_unique<ChapterJumps>());
        ctx.features = &features;
        sys.files["/sys/class/graphics/fb0/modes"] = "U:1280x720p-60\n";
        std::fill(fb.pixels.begin(), fb.pixels.end(), kSentinel);
    }

    SessionResult run(const std::string& duration, std::uint32_t start = 0, bool separate_audio = true,
                      const std::shared_ptr<const PlayerAnswer>& answer = nullptr) {
        video.duration = duration;
        testing::internal::CaptureStdout();
        // The proxy the session plays from, kept unless the test keeps its
        // own: a stand-in serving the sound apart or not.
        if (!proxy.reuse(video.id)) {
            const ResolvedStream served{"http://127.0.0.1:1/v", separate_audio ? "http://127.0.0.1:1/a" : "", 100, 100};
            proxy.register_proxy(video.id, std::make_unique<ProxyHandle>(nullptr, std::thread{}, 8989,
                                                                         std::make_shared<StreamSource>(served)));
        }
        const SessionResult r = run_session(ctx, 8989, video, start, answer);
        log = testing::internal::GetCapturedStdout();
        return r;
    }
    SessionResult play(std::uint32_t start = 0, PlayOrigin origin = PlayOrigin::Chosen) {
        testing::internal::CaptureStdout();
        const SessionResult r = play_video(ctx, video, start, "", origin);
        log = testing::internal::GetCapturedStdout();
        return r;
    }
    int count(const std::string& part) const {
        int n = 0;
        for (auto at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
        return n;
    }

    Framebuffer fb;
    TextRenderer text;
    InputQueue input;
    ButtonSender sender;
    test::FakeMachine sys;
    VolumeControl volume;
    ActiveProxy proxy;
    PlayerContext ctx;
    VideoItem video{"vid00000001", "A video", "A channel", "1K views", "", ""};
    Resolution stream;
    std::deque<Resolution> answers;      // before `stream`, one per resolution
    bool never_answers = false;          // once `answers` ran out
    std::atomic<bool> cancelled{false};  // a request that never answered was cancelled
    std::vector<std::string> resolved;
    PlayerCommands commands;               // the session's mailbox
    NowPlayingBoard now_playing;           // what the session publishes
    PlayerFeatures features;               // the program's: the chapters' L2 and R2
    std::shared_ptr<StreamSource> source;  // of the proxy the session started
    bool refuse_first = false;
    std::string log;
};

TEST(Session, ButtonsNeedTheGuardTimeButTheDisplayDoesNot) {
    Rig rig;
    rig.sys.press_at(milliseconds(100), Button::A);   // within 250 ms: ignored
    rig.sys.press_at(milliseconds(120), Button::Up);  // shows the controls at once
    rig.sys.press_at(seconds(1), Button::B);
    const auto r = rig.run("5:00");
    EXPECT_EQ(r.end, SessionEnd::Exit);
    EXPECT_FALSE(contains(rig.log, "paused"));
    EXPECT_EQ(rig.fb.pixels[5], 0xFF0F0F0Fu);  // the display cleared the screen
    EXPECT_TRUE(contains(rig.log,
                         "[Player] User pressed Back (B / Menu): stopping playback and returning to "
                         "video grid at 1s...\n"));
    EXPECT_TRUE(contains(rig.log, "[Player] Video session ended with result: Exit\n"));
    EXPECT_EQ(rig.sys.with_prefix("signal TERM child").size(), 1u);
    EXPECT_EQ(rig.sys.with_prefix("kill child").size(), 1u);
    EXPECT_TRUE(media_killalls(rig.sys).empty());
}

TEST(Session, ForwardSeekStopsTwoSecondsBeforeTheEnd) {
    Rig rig;
    rig.sys.press_at(seconds(100), Button::Right);
    rig.sys.press_at(milliseconds(101500), Button::Right);  // at the limit already: nothing
    rig.sys.press_at(seconds(103), Button::X);
    const auto r = rig.run("1:43");
    EXPECT_EQ(r.end, SessionEnd::NextVideo);
    EXPECT_TRUE(contains(rig.log, "[Player] Fast forward: 100s -> 101s (+1s)\n"));
    EXPECT_EQ(rig.count("Fast forward"), 1);
    ASSERT_EQ(rig.sys.started.size(), 2u);
    EXPECT_TRUE(contains(rig.sys.started[1], "ffmpeg -y -ss 101 -threads 4"));
    EXPECT_TRUE(contains(rig.sys.started[1], "-ss 101 -re -i \"http://127.0.0.1:8989/audio\""));
    EXPECT_TRUE(contains(rig.log, "[Player] User pressed Next Video (R1/X).\n"));
}

// The simulator plays at its profile's screen size (the window's), whatever
// a modes file says: the Smart Pro's filled, the Brick's with the 16:9
// picture between bars, into the simulator's picture.
TEST(Session, TheSimulatorPlaysAtItsProfilesScreenSize) {
    struct Case {
        unsigned width, height;
        const char* size;
        const char* filter;
    };
    for (const Case& c :
         {Case{1280, 720, "1280x720", "-vf \"scale=1280:720:flags=fast_bilinear\" "},
          Case{1024, 768, "1024x768", "-vf \"scale=1024:576:flags=fast_bilinear,pad=1024:768:0:96:black\" "}}) {
        Rig rig(Revision::R144, c.width, c.height);
        rig.sys.press_at(seconds(2), Button::X);
        rig.run("1:00");
        EXPECT_TRUE(contains(rig.log, std::string("[Player] Launching Direct FB Video (") + c.size + ")")) << rig.log;
        ASSERT_FALSE(rig.sys.started.empty());
        EXPECT_TRUE(contains(rig.sys.started[0], c.filter)) << rig.sys.started[0];
        EXPECT_TRUE(contains(rig.sys.started[0], "/picture.fifo' ")) << rig.sys.started[0];
    }
}

// A card without a length text takes the player answer's: the forward
// seek stops before that end and the result carries it.
TEST(Session, ACardWithoutALengthTextTakesTheAnswersLength) {
    Rig rig;
    auto answer = std::make_shared<PlayerAnswer>();
    answer->details.length_seconds = 103;
    rig.sys.press_at(seconds(100), Button::Right);
    rig.sys.press_at(seconds(103), Button::X);
    const auto r = rig.run("", 0, true, answer);
    EXPECT_EQ(r.total_secs, 103u);
    EXPECT_TRUE(contains(rig.log, "[Player] Fast forward: 100s -> 101s (+1s)\n")) << rig.log;
}

// A live stream seeks within the window its playlist holds: back by 15 s
// and 60 s (never past the window's start), forward to the edge and never
// past it; the pipeline reads the proxy's playlist that far behind.
// The kept proxy serves a live stream whose picture playlist holds 40 s
// (20 segments of 2 s), its playlist read once: 34 s can be gone back.
std::shared_ptr<StreamSource> keep_live_proxy(Rig& rig) {
    std::string media = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:100\n";
    for (int i = 0; i < 20; ++i) media += "#EXTINF:2.0,\nhttps://cdn.example/" + std::to_string(i) + ".ts\n";
    rig.sys.captures.push_back(
        {0, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=640x360\nhttps://cdn.example/v.m3u8\n\n200", ""});
    rig.sys.captures.push_back({0, media + "\n200", ""});
    ResolvedStream live;
    live.live_url = "https://cdn.example/master.m3u8";
    auto handle = start_proxy(live, 0, rig.sys);
    if (!handle) return nullptr;
    auto source = (*handle)->source();
    int refused = 0;
    testing::internal::CaptureStdout();
    const auto primed = source->live().playlist(LivePath{LivePath::Kind::Playlist}, live.live_url, 0, 0, refused);
    (void)testing::internal::GetCapturedStdout();
    if (!primed) return nullptr;
    rig.proxy.register_proxy(rig.video.id, std::move(*handle));
    return source;
}

SessionResult run_live_session(Rig& rig) {
    MediaInput input(8989);
    input.live = true;
    rig.video.duration = "LIVE";
    testing::internal::CaptureStdout();
    const auto r = run_session(rig.ctx, input, rig.video, 0);
    rig.log = testing::internal::GetCapturedStdout();
    return r;
}

TEST(Session, ALiveStreamSeeksWithinItsWindowAndNeverPastTheEdge) {
    Rig rig;
    ASSERT_TRUE(keep_live_proxy(rig));
    const Button keys[] = {Button::Left, Button::Left, Button::L2, Button::Right, Button::R2, Button::Right};
    for (std::size_t i = 0; i < std::size(keys); ++i) rig.sys.press_at(seconds(1 + i), keys[i]);
    rig.sys.press_at(seconds(10), Button::B);
    const auto r = run_live_session(rig);
    EXPECT_EQ(r.end, SessionEnd::Exit);
    EXPECT_TRUE(r.live);
    std::vector<std::string> read;
    for (const auto& command : rig.sys.started) {
        const auto at = command.find("/live/");
        read.push_back(at == std::string::npos ? command : command.substr(at, command.find('"', at) - at));
    }
    EXPECT_EQ(read, (std::vector<std::string>{"/live/master.m3u8", "/live/b15/master.m3u8", "/live/b30/master.m3u8",
                                              "/live/b34/master.m3u8", "/live/b19/master.m3u8", "/live/master.m3u8"}))
        << rig.log;
    EXPECT_TRUE(contains(rig.log, "[Player] Live: 00:34 behind the edge (window 00:34)\n")) << rig.log;
    // L2 asked for 90 s behind: it stopped at the window's start and said so.
    EXPECT_EQ(rig.count("[Player] Live: stopped at the start of the window\n"), 1) << rig.log;
    EXPECT_TRUE(contains(rig.log, "[Player] Live: to the edge (window 00:34)\n")) << rig.log;
    EXPECT_TRUE(contains(rig.log, "[Player] Live: already at the edge\n")) << rig.log;
    for (const auto& command : rig.sys.started) EXPECT_FALSE(contains(command, "-ss ")) << command;
}

// Left before the proxy has read the stream's playlist: there is no
// window yet to go back in, and the player says so.
TEST(Session, ALiveStreamSaysWhenItsWindowIsNotKnownYet) {
    Rig rig;
    ResolvedStream live;
    live.live_url = "https://cdn.example/master.m3u8";
    auto handle = start_proxy(live, 0, rig.sys);
    ASSERT_TRUE(handle);
    rig.proxy.register_proxy(rig.video.id, std::move(*handle));
    rig.sys.press_at(seconds(1), Button::Left);
    rig.sys.press_at(seconds(3), Button::B);
    const auto r = run_live_session(rig);
    EXPECT_EQ(r.end, SessionEnd::Exit);
    EXPECT_TRUE(contains(rig.log, "[Player] Live: the stream's window is not known yet\n")) << rig.log;
    EXPECT_EQ(rig.sys.started.size(), 1u);
}

// A live stream watched for hours: its addresses are renewed before they
// expire while the pipeline plays on; a failed renewal keeps the old ones
// and is tried again minutes later, not at every frame.
TEST(Session, ALiveStreamRenewsItsAddressesInPlaceBeforeTheyExpire) {
    Rig rig;
    const auto source = keep_live_proxy(rig);
    ASSERT_TRUE(source);
    ResolvedStream renewed;
    renewed.live_url = "https://cdn.example/master2.m3u8";
    rig.answers = {std::nullopt, renewed};
    rig.sys.suspend_at(seconds(2), std::chrono::hours(3));
    rig.sys.suspend_at(seconds(4), std::chrono::minutes(2));
    rig.sys.suspend_at(seconds(6), std::chrono::minutes(3));
    rig.sys.press_at(seconds(8), Button::B);
    const auto r = run_live_session(rig);
    EXPECT_EQ(r.end, SessionEnd::Exit);
    EXPECT_EQ(rig.resolved.size(), 2u) << rig.log;
    EXPECT_EQ(rig.sys.started.size(), 1u);  // the pipeline was never stopped
    EXPECT_EQ(source->snapshot().stream.live_url, "https://cdn.example/master2.m3u8");
    EXPECT_TRUE(contains(rig.log, "[Player] Stream addresses are 180 min old; resolving the stream again\n"))
        << rig.log;
    EXPECT_TRUE(contains(rig.log, "[Player] Stream renewal failed (1/2)\n"));
    EXPECT_TRUE(contains(rig.log, "[Player] Stream addresses are 185 min old; resolving the stream again\n"));
    EXPECT_TRUE(contains(rig.log, " now serves the new addresses\n"));
    EXPECT_FALSE(contains(rig.log, "Auto-resuming"));
}

TEST(Session, RewindAlwaysRestartsEvenAtZero) {
    Rig rig;
    rig.sys.press_at(seconds(10), Button::Left);
    rig.sys.press_at(milliseconds(10500), Button::Left);
    rig.sys.press_at(seconds(12), Button::L1);
    const auto r = rig.run("10:00");
    EXPECT_EQ(r.end, SessionEnd::PrevVideo);
    EXPECT_TRUE(contains(rig.log, "[Player] Rewind: 10s -> 0s (-10s)\n"));
    EXPECT_TRUE(contains(rig.log, "[Player] Rewind: 0s -> 0s (-0s)\n"));
    ASSERT_EQ(rig.sys.started.size(), 3u);
    EXPECT_FALSE(contains(rig.sys.started[2], "-ss"));
    EXPECT_TRUE(contains(rig.log, "[Player] User pressed Prev Video (L1/Y).\n"));
}

TEST(Session, LargeStepsAndTheStopBeforeEachRestart) {
    Rig rig;
    rig.sys.existing.insert("/dev/fb0");  // the handheld's own pipeline
    rig.sys.press_at(seconds(30), Button::R2);
    rig.sys.press_at(milliseconds(40500), Button::L2);
    rig.sys.press_at(seconds(41), Button::Menu);
    rig.run("10:00", 0, /*separate_audio=*/false);
    EXPECT_TRUE(contains(rig.log, "[Player] Fast forward: 30s -> 90s (+60s)\n"));
    // 10 s after the restart at 90 s (and the stop's 60 ms): 100 s, back 60 s.
    EXPECT_TRUE(contains(rig.log, "[Player] Rewind: 100s -> 40s (-60s)\n"));
    ASSERT_EQ(rig.sys.started.size(), 3u);
    EXPECT_TRUE(contains(rig.sys.started[1], "/usr/bin/ffmpeg -ss 90 -threads 4"));
    EXPECT_TRUE(contains(rig.sys.started[1], "-map 0:a:0?"));
    // Each restart stops the pipeline first: mute, ask its group, kill it.
    const auto& c = rig.sys.commands;
    const auto first_start = std::find(c.begin(), c.end(), "start /bin/sh");
    const auto second_start = std::find(first_start + 1, c.end(), "start /bin/sh");
    const std::vector<std::string> between(first_start + 1, second_start);
    const auto mute =
        std::find(between.begin(), between.end(), "sh -c echo 1 > /sys/class/speaker/mute 2>/dev/null || true");
    const auto term = std::find(between.begin(), between.end(), "signal TERM child");
    const auto kill = std::find(between.begin(), between.end(), "kill child");
    EXPECT_TRUE(mute < term && term < kill && kill != between.end());
    EXPECT_TRUE(media_killalls(rig.sys).empty());
}

// Seek presses before the restarted pipeline starts add up: four Rights
// within 150 ms stop the pipeline once and start one new pipeline, 4 steps
// on; a seek after it has started restarts it again.
TEST(Session, SeeksBeforeTheRestartAddUpToOnePipeline) {
    Rig rig;
    for (const int ms : {10000, 10050, 10100, 10150}) rig.sys.press_at(milliseconds(ms), Button::Right);
    rig.sys.press_at(seconds(20), Button::Left);
    rig.sys.press_at(seconds(30), Button::B);
    const auto r = rig.run("10:00");
    EXPECT_EQ(r.end, SessionEnd::Exit);
    ASSERT_EQ(rig.sys.started.size(), 3u) << rig.log;
    EXPECT_TRUE(contains(rig.sys.started[1], "ffmpeg -y -ss 70 ")) << rig.sys.started[1];
    EXPECT_TRUE(contains(rig.log, "[Player] Fast forward: 55s -> 70s (+15s)\n")) << rig.log;
    EXPECT_EQ(rig.count("Fast forward"), 4);
    // Once for the four seeks, once for the Left, once for B.
    EXPECT_EQ(rig.sys.with_prefix("signal TERM child").size(), 3u);
    // 9 s after the pipeline at 70 s started (after the quarter second
    // the presses settle in), back 15 s.
    EXPECT_TRUE(contains(rig.log, "[Player] Rewind: 79s -> 64s (-15s)\n")) << rig.log;
}

// Every press counts, whatever the time between presses: before the
// settled seek's pipeline started, just as it starts, or after it.
TEST(Session, ThreeQuickPressesAreThreeSeeksAtAnySpacing) {
    for (const int gap : {100, 240, 250, 260, 400}) {
        Rig rig;
        rig.sys.existing.insert("/dev/fb0");
        for (int i = 0; i < 3; ++i) rig.sys.press_at(milliseconds(10000 + i * gap), Button::Right);
        rig.sys.press_at(seconds(20), Button::B);
        rig.run("10:00");
        EXPECT_EQ(rig.count("Fast forward"), 3) << gap;
        EXPECT_TRUE(contains(rig.log, "s -> 55s (+15s)\n")) << gap << rig.log;
        EXPECT_TRUE(contains(rig.sys.started.back(), "/usr/bin/ffmpeg -ss 55 ")) << gap;
    }
}

// Commands posted from another thread apply as the keys' do: a seek to a
// second, a line for the viewer, a pause, a stop; the mailbox holds a
// bounded number.
TEST(Session, CommandsPostedFromAnotherThreadApplyAsKeysDo) {
    Rig rig;
    const auto post_from_a_thread = [&](PlayerCommand command) {
        std::thread([&rig, command] { EXPECT_TRUE(rig.commands.post(command)); }).join();
    };
    using Kind = PlayerCommand::Kind;
    rig.sys.at(seconds(5), [&] { post_from_a_thread({Kind::SeekTo, 200, {}}); });
    rig.sys.at(seconds(8), [&] { post_from_a_thread({Kind::Say, 0, "Hello"}); });
    rig.sys.at(seconds(9), [&] { post_from_a_thread({Kind::Pause, 0, {}}); });
    rig.sys.at(seconds(12), [&] { post_from_a_thread({Kind::Stop, 0, {}}); });
    const auto r = rig.run("10:00");
    EXPECT_EQ(r.end, SessionEnd::Exit);
    EXPECT_TRUE(contains(rig.log, "[Player] Fast forward: 5s -> 200s (+195s)\n")) << rig.log;
    EXPECT_TRUE(contains(rig.log, "[Player] Video paused at 203s")) << rig.log;
    ASSERT_EQ(rig.sys.started.size(), 2u);
    EXPECT_TRUE(contains(rig.sys.started[1], "ffmpeg -y -ss 200 "));
    EXPECT_EQ(r.position, 203u);

    PlayerCommands full;
    for (std::size_t i = 0; i < PlayerCommands::kLimit; ++i) EXPECT_TRUE(full.post({Kind::Next, 0, {}}));
    EXPECT_FALSE(full.post({Kind::Stop, 0, {}}));
    EXPECT_EQ(full.take()->kind, Kind::Next);
}

// What plays is published as it plays, read from another thread: the
// card, the position, the answer's length, the height, pause, the chapter;
// nothing once the session ended.
TEST(Session, WhatPlaysIsPublishedForOtherThreads) {
    Rig rig;
    auto answer = std::make_shared<PlayerAnswer>();
    answer->details.length_seconds = 600;
    answer->details.description = "0:00 Start\n2:00 Middle\n5:00 End";
    answer->adaptive_formats = {StreamFormat{.itag = 136,
                                             .mime_type = "video/mp4; codecs=\"avc1.4d401f\"",
                                             .url = "https://media.test/720",
                                             .content_length = 1000,
                                             .height = 720}};
    std::vector<NowPlaying> seen;
    const auto look = [&] { std::thread([&] { seen.push_back(rig.now_playing.get()); }).join(); };
    rig.sys.at(seconds(130), look);
    rig.sys.press_at(seconds(140), Button::A);
    rig.sys.at(seconds(150), look);
    rig.sys.press_at(seconds(160), Button::B);
    rig.run("", 0, true, answer);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].playing);
    EXPECT_EQ(seen[0].card.id, "vid00000001");
    EXPECT_EQ(seen[0].length, 600u);
    EXPECT_EQ(seen[0].quality_height, 720u);
    EXPECT_EQ(seen[0].chapter, "Middle");
    EXPECT_FALSE(seen[0].paused);
    EXPECT_FALSE(seen[0].background);
    EXPECT_NEAR(seen[0].position, 130, 1);
    EXPECT_TRUE(seen[1].paused);
    EXPECT_NEAR(seen[1].position, 140, 1);
    EXPECT_FALSE(rig.now_playing.get().playing);
}

// A feature of the hooks alone (a timer that stops the video at 10 s, and
// takes Y): each hook is called with what plays, its command applied and
// its key taken before the table's.
struct StopAtTen final : PlayerFeature {
    void on_start(const VideoItem& card, const PlayerAnswer* answer) override {
        calls.push_back("start " + card.id + (answer ? " with answer" : ""));
    }
    std::optional<PlayerCommand> on_tick(const NowPlaying& now) override {
        if (now.position < 10) return std::nullopt;
        calls.push_back("stop at " + std::to_string(now.position));
        return PlayerCommand{PlayerCommand::Kind::Stop, 0, {}};
    }
    KeyAnswer on_key(Button button, const NowPlaying& now) override {
        if (button != Button::Y) return {};
        calls.push_back("Y at " + std::to_string(now.position));
        return {true, PlayerCommand{PlayerCommand::Kind::Say, 0, "Timer: 10 s"}};
    }
    void on_end(const NowPlaying& now) override { calls.push_back("end at " + std::to_string(now.position)); }
    std::vector<std::string> calls;
};

TEST(PlayerFeatures, HooksAreCalledAndTheirCommandsApply) {
    Rig rig;
    auto feature = std::make_unique<StopAtTen>();
    StopAtTen& timer = *feature;
    ASSERT_TRUE(rig.features.add(std::move(feature)));
    rig.sys.press_at(seconds(5), Button::Y);  // not the previous video: the feature takes it
    const auto r = rig.run("10:00", 0, true, std::make_shared<PlayerAnswer>());
    EXPECT_EQ(r.end, SessionEnd::Exit);
    EXPECT_EQ(timer.calls,
              (std::vector<std::string>{"start vid00000001 with answer", "Y at 5", "stop at 10", "end at 10"}));
    EXPECT_FALSE(contains(rig.log, "Prev Video"));
    PlayerFeatures many;
    for (std::size_t i = 0; i < PlayerFeatures::kLimit; ++i) EXPECT_TRUE(many.add(std::make_unique<StopAtTen>()));
    EXPECT_FALSE(many.add(std::make_unique<StopAtTen>()));
}

// Release 1.4.4 listens in background on Select; B and Menu still go back.
// Release 1.4.3 keeps B for that, and Select does nothing there.
TEST(Session, SelectListensInBackgroundOnTheNewerRelease) {
    Rig rig;
    (void)rig.features.add(std::make_unique<ListenInBackground>(Revision::R144));
    rig.sys.press_at(milliseconds(100), Button::Select);  // within the guard time: nothing
    rig.sys.press_at(seconds(20), Button::Select);
    const auto r = rig.run("5:00", 0, true);
    EXPECT_EQ(r.end, SessionEnd::Minimize);
    EXPECT_NEAR(r.position, 20, 1);
    EXPECT_EQ(r.port, 8989);
    EXPECT_TRUE(rig.proxy.separate_audio(rig.video.id));  // for the sound that goes on
    EXPECT_TRUE(contains(rig.log, "[Player] Listen in background (Select)\n"));
    EXPECT_TRUE(contains(rig.log, "[Player] User pressed B: Returning to selection list (with background audio) at "));
    for (const Button back : {Button::B, Button::Menu}) {
        Rig other;
        (void)other.features.add(std::make_unique<ListenInBackground>(Revision::R144));
        other.sys.press_at(seconds(3), back);
        EXPECT_EQ(other.run("5:00").end, SessionEnd::Exit);
    }
    Rig older(Revision::R143);
    (void)older.features.add(std::make_unique<ListenInBackground>(Revision::R143));
    older.sys.press_at(seconds(3), Button::Select);
    older.sys.press_at(seconds(9), Button::B);
    const auto kept = older.run("5:00");
    EXPECT_EQ(kept.end, SessionEnd::Minimize);
    EXPECT_NEAR(kept.position, 9, 1);
}

// The player's menu offers the sleep timer's choices and, on release
// 1.4.4, Listen in background, which goes on as B does on 1.4.3.
TEST(Session, TheMenuSetsTheSleepTimerAndListensInBackground) {
    for (const Revision revision : {Revision::R144, Revision::R143}) {
        Rig rig(revision);
        auto feature = std::make_unique<SleepTimer>(SleepTimerSeams{[&rig] { return rig.sys.now(); }, {}, nullptr});
        SleepTimer& timer = *feature;
        ASSERT_TRUE(rig.features.add(std::move(feature)));
        ASSERT_TRUE(rig.features.add(std::make_unique<ListenInBackground>(revision)));
        rig.sys.press_at(seconds(2), Button::Start);  // Speed, Sleep timer (Off), Listen in background
        rig.sys.press_at(seconds(3), Button::Down);
        rig.sys.press_at(seconds(4), Button::A);  // on Off, the one in force
        rig.sys.press_at(seconds(5), Button::Down);
        rig.sys.press_at(seconds(6), Button::A);  // 15 min
        rig.sys.press_at(seconds(10), Button::Start);
        rig.sys.press_at(seconds(11), Button::Down);
        rig.sys.press_at(seconds(12), Button::Down);  // 1.4.3: no further row, still the timer's
        rig.sys.press_at(seconds(13), Button::A);
        rig.sys.press_at(seconds(14), Button::B);
        rig.sys.press_at(seconds(20), Button::Menu);
        const auto r = rig.run("10:00", 0, false, std::make_shared<PlayerAnswer>());
        EXPECT_TRUE(contains(rig.log, "[Player] Sleep timer: 15 min\n")) << rig.log;
        EXPECT_EQ(timer.choice(), SleepChoice::Minutes15);
        const auto rows = timer.menu_rows(rig.now_playing.get());
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].label, "Sleep timer");
        EXPECT_EQ(rows[0].choices.size(), kSleepChoices.size());
        if (revision == Revision::R144) {
            EXPECT_EQ(r.end, SessionEnd::Minimize);
            EXPECT_NEAR(r.position, 10, 1);  // where the video stood as the menu opened
            EXPECT_TRUE(contains(rig.log, "[Player] Listen in background (the menu)\n"));
        } else {
            EXPECT_EQ(r.end, SessionEnd::Exit);  // Menu, after B closed the timer's page
        }
    }
}

// The sleep timer on the session's clock: the sound fades through the
// codec in the last ten seconds, then the session stops as B would (its
// position kept); a key during the fade cancels the end and says so.
TEST(Session, TheSleepTimerFadesAndStopsOrAKeyCancelsIt) {
    for (const bool cancel : {false, true}) {
        Rig rig;
        rig.sys.existing.insert("/dev/fb0");
        rig.sys.files["/mnt/UDISK/system.json"] = R"({"vol": 20})";
        auto feature = std::make_unique<SleepTimer>(
            SleepTimerSeams{[&rig] { return rig.sys.now(); }, [&rig](int p) { rig.volume.fade(p); }, nullptr});
        SleepTimer& timer = *feature;
        ASSERT_TRUE(rig.features.add(std::move(feature)));
        (void)timer.choose(SleepChoice::Minutes15, NowPlaying{});
        if (cancel) {
            rig.sys.press_at(seconds(15 * 60 - 4), Button::A);
            rig.sys.press_at(seconds(16 * 60), Button::B);
        }
        const auto r = rig.run("30:00");
        EXPECT_EQ(r.end, SessionEnd::Exit);
        EXPECT_NEAR(r.position, cancel ? 960 : 900, 1);
        EXPECT_EQ(contains(rig.log, "[Player] Sleep timer: playback stops\n"), !cancel);
        EXPECT_EQ(contains(rig.log, "[Player] Sleep timer off (a key during the fade)\n"), cancel);
        EXPECT_EQ(rig.sys.with_prefix("signal STOP child").size(), 0u);  // the key did not pause
        // The fade steps the codec's attenuation alone, never the
        // firmware's level, and ends on the level as set.
        std::vector<std::string> steps;
        for (const auto& c : rig.sys.with_prefix("tinymix set 3 ")) steps.push_back(c.substr(14));
        const std::vector<std::string> full{"6", "12", "18", "25", "31", "37", "44", "50", "56"};
        const auto first = std::find(steps.begin(), steps.end(), "6");
        ASSERT_NE(first, steps.end());
        const std::vector<std::string> faded(first, steps.end() - 1);
        EXPECT_EQ(faded, cancel ? std::vector<std::string>(full.begin(), full.begin() + 6) : full);
        EXPECT_EQ(steps.back(), "0");
        for (const auto& c : rig.sys.with_prefix("& /usr/trimui/bin/systemval vol")) EXPECT_TRUE(c.ends_with(" 20"));
        EXPECT_EQ(timer.choice(), SleepChoice::Off);
    }
}

TEST(Session, InterruptedPipelineIsResumedFiveTimesThenTheNextVideo) {
    Rig rig;
    for (int i = 0; i < 6; ++i) rig.sys.plans.push_back({seconds(50), 1});
    const auto r = rig.run("10:00");
    EXPECT_EQ(r.end, SessionEnd::GaveUp);
    EXPECT_TRUE(contains(rig.log,
                         "[Player] Playback pipeline interrupted at 50s / 600s (status: 1). "
                         "Auto-resuming (1/5)...\n"));
    EXPECT_TRUE(contains(rig.log, "Auto-resuming (5/5)...\n"));
    EXPECT_TRUE(contains(rig.log, "[Player] Auto-resume threshold exceeded (6/5). Advancing to next video.\n"));
    ASSERT_EQ(rig.sys.started.size(), 6u);
    EXPECT_TRUE(contains(rig.sys.started[1], "-ss 50 -threads 4"));
    EXPECT_TRUE(contains(rig.sys.started[2], "-ss 100 -threads 4"));
}

TEST(Session, EndOfStreamCountsAsFinishedNearTheEndOrWithStatusZero) {
    struct Case {
        std::string duration;
        int seconds_played;
        int status;
        bool finished;
    };
    const Case cases[] = {
        {"1:43", 100, 0, true},  // 100 + 4 >= 103
        {"1:43", 98, 0, false},  // too early: interrupted, even with status 0
        {"LIVE", 10, 0, true},   // no length: status 0 decides
        {"", 10, 1, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.sys.plans.push_back({seconds(c.seconds_played), c.status});
        rig.sys.press_at(seconds(c.seconds_played + 30), Button::B);
        const auto r = rig.run(c.duration);
        EXPECT_EQ(contains(rig.log, "[Player] Video finished naturally at " + std::to_string(c.seconds_played) + "s"),
                  c.finished)
            << c.duration << " " << c.seconds_played;
        EXPECT_EQ(r.end, c.finished ? SessionEnd::Finished : SessionEnd::Exit) << c.duration;
    }
}

TEST(Session, PauseFreezesThePositionAndShowsTheDisplay) {
    Rig rig;
    rig.sys.press_at(seconds(5), Button::A);
    rig.sys.press_at(seconds(65), Button::A);
    rig.sys.press_at(seconds(70), Button::Right);
    rig.sys.press_at(seconds(71), Button::B);
    rig.run("10:00");
    EXPECT_TRUE(contains(rig.log, "[Player] Video paused at 5s (capturing live screen)\n"));
    EXPECT_TRUE(contains(rig.log, "[Player] Video resumed\n"));
    EXPECT_TRUE(contains(rig.log, "[Player] Fast forward: 10s -> 25s (+15s)\n"));
    EXPECT_EQ(rig.sys.with_prefix("signal STOP child").size(), 1u);
    EXPECT_EQ(rig.sys.with_prefix("signal CONT child").size(), 1u);
}

TEST(Session, VolumeButtonsStepTheSystemLevel) {
    Rig rig;
    rig.sys.existing.insert("/dev/fb0");
    rig.sys.files["/mnt/UDISK/system.json"] = R"({"vol": 20})";
    rig.sys.press_at(milliseconds(50), Button::VolumeUp);
    rig.sys.press_at(seconds(1), Button::B);
    rig.run("1:00");
    EXPECT_EQ(rig.sys.with_prefix("& /usr/trimui/osd/show_volume_msg.sh 20").size(), 1u);
    EXPECT_GE(rig.sys.with_prefix("& /usr/trimui/bin/systemval vol 20").size(), 3u);
    EXPECT_EQ(rig.volume.volume_level(), 100);
}

TEST(Session, PipelineThatCannotStartEndsAsFailed) {
    Rig rig;
    rig.sys.fail_start = true;
    const auto r = rig.run("1:00");
    EXPECT_EQ(r.end, SessionEnd::Failed);
    EXPECT_FALSE(r.played);
    EXPECT_EQ(r.failure.reason, "The player could not be started");
    EXPECT_TRUE(contains(rig.log, "[Player] Failed to spawn ffmpeg/aplay pipeline.\n"));
    EXPECT_TRUE(media_killalls(rig.sys).empty());
}

TEST(Session, OlderReleaseMinimisesOnBAndExitsOnMenu) {
    Rig rig(Revision::R143);
    rig.sys.press_at(seconds(5), Button::A);
    rig.sys.press_at(seconds(6), Button::A);
    rig.sys.press_at(seconds(20), Button::B);
    const auto r = rig.run("5:00", 0, true);
    EXPECT_EQ(r.end, SessionEnd::Minimize);
    EXPECT_EQ(r.position, 19u);
    EXPECT_EQ(r.total_secs, 300u);
    EXPECT_EQ(r.port, 8989);
    EXPECT_TRUE(rig.proxy.separate_audio(rig.video.id));  // for the sound that goes on
    EXPECT_TRUE(contains(rig.log, "[Player] Video paused at 5s (frozen on screen)\n"));
    EXPECT_EQ(rig.fb.pixels[5], kSentinel);  // nothing drawn over the frozen frame
    EXPECT_TRUE(
        contains(rig.log, "[Player] User pressed B: Returning to selection list (with background audio) at 19s...\n"));
    EXPECT_EQ(rig.sys.with_prefix("fbset -fb /dev/fb0 -g 1280 720 1280 720 32").size(), 1u);

    Rig menu(Revision::R143);
    menu.sys.press_at(seconds(2), Button::Menu);
    EXPECT_EQ(menu.run("5:00").end, SessionEnd::Exit);
    EXPECT_TRUE(
        contains(menu.log, "[Player] User pressed Exit (Menu). Stopping playback and returning to selection list.\n"));
}

// The video the user chose that cannot be played says why on the player's
// screen for 4 s or until a button; one the list went on to by itself
// returns at once with its reason. Neither starts a pipeline or asks twice.
TEST(PlayVideo, AVideoThatCannotPlayShowsWhyAndFails) {
    const PlayFailure why{"This video is private", "Sign in if you've been granted access to this video"};
    Rig rig;
    rig.stream = Resolution::failed(why);
    auto r = rig.play(30);
    EXPECT_EQ(r.end, SessionEnd::Failed);
    EXPECT_FALSE(r.played);
    EXPECT_EQ(r.failure.reason, why.reason);
    EXPECT_EQ(r.failure.detail, why.detail);
    EXPECT_TRUE(contains(rig.log, "[Player] Resolving YouTube stream for 'A video' (vid00000001) seek=30s\n"));
    EXPECT_TRUE(contains(rig.log, "[Player] Failed to resolve playable stream for 'vid00000001'.\n"));
    EXPECT_GE(rig.sys.slept, seconds(4));
    EXPECT_LT(rig.sys.slept, milliseconds(4100));
    EXPECT_NE(rig.fb.pixels[0], kSentinel);  // the reason screen was drawn
    EXPECT_TRUE(rig.sys.started.empty());
    EXPECT_EQ(rig.resolved.size(), 1u);

    Rig pressed;
    pressed.stream = Resolution::failed(why);
    pressed.sys.press_at(seconds(1), Button::A);
    EXPECT_EQ(pressed.play().end, SessionEnd::Failed);
    EXPECT_LT(pressed.sys.slept, milliseconds(1100));

    Rig continued;
    continued.stream = Resolution::failed(why);
    r = continued.play(0, PlayOrigin::Continued);
    EXPECT_EQ(r.end, SessionEnd::Failed);
    EXPECT_EQ(r.failure.reason, why.reason);
    EXPECT_LT(continued.sys.slept, seconds(1));  // no reason screen

    Rig offline;  // no answer at all
    offline.stream = Resolution();
    EXPECT_EQ(offline.play(0, PlayOrigin::Continued).failure.reason, "No connection");
}

// B while the request hangs ends the session at once, the request with it.
TEST(PlayVideo, BackDuringAResolutionThatNeverAnswersEndsAtOnce) {
    Rig rig;
    rig.never_answers = true;
    const auto r = rig.play();
    EXPECT_EQ(r.end, SessionEnd::Exit);
    EXPECT_FALSE(r.played);
    EXPECT_TRUE(rig.sys.started.empty());
    EXPECT_TRUE(contains(rig.log,
                         "[Player] User pressed Back while the stream was being resolved; cancelling the "
                         "request\n"));
}

// The next background track's streams are resolved while B and Menu can
// end the request: B then stops the sound, the request cancelled.
TEST(PlayVideo, BWhileTheNextBackgroundTrackIsResolvedStopsIt) {
    Rig rig;
    rig.never_answers = true;
    testing::internal::CaptureStdout();
    const auto r = start_background_stream(rig.ctx, rig.video, 0);
    rig.log = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, kBackgroundStoppedText);
    EXPECT_TRUE(rig.cancelled);
    EXPECT_TRUE(rig.proxy.empty());
    EXPECT_TRUE(contains(
        rig.log, "[Player] User pressed Back while the next track was being resolved; cancelling the request\n"))
        << rig.log;
}

TEST(PlayVideo, KeptProxyIsReusedAndReleasedAfterTheSession) {
    Rig rig;
    auto handle = start_proxy(ResolvedStream{"http://127.0.0.1:1/v", "http://127.0.0.1:1/a", 0, 0}, 0);
    ASSERT_TRUE(handle);
    const auto port = (*handle)->port();
    rig.proxy.register_proxy("vid00000001", std::move(*handle));
    rig.sys.press_at(seconds(1), Button::B);
    EXPECT_EQ(rig.play(40).end, SessionEnd::Exit);
    EXPECT_TRUE(contains(rig.log, "[Player] Reusing active HTTP streaming proxy on 127.0.0.1:" + std::to_string(port)));
    EXPECT_TRUE(rig.resolved.empty());
    EXPECT_TRUE(
        contains(rig.sys.started.at(0), "-ss 40 -re -i \"http://127.0.0.1:" + std::to_string(port) + "/audio\""));
    EXPECT_TRUE(rig.proxy.empty());
}

// With chapters in the answer's description, L2 and R2 go to chapter
// starts (back to the start of the one playing, on to the next); R2 in the
// last chapter says so and stays.
TEST(Session, LargeStepsGoByChapterWhenTheVideoHasThem) {
    Rig rig;
    auto answer = std::make_shared<PlayerAnswer>();
    answer->details.description = "Parts:\n0:00 Opening\n1:00 The middle\n9:00 Last words\n";
    rig.sys.press_at(seconds(30), Button::R2);
    rig.sys.press_at(milliseconds(40500), Button::L2);
    rig.sys.press_at(seconds(50), Button::R2);
    rig.sys.press_at(seconds(60), Button::R2);
    rig.sys.press_at(seconds(61), Button::Menu);
    rig.run("10:00", 0, false, answer);
    EXPECT_TRUE(contains(rig.log, "[Player] Chapter: 30s -> 60s (The middle)\n")) << rig.log;
    EXPECT_TRUE(contains(rig.log, "[Player] Chapter: 70s -> 60s (The middle)\n")) << rig.log;
    EXPECT_TRUE(contains(rig.log, "[Player] Chapter: 69s -> 540s (Last words)\n")) << rig.log;
    EXPECT_EQ(rig.count("[Player] Chapter: "), 3) << rig.log;  // none past the last
    EXPECT_EQ(rig.count("[Player] R2 in the last chapter: none after it\n"), 1) << rig.log;
    EXPECT_EQ(rig.count("[Player] Fast forward"), 0);
    ASSERT_EQ(rig.sys.started.size(), 4u);
    EXPECT_TRUE(contains(rig.sys.started[3], "-ss 540 "));
}

// The menu lists the rows the features add after the player's own: the
// chapters' page plays from the one chosen, and a row without choices is
// picked with what plays at that moment, its line said as the menu goes.
TEST(Session, TheMenuShowsTheFeaturesRowsAndAppliesWhatTheyPick) {
    struct Probe final : PlayerFeature {
        std::vector<FeatureRow> menu_rows(const NowPlaying& now) override {
            opened_at.push_back(now.position);
            return {{"Probe", "on", {}, [this](std::size_t choice, const NowPlaying& at) {
                         picked.emplace_back(choice, at.position);
                         return PlayerCommand{PlayerCommand::Kind::Say, 0, "Probe picked"};
                     }}};
        }
        std::vector<std::uint32_t> opened_at;
        std::vector<std::pair<std::size_t, std::uint32_t>> picked;
    };
    Rig rig;
    auto probe = std::make_unique<Probe>();
    Probe& seen = *probe;
    ASSERT_TRUE(rig.features.add(std::move(probe)));
    auto answer = std::make_shared<PlayerAnswer>();
    answer->details.description = "Parts:\n0:00 Opening\n1:00 The middle\n9:00 Last words\n";
    rig.sys.press_at(seconds(2), Button::Start);  // Speed, Chapters, "Probe: on"
    rig.sys.press_at(seconds(3), Button::Down);
    rig.sys.press_at(seconds(4), Button::A);     // on "00:00  Opening", the one playing
    rig.sys.press_at(seconds(5), Button::Down);  // "01:00  The middle"
    rig.sys.press_at(seconds(6), Button::A);
    rig.sys.press_at(seconds(10), Button::Start);
    rig.sys.press_at(seconds(11), Button::Down);
    rig.sys.press_at(seconds(12), Button::Down);
    rig.sys.press_at(seconds(13), Button::A);
    rig.sys.press_at(seconds(15), Button::Menu);
    rig.run("10:00", 0, false, answer);
    EXPECT_TRUE(contains(rig.log, "[Player] Chapter: 5s -> 60s (The middle)\n")) << rig.log;
    ASSERT_EQ(seen.opened_at.size(), 2u);
    EXPECT_EQ(seen.opened_at[0], 2u);
    ASSERT_EQ(seen.picked.size(), 1u);
    EXPECT_EQ(seen.picked[0].first, 0u);
    EXPECT_GT(seen.picked[0].second, 60u);  // where the chosen chapter went on
    // The menu, the chapter, the menu again, then the pipeline without it.
    ASSERT_EQ(rig.sys.started.size(), 5u) << rig.log;
    EXPECT_TRUE(contains(rig.sys.started[2], "-ss 60 ")) << rig.sys.started[2];
    EXPECT_TRUE(contains(rig.sys.started[3], "-s 520x258 ")) << rig.sys.started[3];
    EXPECT_FALSE(contains(rig.sys.started[4], "-s 520x258 ")) << rig.sys.started[4];
}

// "Details" in the menu pauses the video and hands its picture to the
// screens above the player; back from there the video is still paused
// where it stood (no pipeline started), and a time chosen there plays
// from that time.
TEST(Session, DetailsFromTheMenuOpenOverThePausedPicture) {
    for (const DetailsEnd::Kind kind : {DetailsEnd::Kind::Back, DetailsEnd::Kind::PlayFrom}) {
        Rig rig;
        ASSERT_TRUE(rig.features.add(std::make_unique<DetailsRow>()));
        std::vector<std::string> asked;
        rig.ctx.details = [&](const VideoItem& video, const std::vector<std::uint32_t>& picture) {
            asked.push_back(video.id + (picture.size() == rig.fb.pixels.size() ? " picture" : " no picture"));
            return DetailsEnd{kind, 120};
        };
        rig.sys.press_at(seconds(2), Button::Start);  // Speed, then Details
        rig.sys.press_at(seconds(3), Button::Down);
        rig.sys.press_at(seconds(4), Button::A);
        rig.sys.press_at(seconds(8), Button::Menu);
        const SessionResult r = rig.run("10:00", 0, true, std::make_shared<PlayerAnswer>());
        EXPECT_EQ(asked, std::vector<std::string>{"vid00000001 picture"});
        EXPECT_TRUE(contains(rig.log, "[Player] Details of vid00000001 over the paused picture at ")) << rig.log;
        if (kind == DetailsEnd::Kind::Back) {
            EXPECT_TRUE(contains(rig.log, "[Player] Back from the details to the paused video\n"));
            EXPECT_EQ(rig.sys.started.size(), 2u) << rig.log;  // the first and the menu's
            EXPECT_LE(r.position, 4u);                         // paused all along
        } else {
            ASSERT_EQ(rig.sys.started.size(), 3u) << rig.log;
            EXPECT_TRUE(contains(rig.sys.started[2], "-ss 120 ")) << rig.sys.started[2];
        }
    }
}

// The service's own chapters, asked on a thread of their own, take the
// place of the description's once they came; a live stream asks none.
TEST(Session, TheServicesChaptersTakeThePlaceOfTheDescriptions) {
    Rig rig;
    auto answer = std::make_shared<PlayerAnswer>();
    answer->details.description = "0:00 Opening\n1:00 The middle\n9:00 Last words\n";
    std::vector<std::string> asked;
    std::promise<void> answered;
    rig.ctx.service_chapters = [&](const std::string& id, CancelToken*) -> Result<std::vector<Chapter>> {
        asked.push_back(id);
        answered.set_value();
        return std::vector<Chapter>{{0, "Intro"}, {45, "Unboxing"}, {300, "Design"}};
    };
    rig.sys.at(seconds(29), [&] { answered.get_future().wait(); });
    rig.sys.press_at(seconds(30), Button::R2);
    rig.sys.press_at(seconds(50), Button::R2);
    rig.sys.press_at(seconds(51), Button::Menu);
    rig.run("10:00", 0, false, answer);
    EXPECT_EQ(asked, std::vector<std::string>{"vid00000001"});
    EXPECT_TRUE(contains(rig.log, "[Player] Chapters: 3 of the service, in place of the description's 3\n")) << rig.log;
    EXPECT_TRUE(contains(rig.log, "[Player] Chapter: 30s -> 45s (Unboxing)\n")) << rig.log;
    EXPECT_TRUE(contains(rig.log, "s -> 300s (Design)\n")) << rig.log;

    Rig live;
    auto stream = std::make_shared<PlayerAnswer>();
    stream->details.is_live = true;
    bool asked_live = false;
    live.ctx.service_chapters = [&](const std::string&, CancelToken*) -> Result<std::vector<Chapter>> {
        asked_live = true;
        return std::vector<Chapter>{};
    };
    live.sys.press_at(seconds(1), Button::Menu);
    live.run("", 0, false, stream);
    EXPECT_FALSE(asked_live);
}

// Captions asked for in a language the video has no track in: said before
// the first frame, and the pipeline is the plain one.
TEST(Session, CaptionsTheVideoLacksAreSaidAndThePipelineIsPlain) {
    Rig rig;
    rig.ctx.settings->with([](PlayerSettings& p) { p.captions = "vi"; });
    auto answer = std::make_shared<PlayerAnswer>();
    rig.sys.press_at(seconds(2), Button::Menu);
    rig.run("1:00", 0, true, answer);
    EXPECT_TRUE(contains(rig.log, "[Player] No caption track in vi for this video\n")) << rig.log;
    ASSERT_FALSE(rig.sys.started.empty());
    EXPECT_FALSE(contains(rig.sys.started[0], "yuva420p")) << rig.sys.started[0];
}

// The track is fetched while B still goes back: the session ends at once,
// its request ended, and no pipeline starts.
TEST(Session, BWhileTheCaptionsAreFetchedGoesBack) {
    Rig rig;
    rig.ctx.settings->with([](PlayerSettings& p) { p.captions = "en"; });
    auto answer = std::make_shared<PlayerAnswer>();
    answer->captions.push_back({"https://www.youtube.com/api/timedtext?v=vid00000001&lang=en", "en", "English"});
    rig.sys.hang_captures = true;
    const SessionResult r = rig.run("1:00", 0, true, answer);
    EXPECT_EQ(r.end, SessionEnd::Exit);
    EXPECT_FALSE(r.played);
    EXPECT_TRUE(rig.sys.started.empty());
    EXPECT_TRUE(contains(rig.log, "[Player] User pressed Back while the captions were being fetched")) << rig.log;
}

// Start opens the menu: the pipeline starts again where the video stands
// with the menu's box laid over it. A speed chosen there applies at
// once, and the layer goes with the menu; a seek brings the band back for
// the position bar.
TEST(Session, TheMenuOpensOverThePictureAndAChoiceAppliesWhereTheVideoStands) {
    Rig rig;
    rig.sys.press_at(seconds(2), Button::Start);
    rig.sys.press_at(seconds(3), Button::A);     // Speed, the only row without an answer's offers
    rig.sys.press_at(seconds(4), Button::Down);  // 1.25x
    rig.sys.press_at(seconds(5), Button::A);
    rig.sys.press_at(seconds(7), Button::Right);
    rig.sys.press_at(seconds(9), Button::Menu);
    rig.run("10:00", 0, true, std::make_shared<PlayerAnswer>());
    ASSERT_EQ(rig.sys.started.size(), 4u) << rig.log;
    EXPECT_FALSE(contains(rig.sys.started[0], "yuva420p"));
    EXPECT_TRUE(contains(rig.sys.started[1], "-ss 2 ")) << rig.sys.started[1];
    EXPECT_TRUE(contains(rig.sys.started[1], "-thread_queue_size 1 -f rawvideo -pix_fmt yuva420p -s 520x258 "))
        << rig.sys.started[1];
    EXPECT_TRUE(contains(rig.sys.started[1], "overlay=380:360:")) << rig.sys.started[1];
    // Just short of 5 s: the clock runs from the menu's start, a moment after 2 s.
    EXPECT_TRUE(contains(rig.sys.started[2], "-ss 4 ")) << rig.sys.started[2];
    EXPECT_TRUE(contains(rig.sys.started[2], "atempo=1.25")) << rig.sys.started[2];
    EXPECT_FALSE(contains(rig.sys.started[2], "yuva420p")) << rig.sys.started[2];
    EXPECT_TRUE(contains(rig.log, "[Player] Speed: 1.25x for this video\n")) << rig.log;
    // Then 2 s at 1.25x, and the small step.
    EXPECT_TRUE(contains(rig.sys.started[3], "-ss 21 ")) << rig.sys.started[3];
    // The band with the info display's room above it.
    EXPECT_TRUE(contains(rig.sys.started[3], "-s 1280x204 ")) << rig.sys.started[3];
    EXPECT_TRUE(contains(rig.sys.started[3], "overlay=0:516:")) << rig.sys.started[3];
}

// On the handheld the layer is there from the first pipeline: Up, a volume
// key and the start show on it (the panel under the picture is left
// alone), and the paused screen is drawn on the panel as before.
TEST(Session, OnTheHandheldTheInfoDisplayAndTheVolumeShowOnTheLayer) {
    Rig rig;
    rig.sys.existing.insert("/dev/fb0");
    rig.sys.press_at(seconds(2), Button::Up);
    rig.sys.press_at(seconds(3), Button::VolumeUp);
    rig.sys.press_at(seconds(4), Button::Down);
    rig.sys.press_at(seconds(5), Button::B);
    const auto r = rig.run("10:00");
    EXPECT_EQ(r.end, SessionEnd::Exit);
    ASSERT_EQ(rig.sys.started.size(), 1u) << rig.log;
    EXPECT_TRUE(contains(rig.sys.started[0], "-framerate 25 -i ")) << rig.sys.started[0];
    EXPECT_TRUE(contains(rig.sys.started[0], "-s 1280x204 ")) << rig.sys.started[0];
    EXPECT_EQ(rig.fb.pixels[5], kSentinel);  // nothing drawn on the panel
}

// A quality chosen in the menu points the running proxy at that picture,
// and so do renewed addresses afterwards.
TEST(PlayVideo, AQualityChosenInTheMenuIsServedByTheRunningProxy) {
    Rig rig;
    auto answer = std::make_shared<PlayerAnswer>();
    const auto picture = [](std::int64_t itag, std::int64_t height) {
        return StreamFormat{.itag = itag,
                            .mime_type = "video/mp4; codecs=\"avc1.4d401f\"",
                            .url = "https://media.test/" + std::to_string(height),
                            .content_length = 1000,
                            .height = height};
    };
    answer->adaptive_formats = {picture(134, 360), picture(136, 720),
                                StreamFormat{.itag = 140,
                                             .mime_type = "audio/mp4; codecs=\"mp4a.40.2\"",
                                             .url = "https://media.test/sound",
                                             .content_length = 100,
                                             .audio_default = true}};
    rig.stream = resolution_of(answer);
    rig.sys.press_at(seconds(2), Button::Start);
    rig.sys.press_at(seconds(3), Button::A);  // Quality, on Auto (the setting's)
    rig.sys.press_at(seconds(4), Button::Down);
    rig.sys.press_at(std::chrono::milliseconds(4500), Button::Down);  // 720p
    rig.sys.press_at(seconds(5), Button::A);
    rig.sys.press_at(seconds(7), Button::Menu);
    rig.play();
    ASSERT_TRUE(rig.source);
    EXPECT_EQ(rig.source->snapshot().stream.video_url, "https://media.test/720") << rig.log;
    EXPECT_EQ(rig.source->snapshot().stream.audio_url, "https://media.test/sound");
    EXPECT_TRUE(contains(rig.log, "[Player] Quality: 720p for this video\n")) << rig.log;
    ASSERT_EQ(rig.sys.started.size(), 3u) << rig.log;
    EXPECT_TRUE(contains(rig.sys.started[2], "-ss 4 ")) << rig.sys.started[2];
}

// With the setting at 720p, the menu's Auto (its first row, with the
// height it plays) takes the picture Auto takes for this video.
TEST(PlayVideo, AutoChosenInTheMenuTakesTheBestPicture) {
    Rig rig;
    rig.ctx.settings->with([](PlayerSettings& p) { p.quality = "720p"; });
    auto answer = std::make_shared<PlayerAnswer>();
    for (const std::int64_t height : {480, 720}) {
        answer->adaptive_formats.push_back(StreamFormat{.itag = height == 480 ? 135 : 136,
                                                        .mime_type = "video/mp4; codecs=\"avc1.4d401f\"",
                                                        .url = "https://media.test/" + std::to_string(height),
                                                        .content_length = 1000,
                                                        .height = height});
    }
    answer->adaptive_formats.push_back(StreamFormat{.itag = 140,
                                                    .mime_type = "audio/mp4; codecs=\"mp4a.40.2\"",
                                                    .url = "https://media.test/sound",
                                                    .content_length = 100,
                                                    .audio_default = true});
    rig.stream = resolution_of(answer, preference_for_quality("720p"));
    rig.sys.press_at(seconds(2), Button::Start);
    rig.sys.press_at(seconds(3), Button::A);                        // Quality, on 720p
    rig.sys.press_at(seconds(4), Button::Up);                       // 480p
    rig.sys.press_at(std::chrono::milliseconds(4500), Button::Up);  // Auto (480p)
    rig.sys.press_at(seconds(5), Button::A);
    rig.sys.press_at(seconds(7), Button::Menu);
    rig.play();
    ASSERT_TRUE(rig.source);
    EXPECT_EQ(rig.source->snapshot().stream.video_url, "https://media.test/480") << rig.log;
    EXPECT_TRUE(contains(rig.log, "[Player] Quality: auto for this video\n")) << rig.log;
}

TEST(PlayVideo, ResolvesStartsAndRegistersAProxyThatMinimiseKeeps) {
    Rig rig(Revision::R143);
    rig.stream = ResolvedStream{"http://127.0.0.1:1/v", "", 100, 0};
    rig.sys.press_at(seconds(1), Button::B);
    const auto r = rig.play();
    EXPECT_EQ(r.end, SessionEnd::Minimize);
    EXPECT_EQ(rig.resolved, std::vector<std::string>{"vid00000001"});
    EXPECT_FALSE(rig.proxy.separate_audio("vid00000001"));
    ASSERT_TRUE(rig.proxy.reuse("vid00000001"));
    EXPECT_EQ(rig.proxy.reuse("vid00000001")->port, r.port);
    rig.proxy.release();
}

// A downloaded file plays without a resolution or a proxy; a seek
// restarts the pipeline on the file; Minimize hands the file to
// background audio.
TEST(PlayVideo, ADownloadedFilePlaysWithoutTheNetwork) {
    Rig rig(Revision::R143);
    rig.stream = ResolvedStream{"http://127.0.0.1:1/v", "", 100, 0};
    rig.sys.press_at(seconds(2), Button::Right);
    rig.sys.press_at(seconds(4), Button::B);
    testing::internal::CaptureStdout();
    const SessionResult r = play_local_video(rig.ctx, rig.video, "downloads/vid00000001.mkv", 12);
    rig.log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(rig.log, "[Player] Playing the downloaded file of 'A video' (vid00000001) seek=12s\n"));
    EXPECT_TRUE(rig.resolved.empty());
    EXPECT_TRUE(rig.proxy.empty());
    ASSERT_EQ(rig.sys.started.size(), 2u);
    EXPECT_TRUE(contains(rig.sys.started[0], "ffmpeg -y -ss 12 "));
    for (const auto& cmd : rig.sys.started) EXPECT_TRUE(contains(cmd, " 'downloads/vid00000001.mkv'")) << cmd;
    EXPECT_FALSE(contains(rig.sys.started[1], "127.0.0.1"));
    EXPECT_EQ(r.end, SessionEnd::Minimize);
    EXPECT_EQ(r.file, "downloads/vid00000001.mkv");
    EXPECT_EQ(r.port, 0);
}

TEST(Renewal, RefusalsAndAgeDecide) {
    using std::chrono::hours;
    using std::chrono::minutes;
    const std::tuple<std::optional<int>, Machine::Clock::duration, Renewal> cases[] = {
        {403, minutes(1), Renewal::Refused},    {404, minutes(1), Renewal::Refused},
        {410, minutes(1), Renewal::Refused},    {500, minutes(1), Renewal::None},
        {416, minutes(1), Renewal::None},       {std::nullopt, minutes(179), Renewal::None},
        {std::nullopt, hours(3), Renewal::Old}, {500, hours(7), Renewal::Old},
    };
    for (const auto& [status, age, want] : cases) EXPECT_EQ(renewal_needed(status, age), want) << status.value_or(0);
}

// The first addresses are refused part way: one renewal on the same port,
// and the video plays on from where it stopped to its natural end.
TEST(Renewal, RefusedAddressesAreRenewedAndPlayOnToTheEnd) {
    Rig rig;
    rig.video.duration = "1:00";
    rig.refuse_first = true;
    rig.answers = {ResolvedStream{"http://127.0.0.1:1/v1", "http://127.0.0.1:1/a1", 100, 100},
                   ResolvedStream{"http://127.0.0.1:1/v2", "http://127.0.0.1:1/a2", 100, 100}};
    rig.sys.plans = {{seconds(20), 1}, {seconds(40), 0}};
    const auto r = rig.play();
    EXPECT_EQ(r.end, SessionEnd::Finished);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(rig.resolved.size(), 2u);
    ASSERT_TRUE(rig.source);
    EXPECT_EQ(rig.source->snapshot().stream.video_url, "http://127.0.0.1:1/v2");
    EXPECT_FALSE(rig.source->refusal());
    EXPECT_TRUE(contains(rig.log, "Auto-resuming (1/5)...\n")) << rig.log;
    EXPECT_TRUE(contains(rig.log, "[Player] Upstream refused /video with HTTP 403; resolving the stream again\n"));
    EXPECT_TRUE(contains(rig.log, "[Player] Stream renewed; proxy on 127.0.0.1:"));
    EXPECT_TRUE(contains(rig.log, " now serves the new addresses\n"));
    ASSERT_EQ(rig.sys.started.size(), 2u);
    EXPECT_TRUE(contains(rig.sys.started[1], "ffmpeg -y -ss 20 ")) << rig.sys.started[1];
    EXPECT_TRUE(contains(rig.log, "[Player] Video finished naturally at 60s / 60s")) << rig.log;
}

// B while a renewal waits on a server that never answers ends the
// request (its token cancelled) and the session goes back at once: after a
// refusal, and after a long pause.
TEST(Renewal, BWhileARenewalHangsGoesBackAtOnce) {
    for (const bool after_pause : {false, true}) {
        Rig rig;
        rig.video.duration = "10:00";
        rig.refuse_first = !after_pause;
        rig.answers = {ResolvedStream{"http://127.0.0.1:1/v1", "http://127.0.0.1:1/a1", 100, 100}};
        rig.never_answers = true;
        if (after_pause) {
            rig.sys.press_at(seconds(5), Button::A);
            rig.sys.press_at(minutes(400), Button::A);  // the addresses are old by then
        } else {
            rig.sys.plans = {{seconds(20), 1}};
        }
        const auto r = rig.play();
        EXPECT_EQ(r.end, SessionEnd::Exit) << rig.log;
        EXPECT_TRUE(rig.cancelled) << rig.log;
        EXPECT_EQ(rig.resolved.size(), 2u);
        EXPECT_TRUE(contains(rig.log,
                             "[Player] User pressed Back while the stream was being renewed; cancelling the request\n"))
            << rig.log;
        EXPECT_TRUE(contains(rig.log, "[Player] Video session ended with result: Exit\n"));
        EXPECT_EQ(rig.sys.started.size(), 1u);  // no pipeline after the cancelled renewal
        rig.proxy.release();
    }
}

TEST(Renewal, TwoFailedRenewalsEndTheVideo) {
    Rig rig;
    rig.video.duration = "5:00";
    rig.refuse_first = true;
    rig.answers = {ResolvedStream{"http://127.0.0.1:1/v1", "", 100, 0}, std::nullopt, std::nullopt};
    rig.sys.plans = {{seconds(10), 1}, {seconds(5), 1}, {seconds(5), 1}};
    const auto r = rig.play();
    EXPECT_EQ(r.end, SessionEnd::GaveUp);
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(rig.resolved.size(), 3u);
    EXPECT_TRUE(contains(rig.log, "[Player] Stream renewal failed (1/2)\n"));
    EXPECT_TRUE(contains(rig.log, "[Player] Stream renewal failed (2/2)\n"));
    EXPECT_TRUE(contains(rig.log, "[Player] Stream renewal failed 2 times. Advancing to next video.\n"));
    EXPECT_EQ(rig.sys.started.size(), 2u);  // no third pipeline
}

// The video relay is refused at its second chunk while the sound plays
// on: the session hears of it from the proxy at once, renews, and plays on
// from there to the natural end instead of calling the frozen picture an
// end. A passing 503 before the 403 does not hide it.
TEST(Renewal, AStreamThatStopsWhileTheOtherPlaysOnIsAnInterruption) {
    Rig rig;
    rig.video.duration = "1:00";
    rig.answers = {ResolvedStream{"http://127.0.0.1:1/v1", "http://127.0.0.1:1/a1", 100, 100},
                   ResolvedStream{"http://127.0.0.1:1/v2", "http://127.0.0.1:1/a2", 100, 100}};
    // The first pipeline would run to 60 s with sound only; the second ends
    // naturally 40 s after its start where the first was stopped.
    rig.sys.plans = {{seconds(60), 0}, {seconds(40), 0}};
    rig.sys.at(seconds(20), [&] {
        rig.source->record_refusal(0, UpstreamRefusal{503, "/video"});
        rig.source->record_refusal(0, UpstreamRefusal{403, "/video"});
        rig.source->record_cut();
    });
    const auto r = rig.play();
    EXPECT_EQ(r.end, SessionEnd::Finished);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(rig.resolved.size(), 2u);
    EXPECT_TRUE(
        contains(rig.log, "[Player] A stream stopped coming through the proxy at 20s / 60s. Auto-resuming (1/5)...\n"))
        << rig.log;
    EXPECT_TRUE(contains(rig.log, "[Player] Upstream refused /video with HTTP 403; resolving the stream again\n"));
    ASSERT_EQ(rig.sys.started.size(), 2u);
    EXPECT_TRUE(contains(rig.sys.started[1], "ffmpeg -y -ss 20 ")) << rig.sys.started[1];
    EXPECT_TRUE(contains(rig.log, "[Player] Video finished naturally at 60s / 60s")) << rig.log;
}

// The handheld slept hours in a pause: resuming renews the addresses first
// and starts the pipeline again where it stood; a short pause just goes on.
TEST(Renewal, ResumingAfterALongSleepRenewsFirst) {
    Rig rig;
    rig.video.duration = "10:00";
    rig.answers = {ResolvedStream{"http://127.0.0.1:1/v1", "", 100, 0},
                   ResolvedStream{"http://127.0.0.1:1/v2", "", 100, 0}};
    rig.sys.press_at(seconds(5), Button::A);  // pause
    rig.sys.press_at(seconds(6), Button::A);  // a short pause: resumed as it is
    rig.sys.press_at(seconds(10), Button::A);
    rig.sys.suspend_at(seconds(11), std::chrono::hours(4));
    rig.sys.press_at(seconds(12), Button::A);
    rig.sys.press_at(seconds(14), Button::B);
    const auto r = rig.play();
    EXPECT_EQ(r.end, SessionEnd::Exit);
    EXPECT_EQ(rig.resolved.size(), 2u);
    EXPECT_EQ(rig.sys.with_prefix("signal CONT child").size(), 1u);
    EXPECT_TRUE(contains(rig.log, "[Player] Stream addresses are 240 min old; resolving the stream again\n"))
        << rig.log;
    ASSERT_EQ(rig.sys.started.size(), 2u);
    EXPECT_TRUE(contains(rig.sys.started[1], "ffmpeg -y -ss 9 ")) << rig.sys.started[1];  // where it was paused
    EXPECT_EQ(rig.source->snapshot().stream.video_url, "http://127.0.0.1:1/v2");
}

// A card resolved ahead starts without a player request.
TEST(PlayVideo, AStreamResolvedAheadSkipsTheResolution) {
    Rig rig;
    StreamPrefetch prefetch(
        [](const std::string& id) -> Resolution {
            return ResolvedStream{"http://127.0.0.1:1/" + id, "", 100, 0};
        },
        rig.sys);
    rig.ctx.prefetch = &prefetch;
    ASSERT_TRUE(prefetch.request("vid00000001"));
    while (prefetch.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rig.sys.press_at(seconds(1), Button::B);
    EXPECT_EQ(rig.play().end, SessionEnd::Exit);
    EXPECT_TRUE(rig.resolved.empty());
    EXPECT_TRUE(contains(rig.log, "[Player] Using the stream resolved ahead for 'vid00000001'\n"));
    EXPECT_EQ(rig.source->snapshot().stream.video_url, "http://127.0.0.1:1/vid00000001");
    // Taken once: the next play resolves.
    rig.sys.press_at(seconds(3), Button::B);
    rig.play();
    EXPECT_EQ(rig.resolved.size(), 1u);
}

// A resolver held at a gate until it opens, counting its calls.
struct GatedResolver {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> calls{0};
    void open_gate() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    StreamPrefetch::Resolver resolver() {
        return [this](const std::string& id) -> Resolution {
            ++calls;
            std::unique_lock lock(mutex);
            opened.wait(lock, [this] { return open; });
            if (id == "bad") return std::nullopt;
            return ResolvedStream{"http://127.0.0.1:1/" + id, "", 1, 0};
        };
    }
};

void wait_idle(const StreamPrefetch& prefetch) {
    while (prefetch.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(StreamPrefetchTest, OneAtATimeTheNewestWaitingCardNextAFewKeptForAFewMinutes) {
    test::FakeMachine sys;
    GatedResolver r;
    StreamPrefetch prefetch(r.resolver(), sys);
    EXPECT_TRUE(prefetch.request("a"));
    EXPECT_FALSE(prefetch.request("b"));  // waits its turn...
    EXPECT_FALSE(prefetch.request("c"));  // ...and is replaced by a newer card
    r.open_gate();
    wait_idle(prefetch);
    EXPECT_EQ(r.calls.load(), 2);         // a, then c
    EXPECT_FALSE(prefetch.request("a"));  // kept and fresh
    EXPECT_FALSE(prefetch.request("c"));
    for (const char* id : {"d", "e", "f", "g", "h", "bad"}) {
        EXPECT_TRUE(prefetch.request(id));
        wait_idle(prefetch);
    }
    EXPECT_EQ(r.calls.load(), 8);
    EXPECT_FALSE(prefetch.take("a"));  // the oldest of seven went
    EXPECT_FALSE(prefetch.take("b"));
    EXPECT_FALSE(prefetch.take("bad"));
    ASSERT_TRUE(prefetch.take("c"));
    EXPECT_FALSE(prefetch.take("c"));  // taken once
    sys.sleep(std::chrono::minutes(5));
    EXPECT_FALSE(prefetch.take("d"));  // too old to use
}

// What is kept is the whole resolution: the player answer beside the
// streams (the video's captions and chapters), and a refusal with its
// reason and no streams.
TEST(StreamPrefetchTest, TheAnswerIsKeptWithTheStreamsOrTheRefusal) {
    test::FakeMachine sys;
    auto answer = std::make_shared<PlayerAnswer>();
    StreamPrefetch prefetch(
        [&](const std::string& id) -> Resolution {
            if (id == "refused") return Resolution::failed(PlayFailure{"Private video", ""}, answer);
            Resolution r(ResolvedStream{"http://127.0.0.1:1/" + id, "", 1, 0});
            r.answer = answer;
            return r;
        },
        sys);
    EXPECT_EQ(prefetch.answer_of("playable"), nullptr);
    for (const char* id : {"playable", "refused"}) {
        ASSERT_TRUE(prefetch.request(id));
        wait_idle(prefetch);
        EXPECT_EQ(prefetch.answer_of(id), answer) << id;  // looked at, still kept
        auto got = prefetch.take(id);
        ASSERT_TRUE(got) << id;
        EXPECT_EQ(got->stream.answer, answer) << id;
        EXPECT_EQ(got->stream.stream.has_value(), std::string(id) == "playable");
        if (!got->stream) {
            EXPECT_EQ(got->stream.failure.reason, "Private video");
        }
    }
}

// Before a video plays: its resolution under way is waited for (never
// killed and made again), and a card waiting its turn is dropped.
TEST(StreamPrefetchTest, SettleWaitsForThePlayedVideoAndDropsTheWaitingCard) {
    test::FakeMachine sys;
    GatedResolver r;
    StreamPrefetch prefetch(r.resolver(), sys);
    ASSERT_TRUE(prefetch.request("x"));
    EXPECT_FALSE(prefetch.request("y"));
    prefetch.settle("other");  // not under way: no wait, but y is dropped
    std::thread opener([&] { r.open_gate(); });
    prefetch.settle("x");
    EXPECT_TRUE(prefetch.take("x"));
    opener.join();
    wait_idle(prefetch);
    EXPECT_EQ(r.calls.load(), 1);
}

}  // namespace
}  // namespace mirabel
