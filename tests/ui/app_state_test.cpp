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
    const int least = static_cast<int>(reading_frames(""));
    EXPECT_EQ(shown_over_frames(2), std::vector<std::string>{"queue.json"});
    t.set("Added to the queue (3)", 1);
    t.clear();
    EXPECT_EQ(shown_over_frames(2 * least + 4), (std::vector<std::string>{"playlists.json", "update"}));
    EXPECT_FALSE(t.visible());
    EXPECT_FALSE(t.tick());
    for (std::size_t i = 0; i < kToastsWaiting + 4; ++i) t.then("n" + std::to_string(i), 1);
    EXPECT_EQ(t.waiting.size(), kToastsWaiting);
}

// A message stays as long as it takes to read: at least 2 s, about 60 ms a
// character (Vietnamese counted by characters, not bytes), at most 8 s;
// a caller that asks for longer is kept, and an empty message not at all.
TEST(Toast, LastsAsLongAsItTakesToRead) {
    const struct {
        std::string text;
        std::uint32_t asked;
        std::uint32_t frames;
    } cases[] = {
        {"Added to Favorites", 90, 125},                                    // 18 characters: the 2 s floor
        {std::string(50, 'a'), 90, 188},                                    // 3 s
        {"Đã thêm vào danh sách phát của bạn rồi nhé các bạn ơi", 1, 199},  // 53 characters, 3.18 s
        {std::string(400, 'a'), 90, 500},                                   // the 8 s ceiling
        {"Removed from history (Y to undo)", 180, 180},                     // longer asked: kept
        {"", 90, 0},
    };
    for (const auto& c : cases) {
        Toast t;
        t.set(c.text, c.asked);
        EXPECT_EQ(t.frames_left, c.frames) << c.text;
    }
    Toast waiting;
    waiting.set("first", 1);
    waiting.then(std::string(100, 'b'), 1);
    for (std::uint32_t i = 0; i < 126; ++i) (void)waiting.tick();
    EXPECT_EQ(waiting.text, std::string(100, 'b'));
    EXPECT_EQ(waiting.frames_left, 375u);
}

}  // namespace
}  // namespace mirabel
