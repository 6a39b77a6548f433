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

// Reads a catalogue answer: this program's entry, its version and download
// address. Addresses that are neither https:// nor base-relative ("/...")
// are refused: the package is code that will run.
Result<UpdateInfo> read_catalogue(std::string_view text, const std::string& current_version,
                                  const UpdaterConfig& config = UpdaterConfig{});

// A release rolled back here is not offered again (`rolled_back` says
// why); a newer one is.
UpdateInfo without_rolled_back(UpdateInfo info, const std::vector<RolledBack>& rolled_back);

// Fetches the catalogue (primary, then fallback), with TLS verified.
Result<UpdateInfo> check_for_update(const std::string& current_version, const UpdaterConfig& config = UpdaterConfig{},
                                    CommandRunner& runner = real_machine());

}  // namespace mirabel
