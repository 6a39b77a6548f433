// The result of an update check.
#pragma once

#include <string>

namespace mirabel {

struct UpdateInfo {
    std::string current_version;
    std::string latest_version;
    std::string download_url;
    bool has_update = false;
    // Why the latest release is not offered: it was installed here and
    // rolled back ("it crashed (signal 11)"); empty otherwise.
    std::string rolled_back;
    // The package's detached signature: the catalogue's signatureUrl, else
    // the package's address with ".sig".
    std::string signature_url;
};

}  // namespace mirabel
