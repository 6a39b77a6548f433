#include "player/engine/play_run.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace mirabel {
namespace {

std::vector<VideoItem> cards(int n) {
    std::vector<VideoItem> out;
    for (int i = 0; i < n; ++i) out.push_back({"v" + std::to_string(i), "Title", "A", "", "1:00", ""});
    return out;
}

// The run's program as a list, a queue and a player that answers from a
// table ("Finished" once it runs out); each play and background start is
// recorded.
struct FakeHost final : RunHost {
    const std::vector<VideoItem>& cards() override { return list; }
    bool downloaded_only() override { return on_card_only; }
    bool is_downloaded(const std::string& id) override { return id != "v1"; }
    std::optional<VideoItem> queue_head() override {
        if (queue.empty()) return std::nullopt;
        return queue.front();
    }
    std::string take_queue_head() override {
        queue.pop_front();
        return "";
    }
    SessionResult play(const VideoItem& video, PlayOrigin origin, const std::string&) override {
        played.push_back(video.id + (origin == PlayOrigin::Continued ? "+" : ""));
        if (ends.empty()) return SessionResult{SessionEnd::Finished};
        const SessionEnd end = ends.front();
        ends.pop_front();
        return SessionResult{end};
    }
    UpNextChoice up_next(const VideoItem&) override { return UpNextChoice::CountedDown; }
    void minimized(const SessionResult&, const VideoItem& video) override { played.push_back("bg " + video.id); }
    bool play_in_background(const VideoItem& video, const std::string&) override {
        played.push_back("bg " + video.id);
        return true;
    }
    std::vector<VideoItem> list = mirabel::cards(5);
    std::deque<VideoItem> queue;
    std::deque<SessionEnd> ends;
    bool on_card_only = false;
    std::vector<std::string> played;
};

// The full-screen run: Previous back through what it played, a skip
// carried on by itself, three failures in a row end it.
TEST(PlayRun, PreviousFailuresAndTheEndOfTheList) {
    FakeHost host;
    host.ends = {SessionEnd::NextVideo, SessionEnd::PrevVideo, SessionEnd::Finished,
                 SessionEnd::GaveUp,    SessionEnd::GaveUp,    SessionEnd::GaveUp};
    PlayRun run;
    run.start(host, 0);
    EXPECT_EQ(run.play(host), "3 videos in a row could not be played");
    EXPECT_EQ(host.played, (std::vector<std::string>{"v0", "v1", "v0", "v1+", "v2+", "v3+"}));
    EXPECT_FALSE(run.active());
}

// A shuffled run sent to the background goes on in its order; the
// Downloads tab's run passes over what is not on the card, in full screen
// and in the background alike; the queue's head comes first.
TEST(PlayRun, TheBackgroundGoesOnWithTheRunsOrder) {
    FakeHost host;
    host.ends = {SessionEnd::Minimize};
    PlayRun run;
    run.start(host, 3, std::vector<std::size_t>{3, 0, 4, 1});
    EXPECT_EQ(run.play(host), "");
    ASSERT_TRUE(run.active());
    while (run.go_on(host)) {}
    EXPECT_EQ(host.played, (std::vector<std::string>{"v3", "bg v3", "bg v0", "bg v4", "bg v1"}));

    FakeHost tab;
    tab.on_card_only = true;
    tab.queue = {VideoItem{"q0", "Queued", "A", "", "1:00", ""}};
    PlayRun downloads;
    downloads.start(tab, 0);
    while (downloads.go_on(tab)) {}
    EXPECT_EQ(tab.played, (std::vector<std::string>{"bg q0", "bg v2", "bg v3", "bg v4"}));
    ASSERT_TRUE(downloads.previous());
    EXPECT_EQ(downloads.previous()->id, "v3");
}

}  // namespace
}  // namespace mirabel
