/*
 * Decides whether a newer release is on offer. check_for_update fetches the catalogue through
 * curl, read_catalogue turns the text into an UpdateInfo with checked addresses, and
 * version_is_newer sets has_update. A later step can only withdraw that offer: the version noted
 * in update.unsigned is filtered inside check_for_update, while without_rolled_back works on a
 * finished result and has to be called separately. The only state kept between runs is that note,
 * found through update_root by both its writer and its reader.
 */
#include "updater/check.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/file_io.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/read_bounds.hpp"
#include "base/text.hpp"
#include "youtube/curl.hpp"
#include "youtube/trust.hpp"

namespace mirabel {

namespace {

// An address of the catalogue: base-relative, or on the update server's own
// host with a scheme the connection rules allow.
std::optional<std::string> update_server_address(const std::string& url, const UpdaterConfig& config) {
    // "//name/..." names a host in URL syntax, so it is left to the host check below. The base
    // address has no trailing slash, so joining gives exactly one.
    if (url.starts_with('/') && !url.starts_with("//")) return config.base_url + url;
    const auto host = url_host(config.base_url);
    if (host && is_url_on_host(url, *host)) return url;
    return std::nullopt;
}

}  // namespace

std::string update_api_key() {
    // A variable that is set but empty counts as unset, and the file is tried next.
    if (const char* env = std::getenv("MIRABEL_UPDATE_API_KEY"); env && *env) return env;
    if (auto text = read_file("update.key", kSmallTextBytes)) {
        // Cutting at either character also handles CRLF files; without a line end, substr takes
        // the whole text.
        const std::string line = text->substr(0, text->find_first_of("\r\n"));
        return line;
    }
    return {};
}

// "1.10-beta.3" gives {1, 10, 3}: reading a piece stops at its first non-digit. A piece without
// leading digits leaves no gap, so "1.x.3" gives {1, 3}.
std::vector<std::uint32_t> version_numbers(std::string_view text) {
    std::vector<std::uint32_t> out;
    while (true) {
        const auto dot = text.find('.');
        const std::string_view piece = text.substr(0, dot);
        std::uint64_t v = 0;
        std::size_t digits = 0;
        bool fits = true;
        while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') {
            v = v * 10 + static_cast<std::uint64_t>(piece[digits] - '0');
            // Once set, this stays false for the piece, so a number above 4294967295 is dropped
            // rather than cut down to 32 bits.
            if (v > UINT32_MAX) fits = false;
            ++digits;
        }
        if (digits > 0 && fits) out.push_back(static_cast<std::uint32_t>(v));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return out;
}

// Compares number by number, not as text: "v1.10.0" is newer than "1.9.3" because 10 > 9. When the
// shared numbers are equal the longer list wins, so "1.2.0" is newer than "1.2". `current` must
// come without a "v", since "v1.2" would read as {2}.
bool version_is_newer(std::string_view latest, std::string_view current) {
    while (latest.starts_with('v')) latest.remove_prefix(1);
    const auto a = version_numbers(latest);
    const auto b = version_numbers(current);
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return a.size() > b.size();
}

Result<UpdateInfo> read_catalogue(std::string_view text, const std::string& current_version,
                                  const UpdaterConfig& config) {
    auto json = parse_json_bytes(text);
    if (!json) {
        std::string message = json.error().message;
        if (message.starts_with("JSON: ")) message.erase(0, 6);
        return Error{"Invalid JSON response from server: " + message};
    }
    const Json* apps = nullptr;
    if (json->is_object()) {
        if (auto it = json->find("apps"); it != json->end() && it->is_array()) apps = &*it;
    }
    if (!apps) return Error{"No apps found in catalog"};
    const Json* entry = nullptr;
    for (const auto& app : *apps) {
        if (!app.is_object()) continue;
        const auto id = app.find("id");
        // The type is tested before get_ref, which throws on anything but a string. The first
        // entry with our id wins.
        if (id != app.end() && id->is_string() && id->get_ref<const std::string&>() == config.app_id) {
            entry = &app;
            break;
        }
    }
    if (!entry) return Error{"Mirabel package not found in catalog"};

    UpdateInfo info;
    info.current_version = current_version;
    const auto version = entry->find("version");
    // An entry without a version text counts as 1.0.0, which is not newer for a program already at
    // 1.0.0 or above.
    info.latest_version = version != entry->end() && version->is_string() ? version->get<std::string>() : "1.0.0";
    const auto url_member = entry->find("downloadUrl");
    std::string url = url_member != entry->end() && url_member->is_string() ? url_member->get<std::string>() : "";
    // The host's name is looked for anywhere in the address. This replacement has to come before
    // the address check, which would otherwise refuse such an entry and fail the whole check.
    if (url.empty() || url.find(config.source_host) != std::string::npos) url = config.default_download();
    auto download = update_server_address(url, config);
    if (!download) return Error{"Refused download address from catalog: " + url};
    info.download_url = std::move(*download);
    const auto sig_member = entry->find("signatureUrl");
    if (sig_member != entry->end() && sig_member->is_string()) {
        auto signature = update_server_address(sig_member->get<std::string>(), config);
        if (!signature) return Error{"Refused signature address from catalog: " + sig_member->get<std::string>()};
        info.signature_url = std::move(*signature);
    } else {
        // Built from the address already accepted above, so it stays on the same host and needs no
        // second check.
        info.signature_url = info.download_url + ".sig";
    }
    info.has_update = version_is_newer(info.latest_version, current_version);
    return info;
}

std::string update_root(const UpdaterConfig& config) {
    if (file_exists(config.install_dir)) return config.install_dir;
    // With the error code, current_path reports a failure here instead of throwing; "." then
    // stands in.
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

// `version` must be the catalogue's own text, "v" included, because check_for_update compares it
// as text. The line end added here is trimmed there.
Status remember_unsigned_version(const UpdaterConfig& config, const std::string& version) {
    return write_file_atomic(update_root(config) + "/" + kUnsignedVersionFile, version + "\n");
}

Result<UpdateInfo> check_for_update(const std::string& current_version, const UpdaterConfig& config,
                                    CommandRunner& runner) {
    log_line("[Updater] Checking for updates at " + config.primary_catalogue());
    std::string text;
    auto primary = run_curl(update_catalogue_args(config.primary_catalogue()), kMaxAnswerBytes, runner);
    // A clean exit is not enough: an empty answer or one over the size limit also sends the check
    // to the fallback.
    if (primary && primary->exit_status == 0 && !primary->too_large && !primary->out.empty()) {
        text = std::move(primary->out);
    } else {
        log_line("[Updater] Primary API failed, trying fallback: " + config.fallback_catalogue());
        auto fallback = run_curl(update_catalogue_args(config.fallback_catalogue()), kMaxAnswerBytes, runner);
        if (!fallback) return Error{"Network request failed: " + fallback.error().message};
        if (fallback->out.empty()) return Error{"Unable to connect to " + config.base_url};
        text = std::move(fallback->out);
    }
    auto info = read_catalogue(text, current_version, config);
    if (info && info->has_update) {
        const auto unsigned_version = read_file(update_root(config) + "/" + kUnsignedVersionFile, kSmallTextBytes);
        if (unsigned_version && trim_space(*unsigned_version) == info->latest_version) {
            log_line("[Updater] Version " + info->latest_version + " is not offered: its package was not signed");
            info->has_update = false;
        }
    }
    if (info) {
        log_line("[Updater] Check result: current=" + info->current_version + ", latest=" + info->latest_version +
                 ", has_update=" + (info->has_update ? "true" : "false") + ", url=" + info->download_url);
    }
    return info;
}

UpdateInfo without_rolled_back(UpdateInfo info, const std::vector<RolledBack>& rolled_back) {
    if (!info.has_update) return info;
    std::string_view latest = info.latest_version;
    while (latest.starts_with('v')) latest.remove_prefix(1);
    for (const RolledBack& r : rolled_back) {
        // Comparing numbers makes "v1.4.0" and "1.4.0" the same release. An empty release is
        // skipped first, as its empty list would equal that of a version without digits. The loop
        // runs on after a match, so the last matching reason is the one kept.
        if (!r.release.empty() && version_numbers(r.release) == version_numbers(latest)) {
            info.has_update = false;
            info.rolled_back = r.reason.empty() ? "it failed to start" : r.reason;
        }
    }
    return info;
}

}  // namespace mirabel
