#include "player/engine/background_audio.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "player/features/sleep_timer.hpp"
#include "support/fake_machine.hpp"

namespace mirabel {
namespace {

using std::chrono::seconds;

const VideoItem kVideo{"vid", "Song", "Band", "1M views", "05:14", "u"};

// The hand-over of a video minimised at 95 s, its proxy kept (unless the
// test keeps its own): a stand-in serving the sound apart or not.
SessionResult minimized(ActiveProxy& proxy, bool separate_audio) {
    if (!proxy.reuse(kVideo.id)) {
        const ResolvedStream served{"http://127.0.0.1:1/v", separate_audio ? "http://127.0.0.1:1/a" : "", 100, 100};
        proxy.register_proxy(kVideo.id, std::make_unique<ProxyHandle>(nullptr, std::thread{}, 41234,
                                                                      std::make_shared<StreamSource>(served)));
    }
    SessionResult r{SessionEnd::Minimize};
    r.position = 95;
    r.total_secs = 314;
    r.port = 41234;
    return r;
}

const StreamResolver no_renewal = [](const std::string&, CancelToken*) -> Resolution { return {}; };

// Whether the sound comes apart is what the kept proxy serves as its
// addresses stand, not what they were at the hand-over: renewed with one
// combined format (another client's) since, the pipeline reads the
// picture's path.
TEST(BackgroundAudio, ThePipelineFollowsWhatTheProxyServesNow) {
    test::FakeMachine sys;
    ActiveProxy proxy;
    BackgroundAudio audio(sys, proxy, no_renewal);
    MiniPlayerState m;
    const SessionResult handed = minimized(proxy, true);
    ASSERT_TRUE(proxy.renew(kVideo.id, ResolvedStream{"http://127.0.0.1:1/combined", "", 100, 0}, sys.since_boot()));
    testing::internal::CaptureStdout();
    audio.start(m, handed, kVideo);
    (void)testing::internal::GetCapturedStdout();
    ASSERT_EQ(sys.started.size(), 1u);
    EXPECT_NE(sys.started[0].find("41234/video\" -vn"), std::string::npos) << sys.started[0];
    audio.stop(m);
}

TEST(BackgroundAudio, StartsFromTheMinimizedPositionOnTheRightStream) {
    for (bool separate : {true, false}) {
        test::FakeMachine sys;
        ActiveProxy proxy;
        BackgroundAudio audio(sys, proxy, no_renewal);
        MiniPlayerState m;
        testing::internal::CaptureStdout();
        audio.start(m, minimized(proxy, separate), kVideo);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("[Main] Minimizing video 'Song' to background audio at 95s...\n"), std::string::npos);
        ASSERT_EQ(sys.started.size(), 1u);
        EXPECT_EQ(sys.started[0],
                  std::string("/usr/bin/ffmpeg -ss 95  -threads 2 -err_detect ignore_err -fflags "
                              "+discardcorrupt -probesize 65536 -analyzeduration 0 -i \"http://127.0.0.1:41234/") +
                      (separate ? "audio\"" : "video\"") + " -vn" +
                      sys.started[0].substr(sys.started[0].find(" -af ")));
        EXPECT_TRUE(m.active);
        EXPECT_TRUE(m.play.child.has_value());
        EXPECT_EQ(m.play.total, 314u);
        EXPECT_EQ(elapsed_seconds(m, sys.now() + seconds(30)), 125u);
    }
}

TEST(BackgroundAudio, PauseKeepsTheTimeAndResumeGoesOn) {
    test::FakeMachine sys;
    ActiveProxy proxy;
    BackgroundAudio audio(sys, proxy, no_renewal);
    MiniPlayerState m;
    audio.start(m, minimized(proxy, true), kVideo);
    sys.sleep(seconds(10));
    audio.pause(m);
    sys.sleep(seconds(100));
    EXPECT_EQ(elapsed_seconds(m, sys.now()), 105u);
    audio.resume(m);
    sys.sleep(seconds(5));
    EXPECT_EQ(elapsed_seconds(m, sys.now()), 110u);
    // Only the audio pipeline's own group is paused and resumed.
    EXPECT_EQ(sys.with_prefix("signal STOP child").size(), 1u);
    EXPECT_EQ(sys.with_prefix("signal CONT child").size(), 1u);

    // Back to full screen: the position, the video, and no child left; the
    // proxy is not touched (the slot is the caller's).
    const auto [video, position] = audio.leave(m);
    EXPECT_EQ(video, kVideo);  // the whole card: views and thumbnail too
    EXPECT_EQ(position, 110u);
    EXPECT_FALSE(m.active);
    EXPECT_EQ(sys.with_prefix("signal TERM child").size(), 1u);
    EXPECT_EQ(sys.commands.back(), "kill child");
    EXPECT_TRUE(sys.with_prefix("killall").empty());
}

TEST(BackgroundAudio, StopAndCompletionReleaseTheProxy) {
    test::FakeMachine sys;
    ActiveProxy proxy;
    BackgroundAudio audio(sys, proxy, no_renewal);
    MiniPlayerState m;
    // The rest of the track from 95 s of 314 s, to its end.
    sys.plans.push_back({seconds(219), 0});
    audio.start(m, minimized(proxy, false), kVideo);
    EXPECT_FALSE(audio.finished(m));
    sys.sleep(seconds(220));
    testing::internal::CaptureStdout();
    const auto ended = audio.finished(m);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[MiniPlayer] Background audio playback completed\n"),
              std::string::npos);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->video, kVideo);
    EXPECT_EQ(ended->position, 315u);
    EXPECT_EQ(ended->total, 314u);
    EXPECT_EQ(ended->failure, "");
    EXPECT_FALSE(m.active);
    EXPECT_TRUE(proxy.empty());

    // The demonstration entry has no child: stop still releases the slot
    // and signals nothing.
    MiniPlayerState demo;
    demo.reset(sys.now());
    demo.active = true;
    sys.commands.clear();
    audio.stop(demo);
    EXPECT_TRUE(sys.commands.empty());
    EXPECT_FALSE(demo.active);
    EXPECT_FALSE(audio.finished(demo));
}

// A long track whose addresses are refused part way (its relay cut while
// the sound still plays) is resolved again and goes on where it stopped;
// two renewals in a row that bring nothing end it, as in full screen.
TEST(BackgroundAudio, RefusedAddressesAreRenewedAndTheSoundGoesOn) {
    test::FakeMachine sys;
    ActiveProxy proxy;
    auto handle = start_proxy(ResolvedStream{"http://127.0.0.1:1/v1", "http://127.0.0.1:1/a1", 100, 100}, 0);
    ASSERT_TRUE(handle);
    const auto source = (*handle)->source();
    proxy.register_proxy("vid", std::move(*handle), sys.since_boot());
    std::vector<std::string> asked;
    std::optional<ResolvedStream> renewal = ResolvedStream{"http://127.0.0.1:1/v2", "http://127.0.0.1:1/a2", 100, 100};
    BackgroundAudio audio(sys, proxy, [&](const std::string& id, CancelToken*) {
        asked.push_back(id);
        return renewal ? Resolution(*renewal) : Resolution{};
    });
    MiniPlayerState m;
    sys.plans = {{std::nullopt, 0}, {std::nullopt, 0}, {std::nullopt, 0}};
    audio.start(m, minimized(proxy, true), kVideo);
    EXPECT_FALSE(audio.finished(m));
    sys.sleep(seconds(30));
    source->record_refusal(0, UpstreamRefusal{403, "/audio"});
    source->record_cut();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(audio.finished(m));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(asked, std::vector<std::string>{"vid"});
    EXPECT_NE(log.find("[MiniPlayer] Upstream refused /audio with HTTP 403; resolving the stream again\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(m.active);
    EXPECT_EQ(source->snapshot().stream.audio_url, "http://127.0.0.1:1/a2");
    ASSERT_EQ(sys.started.size(), 2u);
    EXPECT_NE(sys.started[1].find("-ss 125"), std::string::npos) << sys.started[1];
    EXPECT_EQ(elapsed_seconds(m, sys.now()), 125u);

    // Refused again with no renewal at hand: once more it tries, then the
    // track ends and says why.
    renewal.reset();
    for (int refusal = 1; refusal <= 2; ++refusal) {
        sys.sleep(seconds(10));
        source->record_refusal(1, UpstreamRefusal{403, "/audio"});
        source->record_cut();
        const auto ended = audio.finished(m);
        if (refusal == 1) {
            EXPECT_FALSE(ended);
            continue;
        }
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->failure, "The video's stream could not be renewed");
        EXPECT_EQ(ended->video, kVideo);
    }
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_FALSE(m.active);
    EXPECT_TRUE(proxy.empty());
}

// The sound in the background takes the same chain of clients: a stream the
// service cut after its first megabytes renews with the next client, one
// refused at its start (an address that expired) with the usual order, and
// once no client follows the one cut the sound ends at once saying so.
TEST(BackgroundAudio, AStreamTheServiceCutRenewsWithTheNextClient) {
    test::FakeMachine sys;
    ActiveProxy proxy;
    ResolvedStream first{"http://127.0.0.1:1/v1", "http://127.0.0.1:1/a1", 100, 100};
    first.client = "VISIONOS";
    auto handle = start_proxy(first, 0);
    ASSERT_TRUE(handle);
    const auto source = (*handle)->source();
    proxy.register_proxy("vid", std::move(*handle), sys.since_boot());
    std::vector<std::string> asked;
    BackgroundAudio audio(sys, proxy, [&](const std::string& ask, CancelToken*) {
        asked.push_back(ask);
        if (ask == "vid IOS") return Resolution::failed({kStoppedServingText, ""});
        ResolvedStream next{"http://127.0.0.1:1/v2", "http://127.0.0.1:1/a2", 100, 100};
        next.client = "IOS";
        return Resolution(next);
    });
    MiniPlayerState m;
    sys.plans.assign(4, {std::nullopt, 0});
    audio.start(m, minimized(proxy, true), kVideo);
    EXPECT_FALSE(audio.finished(m));
    const auto refuse = [&](std::uint64_t generation, std::uint64_t after_bytes) {
        sys.sleep(seconds(20));
        source->record_refusal(generation, UpstreamRefusal{403, "/audio", after_bytes});
        source->record_cut();
        testing::internal::CaptureStdout();
        auto ended = audio.finished(m);
        testing::internal::GetCapturedStdout();
        return ended;
    };
    EXPECT_FALSE(refuse(0, 2 * 1024 * 1024));
    EXPECT_EQ(asked, std::vector<std::string>{"vid VISIONOS"});
    EXPECT_EQ(proxy.client("vid"), "IOS");
    EXPECT_FALSE(refuse(1, 1000));  // refused at its start: an address, not a cut
    EXPECT_EQ(asked, (std::vector<std::string>{"vid VISIONOS", "vid"}));
    const auto ended = refuse(2, 3 * 1024 * 1024);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->failure, kStoppedServingText);
    EXPECT_EQ(asked, (std::vector<std::string>{"vid VISIONOS", "vid", "vid IOS"}));
}

// Background audio publishes what plays as it goes on, and nothing once
// it stopped.
TEST(BackgroundAudio, WhatPlaysIsPublished) {
    test::FakeMachine sys;
    ActiveProxy proxy;
    BackgroundAudio audio(sys, proxy, no_renewal);
    NowPlayingBoard board;
    audio.publish_to(&board);
    MiniPlayerState m;
    sys.plans = {{std::nullopt, 0}};
    audio.start(m, minimized(proxy, true), kVideo);
    EXPECT_FALSE(audio.finished(m));
    sys.sleep(seconds(10));
    EXPECT_FALSE(audio.finished(m));
    NowPlaying now = board.get();
    EXPECT_TRUE(now.playing);
    EXPECT_TRUE(now.background);
    EXPECT_EQ(now.card, kVideo);
    EXPECT_EQ(now.position, 105u);
    EXPECT_EQ(now.length, 314u);
    // The banner and the history read the same value at the same time.
    const NowPlaying read = background_now_playing(m, sys.now());
    EXPECT_EQ(read.card, now.card);
    EXPECT_EQ(read.position, now.position);
    EXPECT_EQ(read.length, now.length);
    audio.pause(m);
    EXPECT_TRUE(board.get().paused);
    EXPECT_TRUE(background_now_playing(m, sys.now()).paused);
    audio.stop(m);
    EXPECT_FALSE(board.get().playing);
    EXPECT_FALSE(background_now_playing(m, sys.now()).playing);
}

// The features' hooks go on while the sound plays in the background: a
// turn's stop ends the sound as the user's stop would.
struct StopAt100 final : PlayerFeature {
    void on_start(const VideoItem& card, const PlayerAnswer*) override { calls.push_back("start " + card.id); }
    std::optional<PlayerCommand> on_tick(const NowPlaying& now) override {
        if (now.position < 100) return std::nullopt;
        return PlayerCommand{PlayerCommand::Kind::Stop, 0, {}};
    }
    void on_end(const NowPlaying& now) override { calls.push_back("end at " + std::to_string(now.position)); }
    std::vector<std::string> calls;
};

TEST(BackgroundAudio, FeaturesHooksGoOnInTheBackground) {
    test::FakeMachine sys;
    ActiveProxy proxy;
    BackgroundAudio audio(sys, proxy, no_renewal);
    PlayerFeatures features;
    auto feature = std::make_unique<StopAt100>();
    StopAt100& timer = *feature;
    ASSERT_TRUE(features.add(std::move(feature)));
    audio.use_features(&features);
    MiniPlayerState m;
    sys.plans = {{std::nullopt, 0}};
    audio.start(m, minimized(proxy, true), kVideo);  // at 95 s
    EXPECT_FALSE(audio.finished(m));
    std::optional<BackgroundAudioEnd> ended;
    for (int i = 0; i < 20 && !ended; ++i) {
        sys.sleep(seconds(1));
        ended = audio.finished(m);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->stopped);
    EXPECT_EQ(ended->position, 100u);
    EXPECT_EQ(timer.calls, (std::vector<std::string>{"start vid", "end at 100"}));
    EXPECT_FALSE(m.active);
}

// The sleep timer set in full screen goes on with the sound: it fades and
// stops the background audio as the user's stop would (its place kept).
TEST(BackgroundAudio, TheSleepTimerStopsTheSound) {
    test::FakeMachine sys;
    ActiveProxy proxy;
    BackgroundAudio audio(sys, proxy, no_renewal);
    PlayerFeatures features;
    std::vector<int> fades;
    auto feature = std::make_unique<SleepTimer>(
        SleepTimerSeams{[&sys] { return sys.now(); }, [&fades](int p) { fades.push_back(p); }, nullptr});
    SleepTimer& timer = *feature;
    ASSERT_TRUE(features.add(std::move(feature)));
    audio.use_features(&features);
    (void)timer.choose(SleepChoice::EndOfVideo, NowPlaying{});
    MiniPlayerState m;
    sys.plans = {{std::nullopt, 0}};
    audio.start(m, minimized(proxy, true), kVideo);  // at 95 s of 314
    std::optional<BackgroundAudioEnd> ended;
    for (int i = 0; i < 400 && !ended; ++i) {
        sys.sleep(seconds(1));
        ended = audio.finished(m);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->stopped);
    EXPECT_EQ(ended->position, 313u);
    EXPECT_EQ(fades, (std::vector<int>{90, 80, 70, 60, 50, 40, 30, 20, 10, 100}));
    EXPECT_FALSE(m.active);
}

// B while the sound's renewal waits on a server that never answers ends
// the request (its token cancelled) and the sound: the user stopped it.
TEST(BackgroundAudio, BWhileARenewalHangsStopsTheSound) {
    test::FakeMachine sys;
    ActiveProxy proxy;
    auto handle = start_proxy(ResolvedStream{"http://127.0.0.1:1/v1", "http://127.0.0.1:1/a1", 100, 100}, 0);
    ASSERT_TRUE(handle);
    const auto source = (*handle)->source();
    proxy.register_proxy("vid", std::move(*handle), sys.since_boot());
    InputQueue input;
    const ButtonSender sender = input.sender();
    std::atomic<bool> cancelled{false};
    BackgroundAudio audio(
        sys, proxy,
        [&](const std::string&, CancelToken* cancel) -> Resolution {
            if (!cancel) return {};
            sender.send(Button::B);
            cancel->wait();
            cancelled = true;
            return {};
        },
        &input);
    MiniPlayerState m;
    sys.plans = {{std::nullopt, 0}};
    audio.start(m, minimized(proxy, true), kVideo);
    EXPECT_FALSE(audio.finished(m));
    source->record_refusal(0, UpstreamRefusal{403, "/audio"});
    source->record_cut();
    testing::internal::CaptureStdout();
    const auto ended = audio.finished(m);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended) << log;
    EXPECT_TRUE(ended->stopped);
    EXPECT_TRUE(cancelled);
    EXPECT_NE(log.find("[MiniPlayer] User pressed Back while the stream was being renewed; cancelling the request\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(m.active);
    EXPECT_TRUE(proxy.empty());
    EXPECT_EQ(sys.started.size(), 1u);
}

// A sound that stops short with good addresses starts again where it stood,
// as a full-screen video does, five times and no more.
TEST(BackgroundAudio, ASoundThatStopsShortGoesOnWhereItStood) {
    test::FakeMachine sys;
    ActiveProxy proxy;
    BackgroundAudio audio(sys, proxy, no_renewal);
    MiniPlayerState m;
    sys.plans.assign(6, {seconds(10), 1});
    audio.start(m, minimized(proxy, true), kVideo);
    EXPECT_FALSE(audio.finished(m));
    std::optional<BackgroundAudioEnd> ended;
    for (int look = 0; look < 6 && !ended; ++look) {
        sys.sleep(seconds(11));
        ended = audio.finished(m);
    }
    ASSERT_EQ(sys.started.size(), 6u);
    EXPECT_NE(sys.started[1].find("-ss 106"), std::string::npos) << sys.started[1];
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->failure, "The video kept stopping");
    EXPECT_FALSE(m.active);
}

}  // namespace
}  // namespace mirabel
