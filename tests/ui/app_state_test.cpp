#include "ui/app_state.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

// Messages put after the one shown (the start's notices) each have their
// time in turn; a message set replaces only the one shown, and leaving a
// tab drops only that one.
TEST(Toast, MessagesPutAfterShowInTurn) {
    Toast t;
    t.then("queue.json", 2);
    t.then("playlists.json", 1);
    t.then("update", 1);
    const auto shown_over_frames = [&](int frames) {
        std::vector<std::string> seen;
        for (int i = 0; i < frames; ++i) {
            if (t.visible() && (seen.empty() || seen.back() != t.text)) seen.push_back(t.text);
            (void)t.tick();
        }
        return seen;
    };
    EXPECT_EQ(shown_over_frames(2), std::vector<std::string>{"queue.json"});
    t.set("Added to the queue (3)", 1);
    t.clear();
    EXPECT_EQ(shown_over_frames(6), (std::vector<std::string>{"playlists.json", "update"}));
    EXPECT_FALSE(t.visible());
    EXPECT_FALSE(t.tick());
    for (std::size_t i = 0; i < kToastsWaiting + 4; ++i) t.then("n" + std::to_string(i), 1);
    EXPECT_EQ(t.waiting.size(), kToastsWaiting);
}

}  // namespace
}  // namespace mirabel
