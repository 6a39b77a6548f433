#include "player/features/segment_skips.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "player/engine/background_audio.hpp"
#include "support/fake_machine.hpp"

namespace mirabel {
namespace {

using std::chrono::seconds;
using SkipKind = PlayerCommand::Kind;

const VideoItem kSegmentVideo{"dQw4w9WgXcQ", "Song", "Band", "1M views", "05:14", "u"};

// A sponsor over 10-40.2 s, self-promotion over 100-110 s, an intro over
// 0.5-5 s (shown by default) and a sponsor that starts past the end.
const std::vector<Segment> kSegments = {
    {"intro", 500, 5000}, {"sponsor", 10000, 40200}, {"selfpromo", 100000, 110000}, {"sponsor", 400000, 420000}};

struct SkipRig {
    test::FakeMachine sys;
    std::shared_ptr<Guarded<PlayerSettings>> settings = std::make_shared<Guarded<PlayerSettings>>();
    std::atomic<int> asked{0};
    std::vector<std::string> categories;
    Result<std::vector<Segment>> answer = kSegments;
    SegmentSkips skips{sys, settings, [this](const std::string&, const std::vector<std::string>& c, CancelToken*) {
                           ++asked;
                           categories = c;
                           return answer;
                       }};

    NowPlaying at(std::uint32_t pos, bool background = false) {
        NowPlaying now;
        now.playing = true;
        now.card = kSegmentVideo;
        now.position = pos;
        now.length = 314;
        now.background = background;
        return now;
    }
    // Starts the video and waits for its answer to be taken.
    void start(const VideoItem& video = kSegmentVideo) {
        skips.on_start(video, nullptr);
        NowPlaying paused = at(0);
        paused.paused = true;
        paused.card = video;
        while (skips.waiting()) {
            (void)skips.on_tick(paused);
            std::this_thread::yield();
        }
    }
};

// Sponsors are skipped by default and said for three seconds, the rest
// shown as marks; past the end nothing is done.
TEST(SegmentSkips, SkipsSaysAndMarks) {
    SkipRig rig;
    rig.start();
    EXPECT_EQ(rig.categories,
              (std::vector<std::string>{"sponsor", "selfpromo", "interaction", "intro", "outro", "music_offtopic"}));
    EXPECT_FALSE(rig.skips.on_tick(rig.at(9)));
    testing::internal::CaptureStdout();
    const auto jump = rig.skips.on_tick(rig.at(10));
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->kind, SkipKind::SeekTo);
    EXPECT_EQ(jump->value, 41);
    EXPECT_NE(log.find("[Player] Skipped sponsor: 10s -> 41s"), std::string::npos) << log;
    const auto said = rig.skips.on_tick(rig.at(10));
    ASSERT_TRUE(said);
    EXPECT_EQ(said->kind, SkipKind::Say);
    EXPECT_EQ(said->text, "Skipped sponsor \u2014 Y to go back");
    EXPECT_EQ(said->value, 3000);
    EXPECT_FALSE(rig.skips.on_tick(rig.at(41)));
    EXPECT_FALSE(rig.skips.on_tick(rig.at(105)));  // shown, not skipped
    EXPECT_EQ(rig.skips.marks(), (std::vector<SegmentMark>{{0, 5, "intro"}, {100, 110, "selfpromo"}}));
    EXPECT_EQ(rig.skips.bar_marks(), (std::vector<BarMark>{{0, 5}, {100, 110}}));
    EXPECT_FALSE(rig.skips.on_tick(rig.at(401)));  // 314 s long: the sponsor at 400 s is past its end
    NowPlaying unknown = rig.at(401);
    unknown.length = 0;  // the length not known: it is skipped
    EXPECT_TRUE(rig.skips.on_tick(unknown));
}

// Y within three seconds goes back to the segment's start, which then
// plays; after three seconds Y is the player's again.
TEST(SegmentSkips, YTakesTheSkipBackOnce) {
    SkipRig rig;
    rig.start();
    ASSERT_TRUE(rig.skips.on_tick(rig.at(12)));
    (void)rig.skips.on_tick(rig.at(41));  // the line said
    rig.sys.sleep(seconds(2));
    const KeyAnswer back = rig.skips.on_key(Button::Y, rig.at(43));
    ASSERT_TRUE(back.taken);
    ASSERT_TRUE(back.command);
    EXPECT_EQ(back.command->kind, SkipKind::SeekTo);
    EXPECT_EQ(back.command->value, 10);
    for (std::uint32_t pos = 10; pos < 42; ++pos) EXPECT_FALSE(rig.skips.on_tick(rig.at(pos))) << pos;
    EXPECT_FALSE(rig.skips.on_key(Button::Y, rig.at(42)).taken);  // nothing to take back

    SkipRig late;
    late.start();
    ASSERT_TRUE(late.skips.on_tick(late.at(12)));
    late.sys.sleep(seconds(3));
    EXPECT_FALSE(late.skips.on_key(Button::Y, late.at(44)).taken);
    EXPECT_FALSE(late.skips.on_key(Button::A, late.at(44)).taken);
}

// The groups' settings: off is not asked, show is not skipped, skip is.
TEST(SegmentSkips, SettingsChooseWhatIsAskedAndSkipped) {
    SkipRig rig;
    PlayerSettings s;
    s.segments.actions = {SegmentAction::Show, SegmentAction::Skip, SegmentAction::Off, SegmentAction::Skip,
                          SegmentAction::Off};
    rig.settings->set(s);
    rig.start();
    EXPECT_EQ(rig.categories, (std::vector<std::string>{"sponsor", "selfpromo", "intro", "outro"}));
    EXPECT_FALSE(rig.skips.on_tick(rig.at(20)));  // sponsors shown
    const auto intro = rig.skips.on_tick(rig.at(1));
    ASSERT_TRUE(intro);
    EXPECT_EQ(intro->value, 5);
    EXPECT_EQ(rig.skips.on_tick(rig.at(5))->text, "Skipped intro \u2014 Y to go back");
    EXPECT_EQ(rig.skips.on_tick(rig.at(100))->value, 110);
    EXPECT_EQ(rig.skips.on_tick(rig.at(110))->text, "Skipped self-promotion \u2014 Y to go back");
    EXPECT_EQ(rig.skips.marks(), (std::vector<SegmentMark>{{10, 41, "sponsor"}, {400, 420, "sponsor"}}));

    SkipRig none;
    PlayerSettings off;
    off.segments.actions.fill(SegmentAction::Off);
    none.settings->set(off);
    none.start();
    EXPECT_EQ(none.asked, 0);
    EXPECT_FALSE(none.skips.on_tick(none.at(20)));
}

// In the background the sound jumps too, without a line or an undo; a
// paused or live video is left alone.
TEST(SegmentSkips, BackgroundSkipsPausedAndLiveDoNot) {
    SkipRig rig;
    rig.start();
    NowPlaying paused = rig.at(20);
    paused.paused = true;
    EXPECT_FALSE(rig.skips.on_tick(paused));
    NowPlaying live = rig.at(20);
    live.live = true;
    EXPECT_FALSE(rig.skips.on_tick(live));
    const auto jump = rig.skips.on_tick(rig.at(20, true));
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->kind, SkipKind::SeekTo);
    EXPECT_FALSE(rig.skips.on_tick(rig.at(41, true)));  // no line
    EXPECT_FALSE(rig.skips.on_key(Button::Y, rig.at(41, true)).taken);
}

// One request per video, kept for the session (at most kKeptVideos), none
// for a stream on air; a failure is no segments and said in the log only;
// a request that never answers delays nothing and is ended with the
// feature.
TEST(SegmentSkips, AnswersAreKeptAndFailuresAreNone) {
    SkipRig rig;
    rig.start();
    rig.skips.on_start(kSegmentVideo, nullptr);  // the same video going on: nothing new
    EXPECT_FALSE(rig.skips.waiting());
    const auto video = [](int i) {
        VideoItem v = kSegmentVideo;
        v.id = "v" + std::string(10 - std::to_string(i).size(), '0') + std::to_string(i);
        return v;
    };
    for (int i = 0; i < 3; ++i) rig.start(video(i));
    rig.start();
    EXPECT_EQ(rig.asked, 4);
    for (int i = 0; i < static_cast<int>(SegmentSkips::kKeptVideos); ++i) rig.start(video(i));
    rig.start();
    EXPECT_EQ(rig.asked, 4 + 29 + 1);  // three were kept; the first video was forgotten

    PlayerAnswer live;
    live.details.is_live = true;
    VideoItem on_air = kSegmentVideo;
    on_air.id = "liveliveliv";
    rig.skips.on_start(on_air, &live);  // a stream on air: nothing asked
    EXPECT_FALSE(rig.skips.waiting());
    EXPECT_EQ(rig.asked, 4 + 29 + 1);

    SkipRig failing;
    failing.answer = Error{"HTTP 500"};
    testing::internal::CaptureStdout();
    failing.start();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[Segments] None for dQw4w9WgXcQ: HTTP 500"), std::string::npos) << log;
    EXPECT_FALSE(failing.skips.on_tick(failing.at(20)));

    test::FakeMachine sys;
    std::atomic<bool> ended{false};
    {
        SegmentSkips hanging(sys, nullptr, [&](const std::string&, const std::vector<std::string>&, CancelToken* c) {
            c->wait();
            ended = true;
            return Result<std::vector<Segment>>(Error{"cancelled"});
        });
        hanging.on_start(kSegmentVideo, nullptr);  // returns while the request waits
        NowPlaying now;
        now.playing = true;
        now.card = kSegmentVideo;
        now.position = 20;
        EXPECT_FALSE(hanging.on_tick(now));
        EXPECT_TRUE(hanging.waiting());
    }
    EXPECT_TRUE(ended);
}

// Background audio applies a feature's jump: the sound starts again at
// the segment's end.
TEST(SegmentSkips, BackgroundAudioJumpsOverTheSegment) {
    SkipRig rig;
    rig.start();
    ActiveProxy proxy;
    BackgroundAudio audio(rig.sys, proxy, [](const std::string&, CancelToken*) -> Resolution { return {}; });
    PlayerFeatures features;
    struct Forward final : PlayerFeature {
        explicit Forward(SegmentSkips& s) : skips(s) {}
        std::optional<PlayerCommand> on_tick(const NowPlaying& now) override { return skips.on_tick(now); }
        SegmentSkips& skips;
    };
    ASSERT_TRUE(features.add(std::make_unique<Forward>(rig.skips)));
    audio.use_features(&features);
    MiniPlayerState m;
    rig.sys.plans = {{std::nullopt, 0}, {std::nullopt, 0}};
    SessionResult minimized{SessionEnd::Minimize};
    minimized.position = 8;
    minimized.total_secs = 314;
    minimized.port = 41234;
    // The kept proxy serves the sound apart.
    const ResolvedStream served{"http://127.0.0.1:1/v", "http://127.0.0.1:1/a", 100, 100};
    proxy.register_proxy(kSegmentVideo.id, std::make_unique<ProxyHandle>(nullptr, std::thread{}, 41234,
                                                                         std::make_shared<StreamSource>(served)));
    testing::internal::CaptureStdout();
    audio.start(m, minimized, kSegmentVideo);
    EXPECT_FALSE(audio.finished(m));
    for (int i = 0; i < 4; ++i) {
        rig.sys.sleep(seconds(1));
        EXPECT_FALSE(audio.finished(m));
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[MiniPlayer] Skipped sponsor: 10s -> 41s"), std::string::npos) << log;
    EXPECT_EQ(elapsed_seconds(m, rig.sys.now()), 43u);  // 9, 10 (to 41), 42, 43
    audio.stop(m);
}

}  // namespace
}  // namespace mirabel
