// A newer service profile offered from outside the program (the update
// server, the card, the copy kept in cache/): taken only when its Ed25519
// signature of its exact bytes verifies against a trusted key, it reads
// whole, and its serial is higher than the one in use; else the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/signature.hpp"
#include "youtube/service_profile.hpp"

namespace mirabel {

struct ProfileOffer {
    std::string text;       // the profile's bytes (service.json)
    std::string signature;  // its detached signature (service.json.sig)
};

Result<ServiceProfile> accept_profile_offer(const ProfileOffer& offer, const std::vector<PublicKey>& keys,
                                            std::int64_t serial_in_use);

}  // namespace mirabel
