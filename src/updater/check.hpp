// The update check: the catalogue of applications, this program's entry,
// its version against ours.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/machine.hpp"
#include "base/result.hpp"
#include "updater/config.hpp"
#include "updater/update_info.hpp"
#include "updater/versions.hpp"

namespace mirabel {

// Version texts as lists of numbers: leading "v"s dropped (latest only),
// split at ".", each piece's leading digits; pieces without digits dropped.
std::vector<std::uint32_t> version_numbers(std::string_view text);
bool version_is_newer(std::string_view latest, std::string_view current);

// Reads a catalogue answer: this program's entry, its version, download
// address and signature address. Addresses that are neither base-relative
// ("/...") nor on the update server's own host (https, or what the
// connection rules allow) are refused: the package is code that will run,
// and the update key goes only to the update server.
Result<UpdateInfo> read_catalogue(std::string_view text, const std::string& current_version,
                                  const UpdaterConfig& config = UpdaterConfig{});

// A release rolled back here is not offered again (`rolled_back` says
// why); a newer one is.
UpdateInfo without_rolled_back(UpdateInfo info, const std::vector<RolledBack>& rolled_back);

// Fetches the catalogue (primary, then fallback), with TLS verified. A
// version whose package was refused for its signature is not offered again
// (see remember_unsigned_version) until the catalogue names another.
Result<UpdateInfo> check_for_update(const std::string& current_version, const UpdaterConfig& config = UpdaterConfig{},
                                    CommandRunner& runner = real_machine());

// The app folder the updater installs into: the configured one, else the
// current folder.
std::string update_root(const UpdaterConfig& config);
// Kept in update_root()/update.unsigned: the catalogue's version whose
// package was not signed by a trusted key.
inline constexpr const char* kUnsignedVersionFile = "update.unsigned";
Status remember_unsigned_version(const UpdaterConfig& config, const std::string& version);

}  // namespace mirabel
