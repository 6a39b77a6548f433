// An update copied onto the card: a package placed as update.zip in the app
// folder is installed at the next start with the same checks and the same
// switch as an update over the air, then removed; a package that fails its
// checks is kept as update.zip.rejected and the program starts as it was.
#pragma once

#include <optional>
#include <string>

#include "updater/config.hpp"

namespace mirabel {

inline constexpr const char* kCardPackage = "update.zip";
inline constexpr const char* kRejectedCardPackage = "update.zip.rejected";

// The version installed from `root`/update.zip; nothing when there was no
// package or it was refused (one log line each way).
std::optional<std::string> install_card_update(const std::string& root, const UpdaterConfig& config = UpdaterConfig{});

}  // namespace mirabel
