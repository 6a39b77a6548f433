// The service profile the update server offers next to its catalogue,
// asked at most once a day (and at start when the last ask is older): the
// file and its signature, checked by the caller like any other offer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/machine.hpp"
#include "base/result.hpp"
#include "updater/config.hpp"
#include "youtube/profile_offer.hpp"

namespace mirabel {

inline constexpr std::int64_t kServiceCheckSeconds = 24 * 3600;
inline constexpr const char* kServiceCheckedFile = "cache/service_checked.txt";

// Whether the server is to be asked at `now` (seconds since the epoch),
// given what the file of the last ask holds (nothing: never asked). A time
// in the future (a clock set back) asks again.
bool service_check_due(const std::optional<std::string>& last_ask, std::int64_t now);

// Both files, or why not (an HTTP error, no signature, too large).
Result<ProfileOffer> fetch_service_offer(const UpdaterConfig& config = UpdaterConfig{},
                                         CommandRunner& runner = real_machine());

}  // namespace mirabel
