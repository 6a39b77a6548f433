#include "player/answer/refusal.hpp"

#include <gtest/gtest.h>

#include "support/recorded_answer.hpp"

namespace mirabel {
namespace {

struct RefusalCase {
    const char* answer;  // a recorded file, or an answer's JSON text
    RefusalKind kind;
    RefusalOwner owner;
    const char* said;  // what the user reads
};

Playability playability_of(const char* answer) {
    const std::string text = answer;
    const Json j = text.starts_with("{") ? Json::parse(text) : test::recorded_answer(text);
    return read_player_answer(j).playability;
}

// The refusals the service gives, recorded where they were recorded (the
// bot check and the rate limit as their clients' trackers quote them).
TEST(Refusal, WhoseEachRefusalIs) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("no recorded answers");
    using enum RefusalKind;
    constexpr auto C = RefusalOwner::Client;
    constexpr auto V = RefusalOwner::Video;
    const RefusalCase cases[] = {
        {R"({"playabilityStatus":{"status":"LOGIN_REQUIRED","reason":"Sign in to confirm you’re not a bot",
            "errorScreen":{"playerErrorMessageRenderer":{"subreason":{"runs":[{"text":"This helps protect our community."}]}}}}})",
         BotCheck, C, kBotCheckText},
        {R"({"playabilityStatus":{"status":"UNPLAYABLE","reason":"This content isn’t available, try again later."}})",
         RateLimit, RefusalOwner::Network, kRateLimitText},
        {"player_unplayable_not_available_visionos.json", NotAvailableHere, C, "This video is not available"},
        {R"({"playabilityStatus":{"status":"OK"},"streamingData":{"adaptiveFormats":[{"itag":134}]}})",
         NoPlayableFormat, C, kNoFormatsText},
        {R"({"playabilityStatus":{"status":"UNPLAYABLE","reason":"This video is made for kids and cannot be played here"}})",
         MadeForKids, C, "This video is made for kids and cannot be played here"},
        {R"({"playabilityStatus":{"status":"LOGIN_REQUIRED"}})", Other, C, kNoFormatsText},
        {"player_unplayable_login_required_private_web.json", Private, V, "Private video"},
        {"player_unplayable_login_required_private_android.json", Private, V, "This video is private"},
        {"player_unplayable_error_nonexistent_web.json", Removed, V, "Video unavailable"},
        {"player_unplayable_members_only_android.json", MembersOnly, V,
         "This video is available to this channel's members on level: Magnificent Members (or any higher priced "
         "level)."},
        {"player_unplayable_music_premium_android.json", Premium, V,
         "This video is only available to Music Premium members"},
        {R"({"playabilityStatus":{"status":"UNPLAYABLE","reason":"This video requires payment to watch"}})", Paid, V,
         "This video requires payment to watch"},
        {"player_unplayable_geo_tvembedded.json", Geo, V,
         "The uploader has not made this video available in your country"},
        {"player_unplayable_login_required_age_web.json", AgeRestricted, V, "Sign in to confirm your age"},
        {"player_unplayable_live_offline.json", LiveOffline, V, "This live event will begin in 18 hours."},
        {R"({"playabilityStatus":{"status":"ERROR","reason":"Something new"}})", Other, V, "Something new"},
    };
    for (const auto& c : cases) {
        const Playability p = playability_of(c.answer);
        const Refusal r = classify_refusal(p);
        EXPECT_EQ(r.kind, c.kind) << c.answer;
        EXPECT_EQ(r.owner, c.owner) << c.answer;
        EXPECT_EQ(refusal_failure(r, p).reason, c.said) << c.answer;
    }
}

}  // namespace
}  // namespace mirabel
