// Where updates come from and go to. Fixed values of the build, gathered in
// one record so that tests point the updater at a server and folders of
// their own.
#pragma once

#include <cstdint>
#include <string>

namespace mirabel {

// The update server of the build: scheme and host (no trailing slash), and
// the host alone as the interface names it.
inline constexpr const char* kUpdateServerUrl = "https://apps.mirabel.app";
inline constexpr const char* kUpdateServerHost = "apps.mirabel.app";

struct UpdaterConfig {
    std::string base_url = kUpdateServerUrl;
    std::string host = kUpdateServerHost;
    std::string app_id = "mirabel";
    // Catalogue entries pointing at this source-code host are replaced by
    // the default download address.
    std::string source_host = "github.com";
    std::string package_file = "/tmp/mirabel-update.zip";
    std::string install_dir = "/mnt/SDCARD/Apps/mirabel";
    std::uint64_t minimum_package_size = 100000;

    std::string primary_catalogue() const { return base_url + "/api/v1/apps"; }
    std::string fallback_catalogue() const { return base_url + "/api/v1/apps.json"; }
    std::string default_download() const { return base_url + "/api/v1/apps/" + app_id + "/download"; }
    std::string mirror() const { return base_url + "/icons/" + app_id + ".zip"; }
    // The service profile next to the catalogue, and its signature (".sig").
    std::string service_profile() const { return base_url + "/api/v1/service.json"; }
};

// The update server's API key: the MIRABEL_UPDATE_API_KEY environment
// variable, else the first line of "update.key" in the program's folder;
// empty when neither is set. It is never compiled in, logged or put on a
// command line.
std::string update_api_key();

}  // namespace mirabel
