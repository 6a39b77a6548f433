// An update copied onto the card: a package placed as update.zip in the app
// folder, with its detached signature as update.zip.sig beside it, is
// installed at the next start with the same checks and the same switch as
// an update over the air, then both are removed; a package refused for
// what it is (not signed by a trusted key, damaged, no program, a program
// that does not run here) is kept as update.zip.rejected (its signature as
// update.zip.rejected.sig), one refused for want of room stays
// update.zip and is tried at the next start; the program starts as it was,
// and the screen says which.
#pragma once

#include <optional>
#include <string>

#include "updater/config.hpp"
#include "updater/versions.hpp"

namespace mirabel {

inline constexpr const char* kCardPackage = "update.zip";
inline constexpr const char* kRejectedCardPackage = "update.zip.rejected";

struct CardUpdate {
    std::optional<std::string> installed;  // the new version
    std::string notice;                    // what the screen says of a refusal
};

// What became of `root`/update.zip (nothing when there is none; one log
// line each way). `progress` follows the unpacking, for the screen.
CardUpdate install_card_update(const std::string& root, const UpdaterConfig& config = UpdaterConfig{},
                               const UnpackProgress& progress = {});

}  // namespace mirabel
