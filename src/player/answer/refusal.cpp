#include "player/answer/refusal.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace mirabel {

namespace {

struct RefusalRule {
    std::string_view status;  // "" for any
    std::string_view words;   // found in the answer's texts, ASCII case ignored; "" for any
    RefusalKind kind;
    RefusalOwner owner;
};

using enum RefusalKind;
constexpr auto C = RefusalOwner::Client;
constexpr auto V = RefusalOwner::Video;
constexpr auto N = RefusalOwner::Network;

// The first rule that matches decides; more telling words come first.
constexpr std::array kRules{
    RefusalRule{"", "not a bot", BotCheck, C},
    RefusalRule{"", "try again later", RateLimit, N},
    RefusalRule{"LIVE_STREAM_OFFLINE", "", LiveOffline, V},
    RefusalRule{"", "made for kids", MadeForKids, C},
    RefusalRule{"", "private video", Private, V},
    RefusalRule{"", "video is private", Private, V},
    RefusalRule{"", "premium", Premium, V},  // "only available to Music Premium members"
    RefusalRule{"", "members", MembersOnly, V},
    RefusalRule{"", "purchase", Paid, V},
    RefusalRule{"", "rent this", Paid, V},
    RefusalRule{"", "payment", Paid, V},
    RefusalRule{"", "your country", Geo, V},
    RefusalRule{"", "confirm your age", AgeRestricted, V},
    RefusalRule{"", "age-restricted", AgeRestricted, V},
    RefusalRule{"", "inappropriate for some users", AgeRestricted, V},
    RefusalRule{"", "removed", Removed, V},
    RefusalRule{"", "terminated", Removed, V},
    RefusalRule{"", "does not exist", Removed, V},
    RefusalRule{"", "no longer available", Removed, V},
    RefusalRule{"", "video unavailable", Removed, V},
    RefusalRule{"UNPLAYABLE", "not available", NotAvailableHere, C},
    RefusalRule{"OK", "", NoPlayableFormat, C},
    RefusalRule{"LOGIN_REQUIRED", "", Other, C},
    RefusalRule{"", "", Other, V},
};

std::string lower_ascii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return c < 0x80 ? std::tolower(c) : c; });
    return s;
}

// Every text of the answer's refusal, lowered, one per line.
std::string refusal_words(const Playability& p) {
    std::string all = p.reason + "\n" + p.screen_reason + "\n" + p.screen_subreason;
    for (const auto& m : p.messages) all += "\n" + m;
    return lower_ascii(std::move(all));
}

}  // namespace

Refusal classify_refusal(const Playability& playability) {
    // No status at all is an answer the client got wrong: the next may not.
    if (playability.status.empty() && playability.reason.empty() && playability.messages.empty()) {
        return {Other, C};
    }
    const std::string words = refusal_words(playability);
    for (const auto& rule : kRules) {
        if (!rule.status.empty() && rule.status != playability.status) continue;
        if (!rule.words.empty() && words.find(rule.words) == std::string::npos) continue;
        return {rule.kind, rule.owner};
    }
    return {};
}

const char* refusal_name(RefusalKind kind) {
    switch (kind) {
        case BotCheck: return "bot check";
        case RateLimit: return "rate limit";
        case NotAvailableHere: return "not available to this client";
        case NoPlayableFormat: return "no playable format";
        case MadeForKids: return "made for kids";
        case Private: return "private";
        case Removed: return "removed";
        case MembersOnly: return "members only";
        case Premium: return "premium";
        case Paid: return "paid";
        case Geo: return "not in this country";
        case AgeRestricted: return "age-restricted";
        case LiveOffline: return "live stream offline";
        case Other: return "refused";
    }
    return "refused";
}

PlayFailure refusal_failure(const Refusal& refusal, const Playability& playability) {
    if (refusal.kind == BotCheck) return {kBotCheckText, ""};
    if (refusal.kind == RateLimit) return {kRateLimitText, ""};
    return playability_failure(playability);
}

}  // namespace mirabel
