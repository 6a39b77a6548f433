/*
 * Runs background audio through its life on a FakeMachine, which records commands and signals and
 * whose clock the tests move with sleep. Starting fills a MiniPlayerState from a SessionResult,
 * and pausing, resuming, leaving, stopping and the finished check then work on that same state.
 * The position is the start offset plus the time played, pauses left out. The proxy slot belongs
 * to the caller and is passed to the calls that may release or renew it.
 */
#include "player/background_audio.hpp"

#include <gtest/gtest.h>

#include "support/fake_machine.hpp"

namespace mirabel {
namespace {

using std::chrono::seconds;

const VideoItem kVideo{"vid", "Song", "Band", "1M views", "05:14", "u"};

// The offset of 95 s is the base of the positions expected below, and the flag decides between the
// proxy's audio and video paths.
SessionResult minimized(bool separate_audio) {
    SessionResult r{SessionEnd::Minimize};
    r.current_seek = 95;
    r.total_secs = 314;
    r.port = 41234;
    r.has_separate_audio = separate_audio;
    return r;
}

TEST(BackgroundAudio, StartsFromTheMinimizedPositionOnTheRightStream) {
    for (bool separate : {true, false}) {
        test::FakeMachine sys;
        MiniPlayerState m;
        testing::internal::CaptureStdout();
        start_background_audio_from(m, minimized(separate), kVideo, sys);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("[Main] Minimizing video 'Song' to background audio at 95s...\n"), std::string::npos);
        ASSERT_EQ(sys.started.size(), 1u);
        // The text from " -af " on is taken from the command itself, so this pins the part up to
        // -vn and leaves the sound filters open. Without an " -af " the find gives npos and substr
        // throws, which fails the test too.
        EXPECT_EQ(sys.started[0], std::string("/usr/bin/ffmpeg -ss 95  -threads 2 -err_detect ignore_err -fflags "
                                              "+discardcorrupt -i \"http://127.0.0.1:41234/") +
                                      (separate ? "audio\"" : "video\"") + " -vn" +
                                      sys.started[0].substr(sys.started[0].find(" -af ")));
        EXPECT_TRUE(m.active);
        EXPECT_TRUE(m.child.has_value());
        EXPECT_EQ(m.total_secs, 314u);
        EXPECT_EQ(elapsed_seconds(m, sys.now() + seconds(30)), 125u);
    }
}

TEST(BackgroundAudio, PauseKeepsTheTimeAndResumeGoesOn) {
    test::FakeMachine sys;
    MiniPlayerState m;
    start_background_audio_from(m, minimized(true), kVideo, sys);
    sys.sleep(seconds(10));
    pause_background_audio(m, sys);
    sys.sleep(seconds(100));
    // 95 s at the start plus 10 s played; the 100 s slept under the pause add nothing.
    EXPECT_EQ(elapsed_seconds(m, sys.now()), 105u);
    resume_background_audio(m, sys);
    sys.sleep(seconds(5));
    EXPECT_EQ(elapsed_seconds(m, sys.now()), 110u);
    // Only the audio pipeline's own group is paused and resumed.
    EXPECT_EQ(sys.with_prefix("signal STOP child").size(), 1u);
    EXPECT_EQ(sys.with_prefix("signal CONT child").size(), 1u);

    // Back to full screen: the position, the video, and no child left; the
    // proxy is not touched (the slot is the caller's).
    const auto [video, position] = leave_background_audio(m, sys);
    EXPECT_EQ(video, kVideo);  // the whole card: views and thumbnail too
    EXPECT_EQ(position, 110u);
    EXPECT_FALSE(m.active);
    EXPECT_EQ(sys.with_prefix("signal TERM child").size(), 1u);
    EXPECT_EQ(sys.commands.back(), "kill child");
    EXPECT_TRUE(sys.with_prefix("killall").empty());
}

// An empty Resolution carries no stream, so this resolver stands for a renewal that fails.
const StreamResolver no_renewal = [](const std::string&, CancelToken*) -> Resolution { return {}; };

TEST(BackgroundAudio, StopAndCompletionReleaseTheProxy) {
    test::FakeMachine sys;
    ActiveProxy proxy;
    MiniPlayerState m;
    // The plan is queued before the start that uses it: this child ends by itself after 20 s with
    // status 0, so the first look finds it running and the one at 21 s finds it done.
    sys.plans.push_back({seconds(20), 0});
    start_background_audio_from(m, minimized(false), kVideo, sys);
    EXPECT_FALSE(background_audio_finished(m, sys, proxy, no_renewal));
    sys.sleep(seconds(21));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(background_audio_finished(m, sys, proxy, no_renewal));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[MiniPlayer] Background audio playback completed\n"),
              std::string::npos);
    EXPECT_FALSE(m.active);
    EXPECT_TRUE(proxy.empty());

    // The demonstration entry has no child: stop still releases the slot
    // and signals nothing.
    MiniPlayerState demo;
    demo.reset(sys.now());
    demo.active = true;
    sys.commands.clear();
    stop_background_audio(demo, sys, proxy);
    EXPECT_TRUE(sys.commands.empty());
    EXPECT_FALSE(demo.active);
    // A stopped state is not reported as finished, so an end is not announced twice.
    EXPECT_FALSE(background_audio_finished(demo, sys, proxy, no_renewal));
}

// A long track whose addresses are refused part way (its relay cut while
// the sound still plays) is resolved again and goes on where it stopped;
// without a renewal the track ends as it always did.
TEST(BackgroundAudio, RefusedAddressesAreRenewedAndTheSoundGoesOn) {
    test::FakeMachine sys;
    ActiveProxy proxy;
    auto handle = start_proxy(ResolvedStream{"http://127.0.0.1:1/v1", "http://127.0.0.1:1/a1", 100, 100}, 0);
    ASSERT_TRUE(handle);
    // The shared source is taken before the handle moves into the slot; the test needs it later to
    // record refusals and to read the renewed addresses.
    const auto source = (*handle)->source();
    proxy.register_proxy("vid", std::move(*handle), true, sys.since_boot());
    MiniPlayerState m;
    // The first child has no end of its own, so it is the refusal and the cut that restart the
    // sound, not an exit. The second would run 100 s and is still playing when it is refused 10 s
    // in.
    sys.plans = {{std::nullopt, 0}, {seconds(100), 0}};
    start_background_audio_from(m, minimized(true), kVideo, sys);
    EXPECT_FALSE(background_audio_finished(m, sys, proxy, no_renewal));
    sys.sleep(seconds(30));
    source->record_refusal(0, UpstreamRefusal{403, "/audio"});
    source->record_cut();
    std::vector<std::string> asked;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(background_audio_finished(m, sys, proxy, [&](const std::string& id, CancelToken*) {
        asked.push_back(id);
        return Resolution(ResolvedStream{"http://127.0.0.1:1/v2", "http://127.0.0.1:1/a2", 100, 100});
    }));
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
    // A refusal with no renewal at hand ends the track.
    sys.sleep(seconds(10));
    // The first argument is the generation of the addresses refused: 0 before the renewal, 1 after
    // it.
    source->record_refusal(1, UpstreamRefusal{403, "/audio"});
    source->record_cut();
    EXPECT_TRUE(background_audio_finished(m, sys, proxy, no_renewal));
    EXPECT_FALSE(m.active);
}

}  // namespace
}  // namespace mirabel
