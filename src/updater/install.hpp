// Installing an update: the package is downloaded with curl (TLS verified,
// the API key passed on curl's standard input), then unpacked into a
// staging folder beside the install folder and moved into place only when
// every entry was read without error.
#pragma once

#include <optional>
#include <string>

#include "base/machine.hpp"
#include "base/result.hpp"
#include "updater/config.hpp"

namespace mirabel {

// The relative path an archive entry name stands for under the install
// folder: nothing for names with a NUL, absolute names, names climbing above
// the root, and names that are only the leading "mirabel" folder.
std::optional<std::string> entry_target(const std::string& name, std::size_t stored_length,
                                        const std::string& strip_prefix = "mirabel");

// Unpacks the archive over `root`, all or nothing: every entry is first read
// into a staging folder beside `root` (a later entry for the same path
// replaces an earlier one; an entry whose data does not match its declared
// size, or a package of more than 64 MiB unpacked, is an error). Then the
// files are moved into place, each file they replace kept aside until all
// are placed; any failure puts every replaced file back and removes what was
// added, so that nothing under `root` changes.
Status extract_package(const std::string& zip_path, const std::string& root);

// Download, size check with the mirror fallback, extraction, permissions.
Status install_update(const std::string& download_url, const UpdaterConfig& config = UpdaterConfig{},
                      const std::string& api_key = update_api_key(), CommandRunner& runner = real_machine());

}  // namespace mirabel
