/*
 * Cheap checks come first, and the text is parsed only once its size and signature have passed;
 * the first failing check supplies the returned reason.
 */
#include "youtube/profile_offer.hpp"

namespace mirabel {

Result<ServiceProfile> accept_profile_offer(const ProfileOffer& offer, const std::vector<PublicKey>& keys,
                                            std::int64_t serial_in_use) {
    if (offer.text.size() > kMaxProfileBytes) return Error{"it is too large"};
    if (Status signed_by = verify_detached(offer.text, offer.signature, keys); !signed_by) {
        return Error{"its signature does not verify (" + signed_by.message() + ")"};
    }
    auto profile = read_service_profile(offer.text);
    if (!profile) return profile.error();
    // An equal serial is refused too: with 7 in use, 7 fails and 8 passes.
    if (profile->serial <= serial_in_use) {
        return Error{"its serial " + std::to_string(profile->serial) + " is not newer than " +
                     std::to_string(serial_in_use)};
    }
    return profile;
}

}  // namespace mirabel
