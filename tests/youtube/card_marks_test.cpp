// The marks of live and upcoming streams on the cards read from the
// recorded answers, and from recorded entries changed into the shapes the
// recordings lack (a live lockup, a stream still to come).
#include "youtube/card_marks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "support/recorded_answer.hpp"
#include "test_util.hpp"
#include "youtube/channel.hpp"
#include "youtube/search.hpp"

namespace mirabel {
namespace {

std::vector<VideoItem> cards_of(const Json& answer) {
    std::vector<VideoItem> cards;
    collect_videos(answer, cards);
    return cards;
}

// The first object under `value` that holds member `name`.
Json* holder_of(Json& value, const std::string& name) {
    if (value.is_object() && value.contains(name)) return &value;
    if (!value.is_object() && !value.is_array()) return nullptr;
    for (auto& member : value) {
        if (Json* found = holder_of(member, name)) return found;
    }
    return nullptr;
}

// Runs with the handheld's zone set to `tz`, then puts the old one back.
struct Zone {
    explicit Zone(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~Zone() {
        if (saved) {
            setenv("TZ", saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::optional<std::string> saved;
};

// Only what is on air now is marked: the recorded search's one live item,
// never a past stream whose title says LIVE (a channel's Live tab) nor the
// videos of a channel or beside a video.
TEST(CardMarks, RecordedAnswersMarkWhatIsOnAirNow) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const std::pair<const char*, std::set<std::string>> cases[] = {
        {"search_web_cirque_du_soleil.json", {"typxqJU-pFQ"}},
        {"search_web_test_unfiltered.json", {}},
        {"browse_channel_livestreams_tab.json", {}},
        {"browse_channel_videos_UCTwECeGqMZee77BjdoYtI2Q.json", {}},
        {"next_web_K4DyBUG242c.json", {}},
    };
    for (const auto& [file, live_ids] : cases) {
        const auto cards = cards_of(test::recorded_answer(file));
        ASSERT_FALSE(cards.empty()) << file;
        std::set<std::string> live;
        for (const auto& card : cards) {
            if (card.duration == kLiveDuration) live.insert(card.id);
            EXPECT_NE(card.duration, kUpcomingDuration) << file << " " << card.id;
            EXPECT_FALSE(card.duration.empty()) << file << " " << card.id;
        }
        EXPECT_EQ(live, live_ids) << file;
    }
    const auto cirque = cards_of(test::recorded_answer("search_web_cirque_du_soleil.json"));
    const auto on_air = std::find_if(cirque.begin(), cirque.end(), [](auto& v) { return v.id == "typxqJU-pFQ"; });
    ASSERT_NE(on_air, cirque.end());
    EXPECT_EQ(on_air->views, "46 watching");
}

// A channel's lockup of a stream on air (its length badge turned into the
// live one, or its views into those watching) is marked as such; a video
// of the search that is still to come shows when it starts, in local time.
TEST(CardMarks, LiveLockupsAndUpcomingStreams) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const Json tab = test::recorded_answer("browse_channel_livestreams_tab.json");
    for (const bool by_badge : {true, false}) {
        Json answer = tab;
        Json* lockup = holder_of(answer, "contentId");
        ASSERT_TRUE(lockup);
        Json* badge = holder_of(*lockup, "badgeStyle");
        ASSERT_TRUE(badge);
        Json* row = holder_of(*lockup, "metadataParts");
        ASSERT_TRUE(row);
        if (by_badge) {
            (*badge)["badgeStyle"] = "THUMBNAIL_OVERLAY_BADGE_STYLE_LIVE";
            (*badge)["text"] = "LIVE";
            (*row)["metadataParts"][0]["text"]["content"] = "1.2K watching";
        } else {
            (*row)["metadataParts"][0]["text"]["content"] = "1.2K watching";
        }
        const auto cards = cards_of(answer);
        ASSERT_FALSE(cards.empty());
        EXPECT_EQ(cards.front().duration, kLiveDuration) << by_badge;
        EXPECT_EQ(cards.front().views, "1.2K watching") << by_badge;
        EXPECT_NE(cards[1].duration, kLiveDuration);
    }

    Json search = test::recorded_answer("search_web_cirque_du_soleil.json");
    Json* video = holder_of(search, "videoId");
    ASSERT_TRUE(video);
    video->erase("lengthText");
    (*video)["upcomingEventData"] = {{"startTime", "1797278400"}, {"isReminderSet", false}};
    const std::pair<const char*, const char*> zones[] = {
        {"UTC0", "Starts 14 Dec 20:00"}, {"CET-1", "Starts 14 Dec 21:00"}, {"EST5", "Starts 14 Dec 15:00"}};
    for (const auto& [tz, want] : zones) {
        const Zone zone(tz);
        const auto cards = cards_of(search);
        ASSERT_FALSE(cards.empty());
        EXPECT_EQ(cards.front().duration, kUpcomingDuration) << tz;
        EXPECT_EQ(cards.front().views, want) << tz;
    }
    // A damaged start is no start.
    (*video)["upcomingEventData"]["startTime"] = "soon";
    EXPECT_NE(cards_of(search).front().duration, kUpcomingDuration);
}

TEST(CardMarks, StartsInLocalTime) {
    const auto at = [](int day, int month, int hour, int minute) {
        std::tm t{};
        t.tm_mday = day;
        t.tm_mon = month;
        t.tm_hour = hour;
        t.tm_min = minute;
        return t;
    };
    EXPECT_EQ(starts_text(at(14, 11, 20, 0)), "Starts 14 Dec 20:00");
    EXPECT_EQ(starts_text(at(1, 0, 7, 5)), "Starts 1 Jan 07:05");
    EXPECT_EQ(starts_text(at(1, 12, 7, 5)), "Starts soon");
}

}  // namespace
}  // namespace mirabel
