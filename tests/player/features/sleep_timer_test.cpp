#include "player/features/sleep_timer.hpp"

#include <gtest/gtest.h>

#include "support/fake_machine.hpp"

namespace mirabel {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// A timer on the fake machine's clock, its fades recorded, the run's end
// from a flag.
struct TimerRig {
    TimerRig()
        : timer(SleepTimerSeams{[this] { return sys.now(); }, [this](int p) { fades.push_back(p); },
                                [this](const VideoItem&) { return last; }}) {}
    NowPlaying at(std::uint32_t position, std::uint32_t length = 3600, const std::string& id = "v1",
                  bool background = false) {
        NowPlaying now;
        now.playing = true;
        now.card.id = id;
        now.position = position;
        now.length = length;
        now.background = background;
        return now;
    }
    // Turns once a second from `from` for `count` seconds (the clock runs
    // with the position): the second of the first stop asked, if any.
    std::optional<std::uint32_t> play(std::uint32_t from, std::uint32_t count, std::uint32_t length = 3600,
                                      const std::string& id = "v1") {
        for (std::uint32_t s = from; s < from + count; ++s) {
            if (const auto command = timer.on_tick(at(s, length, id))) {
                EXPECT_EQ(command->kind, PlayerCommand::Kind::Stop);
                return s;
            }
            sys.sleep(seconds(1));
        }
        return std::nullopt;
    }

    test::FakeMachine sys;
    std::vector<int> fades;
    bool last = true;
    SleepTimer timer;
};

TEST(SleepTimer, EachChoiceEndsWhereItSays) {
    struct Case {
        SleepChoice choice;
        std::uint32_t start;   // the position it is chosen at
        std::uint32_t length;  // of the video
        std::uint32_t stops;   // the position of the stop
        const char* label;     // at the choice
    };
    const Case cases[] = {
        {SleepChoice::Minutes15, 100, 3600, 100 + 15 * 60, "Sleep 15:00"},
        {SleepChoice::Minutes30, 0, 3600, 30 * 60, "Sleep 30:00"},
        {SleepChoice::Minutes45, 0, 3600, 45 * 60, "Sleep 45:00"},
        {SleepChoice::Minutes60, 0, 7200, 60 * 60, "Sleep 60:00"},
        {SleepChoice::Minutes90, 0, 7200, 90 * 60, "Sleep 90:00"},
        {SleepChoice::EndOfVideo, 10, 300, 299, "Sleep 04:49"},
        {SleepChoice::EndOfQueue, 10, 300, 299, "Sleep 04:49"},
    };
    for (const Case& c : cases) {
        TimerRig rig;
        const std::string said = rig.timer.choose(c.choice, rig.at(c.start, c.length));
        EXPECT_EQ(said, std::string("Sleep timer: ") + sleep_choice_label(c.choice));
        EXPECT_EQ(rig.timer.label(rig.at(c.start, c.length)), c.label) << sleep_choice_label(c.choice);
        EXPECT_EQ(rig.play(c.start, c.length - c.start, c.length), c.stops) << sleep_choice_label(c.choice);
        // The last ten seconds fade out step by step, and the choice is spent.
        EXPECT_EQ(rig.fades, (std::vector<int>{100 - 10, 80, 70, 60, 50, 40, 30, 20, 10}));
        EXPECT_EQ(rig.timer.choice(), SleepChoice::Off);
        rig.timer.on_end(rig.at(c.stops, c.length));
        EXPECT_EQ(rig.fades.back(), 100);  // the sound as set once the pipeline stopped
    }
    TimerRig off;
    EXPECT_EQ(off.timer.choose(SleepChoice::Off, off.at(0)), "Sleep timer off");
    EXPECT_EQ(off.timer.label(off.at(0)), "");
    EXPECT_FALSE(off.play(0, 4000));
    EXPECT_EQ(next_sleep_choice(SleepChoice::EndOfQueue), SleepChoice::Off);
    EXPECT_EQ(next_sleep_choice(SleepChoice::Off), SleepChoice::Minutes15);
}

TEST(SleepTimer, AKeyDuringTheFadeCancelsTheEnd) {
    TimerRig rig;
    (void)rig.timer.choose(SleepChoice::Minutes15, rig.at(0));
    EXPECT_FALSE(rig.timer.on_key(Button::A, rig.at(0)).taken);  // before the fade: the key's own
    EXPECT_FALSE(rig.play(0, 895));
    EXPECT_TRUE(rig.timer.fading());
    const KeyAnswer answer = rig.timer.on_key(Button::A, rig.at(895));
    EXPECT_TRUE(answer.taken);
    ASSERT_TRUE(answer.command);
    EXPECT_EQ(answer.command->kind, PlayerCommand::Kind::Say);
    EXPECT_EQ(answer.command->text, "Sleep timer off");
    EXPECT_EQ(rig.fades.back(), 100);
    EXPECT_FALSE(rig.play(895, 600));
    EXPECT_EQ(rig.timer.label(rig.at(1500)), "");
    // In the background the grid's key asks the same.
    (void)rig.timer.choose(SleepChoice::EndOfVideo, rig.at(1500));
    EXPECT_FALSE(rig.play(1500, 2095));
    EXPECT_EQ(rig.timer.cancel_fade(), "Sleep timer off");
    EXPECT_EQ(rig.timer.cancel_fade(), "");
}

// The minutes go on through the videos of a run, Up next and background
// audio; the end of this video waits for the video that plays; the end of
// the queue for the run's last.
TEST(SleepTimer, GoesOnAcrossVideosAndBackground) {
    TimerRig minutes_rig;
    (void)minutes_rig.timer.choose(SleepChoice::Minutes15, minutes_rig.at(0, 300, "v1"));
    EXPECT_FALSE(minutes_rig.play(0, 300, 300, "v1"));
    minutes_rig.timer.on_end(minutes_rig.at(300, 300, "v1"));
    minutes_rig.sys.sleep(seconds(8));  // Up next's countdown
    minutes_rig.timer.on_start(VideoItem{"v2", "", "", "", "", ""}, nullptr);
    EXPECT_EQ(minutes_rig.timer.label(minutes_rig.at(0, 900, "v2")), "Sleep 09:52");
    EXPECT_EQ(minutes_rig.play(0, 900, 900, "v2"), 592u);

    // A video that ended on its own stops the next at its first turn.
    TimerRig video;
    (void)video.timer.choose(SleepChoice::EndOfVideo, video.at(0, 300, "v1"));
    video.timer.on_end(video.at(298, 300, "v1"));
    video.timer.on_start(VideoItem{"v2", "", "", "", "", ""}, nullptr);
    EXPECT_EQ(video.play(0, 5, 300, "v2"), 0u);
    // Next on an unfinished video: the timer waits for the one that plays.
    TimerRig skipped;
    (void)skipped.timer.choose(SleepChoice::EndOfVideo, skipped.at(0, 300, "v1"));
    skipped.timer.on_end(skipped.at(40, 300, "v1"));
    skipped.timer.on_start(VideoItem{"v2", "", "", "", "", ""}, nullptr);
    EXPECT_EQ(skipped.play(0, 120, 120, "v2"), 119u);

    TimerRig queue;
    queue.last = false;
    (void)queue.timer.choose(SleepChoice::EndOfQueue, queue.at(0, 300, "v1"));
    EXPECT_EQ(queue.timer.label(queue.at(0, 300, "v1")), "Sleep: end of the queue");
    EXPECT_FALSE(queue.play(0, 300, 300, "v1"));
    queue.timer.on_end(queue.at(300, 300, "v1"));
    queue.last = true;
    queue.timer.on_start(VideoItem{"v2", "", "", "", "", ""}, nullptr);
    for (std::uint32_t s = 0; s < 50; ++s) EXPECT_FALSE(queue.timer.on_tick(queue.at(s, 60, "v2", true)));
    EXPECT_TRUE(queue.timer.on_tick(queue.at(59, 60, "v2", true)));
}

}  // namespace
}  // namespace mirabel
