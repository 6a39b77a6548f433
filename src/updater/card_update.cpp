#include "updater/card_update.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/signature.hpp"
#include "base/unique_fd.hpp"
#include "updater/install.hpp"
#include "updater/versions.hpp"

namespace mirabel {

CardUpdate install_card_update(const std::string& root, const UpdaterConfig& config, const UnpackProgress& progress) {
    const std::string package = root + "/" + kCardPackage;
    struct stat st {};
    if (::stat(package.c_str(), &st) != 0) return {};
    log_line("[Updater] Installing update.zip from the card...");
    Result<std::string> installed = Error{"Downloaded update package is corrupt or too small"};
    if (static_cast<std::uint64_t>(st.st_size) >= config.minimum_package_size) {
        // The signature is checked on the file as it lies, before anything
        // of it is unpacked.
        const auto signature = read_file(package + ".sig", kMaxSignatureFile);
        const Status verified = signature ? verify_package(package, *signature, root) : Status(signature.error());
        if (verified) {
            installed = install_package(package, root, {}, progress);
        } else {
            log_line("[Updater] update.zip is not signed: " + verified.message());
            installed = Error{kUnsignedUpdate};
        }
    }
    if (!installed && failed_for_room(installed.error().message)) {
        log_line("[Updater] update.zip could not be installed (" + installed.error().message +
                 "); it stays and is tried at the next start");
        return {std::nullopt, "Card full: update.zip is installed once there is room"};
    }
    if (!installed) {
        const std::string rejected = root + "/" + kRejectedCardPackage;
        // Its signature goes with it (when there is one), so that the pair
        // can be looked at together.
        const std::string signature = package + ".sig";
        const bool kept = ::rename(package.c_str(), rejected.c_str()) == 0 &&
                          (!file_exists(signature) || ::rename(signature.c_str(), (rejected + ".sig").c_str()) == 0) &&
                          sync_path(root);
        log_line("[Updater] update.zip was refused (" + installed.error().message + "); " +
                 (kept ? "kept as update.zip.rejected" : "it could not be renamed: " + errno_text()));
        if (installed.error().message == kUnsignedUpdate) return {std::nullopt, kUnsignedUpdate};
        return {std::nullopt, "update.zip was refused: " + installed.error().message};
    }
    // The new version is chosen already; the package goes once that is
    // durable, so a power cut now at worst installs it again.
    (void)::unlink((package + ".sig").c_str());
    const bool removed = ::unlink(package.c_str()) == 0 && sync_path(root);
    log_line("[Updater] update.zip installed as version " + *installed +
             (removed ? "" : "; it could not be removed: " + errno_text()));
    return {*installed, ""};
}

}  // namespace mirabel
