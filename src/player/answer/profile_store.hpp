// Which service profile the program speaks by: the compiled-in one, the
// last good one kept in cache/ (checked again at each start), or a newer one
// the card ("service.json" and "service.json.sig" in the app folder) or the
// update server offers. An offer is taken only when signed by a trusted key
// and newer; a refused one is said on screen once (the refusal of the same
// bytes is not said again) and the profile in use stays.
#pragma once

#include <string>
#include <vector>

#include "base/signature.hpp"
#include "youtube/profile_offer.hpp"
#include "youtube/service_profile.hpp"

namespace mirabel {

inline constexpr const char* kCardProfileFile = "service.json";
inline constexpr const char* kKeptProfileFile = "cache/service.json";
inline constexpr const char* kRefusedProfileFile = "cache/service_refused.txt";

struct ProfileChoice {
    ServiceProfile profile;  // the one in use
    std::string notice;      // what to say on screen ("" when nothing new)
};

// A profile and its signature as files (PATH and PATH.sig); nothing when
// the profile's file is not there.
std::optional<ProfileOffer> read_profile_offer(const std::string& path);

// At start: the kept profile when it still verifies, then the card's when
// it is newer.
ProfileChoice choose_service_profile(const std::string& app_dir, const std::vector<PublicKey>& keys);

// An offer from `from` ("the card", "the update server") over `in_use`:
// kept in cache/ and in use when taken.
ProfileChoice take_profile_offer(const std::string& app_dir, const ProfileOffer& offer, const std::string& from,
                                 const ServiceProfile& in_use, const std::vector<PublicKey>& keys);

}  // namespace mirabel
