/*
 * Compares the age wording that upload_age derives from feed timestamps, and the rows that
 * subscribed_rows joins from channels and uploads, with literal expectations. Both tests pass kNow
 * as the present, so the results do not depend on the machine's clock.
 */
#include "ui/subscriptions_screen.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

// 2026-12-14T12:00:00Z
constexpr std::int64_t kNow = 1797249600;

TEST(ManageSubscriptions, UploadAgeFromTheFeedsTimes) {
    // Days are whole 24-hour spans, not calendar dates: 25 hours is "1 day ago", 21 hours is
    // "today". The fraction .123 must be dropped, since counting it would leave that upload just
    // short of 14 days.
    const std::pair<const char*, const char*> cases[] = {
        {"2026-12-14T08:00:00+00:00", "today"},
        {"2026-12-13T11:00:00+00:00", "1 day ago"},
        {"2026-12-11T12:00:00Z", "3 days ago"},
        {"2026-12-14T13:30:00+02:00", "today"},  // 11:30 UTC
        {"2026-12-13T13:00:00-02:00", "today"},  // 15:00 UTC the day before: 21 hours
        {"2026-11-30T12:00:00.123+00:00", "2 weeks ago"},
        {"2026-09-01T00:00:00+00:00", "3 months ago"},
        {"2024-06-01T00:00:00+00:00", "2 years ago"},
        {"2027-01-01T00:00:00+00:00", "today"},  // a clock behind the feed
        {"yesterday", ""},
        {"2026-12-14T12:00:00", ""},  // no zone
        {"2026-12-14T12:00:00+0000", ""},
    };
    for (const auto& [published, said] : cases) EXPECT_EQ(upload_age(published, kNow), said) << published;
}

TEST(ManageSubscriptions, EachChannelWithItsNewestUpload) {
    const std::vector<Channel> channels = {{"UCa", "A"}, {"UCb", "B"}};
    VideoItem a{"v1", "t", "A", "", "", ""};
    a.channel_id = "UCa";
    VideoItem older = a;
    older.id = "v0";
    // The older upload stands first, so taking the first match would give November's age. Noon on
    // the 12th to noon on the 14th is 2 days.
    const std::vector<FeedVideo> uploads = {{older, "2026-11-01T00:00:00+00:00"}, {a, "2026-12-12T12:00:00+00:00"}};
    const auto rows = subscribed_rows(channels, uploads, kNow);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].newest, "newest upload 2 days ago");
    EXPECT_EQ(rows[1].channel, channels[1]);
    EXPECT_EQ(rows[1].newest, "no uploads seen yet");
}

}  // namespace
}  // namespace mirabel
