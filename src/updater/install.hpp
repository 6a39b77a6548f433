// Installing an update: the package is downloaded with curl (TLS verified,
// the API key passed on curl's standard input), then installed as a new
// version beside the running one, which stays until the new one has
// started.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/machine.hpp"
#include "base/result.hpp"
#include "updater/config.hpp"
#include "updater/versions.hpp"

namespace mirabel {

// The relative path an archive entry name stands for under the install
// folder: nothing for names with a NUL, absolute names, names climbing above
// the root, and names that are only the leading "mirabel" folder.
std::optional<std::string> entry_target(const std::string& name, std::size_t stored_length,
                                        const std::string& strip_prefix = "mirabel");

// Installs the package as a new version of the app folder `root` (see
// versions.hpp): every entry unpacked into a new versions/<N>/ (a later
// entry for the same path replaces an earlier one; an entry whose data does
// not match its declared size, more than 1,024 entries, or a package of more
// than 64 MiB unpacked,
// is an error), every file and folder synced, the marker made, and then
// launch.sh pointed at it. `step` is called after each durable step and
// `progress` after each entry read (for the screen). Any failure removes the
// new folder and leaves the running version chosen. Returns the new
// version's name.
Result<std::string> install_package(const std::string& zip_path, const std::string& root, const InstallStep& step = {},
                                    const UnpackProgress& progress = {});

// A version's program answers --version with its version line here, within
// ten seconds: one built for the other device, empty, or crashing at once is
// refused before it is chosen (the error says why). The release it names
// ("1.4.5" of "... v1.4.5 ..."), "" when its line names none.
Result<std::string> check_program(const std::string& program);

// Whether an install failed for want of room (the package may be tried
// again once there is room) rather than for what the package is.
bool failed_for_room(const std::string& reason);

// What an update refused for its signature fails with (and the screen says).
inline constexpr const char* kUnsignedUpdate = "The update is not signed by Mirabel's key";

// Whether the package file's whole bytes carry `signature` (raw or base64)
// by a key built into the program or one of root/keys/*.pub.
Status verify_package(const std::string& package, std::string_view signature, const std::string& root);

// Download, size check with the mirror fallback, the signature (at
// `signature_url`, by default the package's address with ".sig"; the
// mirror's package is checked against the mirror's), extraction,
// permissions. Both addresses must be on the update server's host; the key
// goes only there. A package without a valid signature is removed before
// anything of it is opened (kUnsignedUpdate).
Status install_update(const std::string& download_url, const UpdaterConfig& config = UpdaterConfig{},
                      const std::string& api_key = update_api_key(), CommandRunner& runner = real_machine(),
                      const std::string& signature_url = {});

}  // namespace mirabel
