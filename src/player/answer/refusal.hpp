// Whose a player answer's refusal is: the client's (another identity may
// well be served: the next client of the order is asked), the video's (no
// client changes it: the service's reason ends the resolution at once), or
// the network's (the service limits this address: asking more only makes it
// worse). One table, matched on the answer's status and words.
#pragma once

#include <cstdint>
#include <string>

#include "player/answer/player_answer.hpp"

namespace mirabel {

enum class RefusalKind : std::uint8_t {
    BotCheck,          // "Sign in to confirm you're not a bot"
    RateLimit,         // "This content isn't available, try again later"
    NotAvailableHere,  // "This video is not available" to this client
    NoPlayableFormat,  // playable, but no format with an address this player takes
    MadeForKids,       // refused to this client as made for kids
    Private,
    Removed,  // removed, terminated, does not exist
    MembersOnly,
    Premium,
    Paid,
    Geo,
    AgeRestricted,  // the video's unless a later client plays such videos
    LiveOffline,    // a live stream that is offline or still to come
    Other,          // words the table does not know
};

enum class RefusalOwner : std::uint8_t { Client, Video, Network };

struct Refusal {
    RefusalKind kind = RefusalKind::Other;
    RefusalOwner owner = RefusalOwner::Video;
};

// The refusal of an answer that gave no playable stream (one whose status
// is OK lacked formats this player takes). Words the table does not know are the client's under LOGIN_REQUIRED (or no
// status) and the video's otherwise.
Refusal classify_refusal(const Playability& playability);

// A short name for the log ("bot check", "members only", ...).
const char* refusal_name(RefusalKind kind);

inline constexpr const char* kBotCheckText =
    "YouTube asks this network to sign in. Try again later or on another network";
inline constexpr const char* kRateLimitText =
    "YouTube is limiting requests from this network. Try again in a few minutes";
inline constexpr const char* kStoppedServingText = "YouTube stopped serving this video to this player";

// What the user reads of a refusal: the two of the network in the program's
// words, any other in the service's (playability_failure).
PlayFailure refusal_failure(const Refusal& refusal, const Playability& playability);

}  // namespace mirabel
