#include "updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/mapped_file.hpp"
#include "base/process.hpp"
#include "base/read_bounds.hpp"
#include "base/signature.hpp"
#include "base/unique_fd.hpp"
#include "core/revision.hpp"
#include "updater/check.hpp"
#include "updater/versions.hpp"
#include "youtube/curl.hpp"
#include "youtube/trust.hpp"

extern "C" {
#include <minizip/unzip.h>
}

namespace mirabel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyChunk = 8192;
// A package is a program, a script, a font and an icon: far below this.
constexpr std::uint64_t kMaxUnpackedBytes = 64ull * 1024 * 1024;
// A package file itself, checked against its signature whole.
constexpr std::uint64_t kMaxPackageBytes = 64ull * 1024 * 1024;
// A package holds the program, launch.sh and a few assets: more entries
// than this is no package of this program (each costs a sync).
constexpr std::uint64_t kMaxPackageEntries = 1024;

std::string zip_error(int code) {
    switch (code) {
        case UNZ_ERRNO: return "I/O error: " + errno_text();
        case UNZ_EOF: return "unexpected end of archive";
        case UNZ_PARAMERROR: return "invalid archive parameter";
        case UNZ_BADZIPFILE: return "bad zip file";
        case UNZ_INTERNALERROR: return "internal archive error";
        case UNZ_CRCERROR: return "CRC mismatch";
        case Z_DATA_ERROR: return "invalid compressed data";
        case Z_MEM_ERROR: return "out of memory";
        case Z_STREAM_ERROR: return "unsupported compression method";
        default: return "archive error " + std::to_string(code);
    }
}

std::uint64_t file_size(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool needs_exec(const std::string& path) { return path.find("/bin/") != std::string::npos || path.ends_with(".sh"); }

// Folders that do not exist yet on the way to `dir`, outermost first.
std::vector<std::string> missing_folders(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        out.insert(out.begin(), p.string());
        if (p == p.parent_path()) break;
    }
    return out;
}

// Writes the current entry's data to `target` (a new file), synced.
Status write_entry(unzFile zip, const unz_file_info64& info, const std::string& target, std::uint64_t& total) {
    int rc = unzOpenCurrentFile(zip);
    if (rc != UNZ_OK) return Error{"Failed to read archive entry: " + zip_error(rc)};
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, needs_exec(target) ? 0755 : 0644));
    if (!fd) {
        const std::string msg = errno_text();
        unzCloseCurrentFile(zip);
        return Error{"Failed to create " + target + ": " + msg};
    }
    char buf[kCopyChunk];
    std::uint64_t written = 0;
    for (;;) {
        const int n = unzReadCurrentFile(zip, buf, sizeof buf);
        if (n == 0) break;
        std::string problem;
        if (n < 0) {
            problem = zip_error(n);
        } else if ((written += static_cast<std::uint64_t>(n)) > info.uncompressed_size) {
            problem = "more data than the entry declares";
        } else if ((total += static_cast<std::uint64_t>(n)) > kMaxUnpackedBytes) {
            problem = "the package unpacks to more than 64 MiB";
        } else if (!write_all(fd.get(), std::string_view(buf, static_cast<std::size_t>(n)))) {
            problem = errno_text();
        }
        if (!problem.empty()) {
            unzCloseCurrentFile(zip);
            return Error{"Failed to extract " + target + ": " + problem};
        }
    }
    // The CRC is only checked once the declared size is reached: an entry
    // whose data ends early must not pass for whole.
    if (written != info.uncompressed_size) {
        unzCloseCurrentFile(zip);
        return Error{"Failed to extract " + target + ": the entry's data ends before its declared size"};
    }
    if ((rc = unzCloseCurrentFile(zip)) != UNZ_OK) return Error{"Failed to extract " + target + ": " + zip_error(rc)};
    if (::fsync(fd.get()) != 0 || !fd.close()) return Error{"Failed to extract " + target + ": " + errno_text()};
    return {};
}

// Unpacks every entry into the new folder `dir`, each file synced as it is
// written; the first error ends it. A later entry for the same path
// replaces the earlier one (the archive's overwrite order). `folders`
// gains every folder made, outermost first.
Status unpack(unzFile zip, const std::string& dir, std::vector<std::string>& folders, const InstallStep& step,
              const UnpackProgress& progress, std::size_t entries) {
    std::uint64_t total = 0;     // bytes written
    std::uint64_t declared = 0;  // bytes the entries say they hold
    std::size_t read = 0;
    int rc = unzGoToFirstFile(zip);
    while (rc == UNZ_OK) {
        unz_file_info64 info{};
        if ((rc = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0)) != UNZ_OK) {
            return Error{"Failed to read archive entry: " + zip_error(rc)};
        }
        std::string name(info.size_filename, '\0');
        if ((rc = unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size() + 1), nullptr, 0,
                                          nullptr, 0)) != UNZ_OK) {
            return Error{"Failed to read archive entry: " + zip_error(rc)};
        }
        if (info.flag & 1) return Error{"Failed to read archive entry: encrypted entry " + name};
        if ((declared += info.uncompressed_size) > kMaxUnpackedBytes) {
            return Error{"Failed to read archive entry: the package unpacks to more than 64 MiB"};
        }
        if (const auto relative = entry_target(name, info.size_filename)) {
            const bool folder = name.ends_with('/') || name.ends_with('\\');
            const fs::path target = fs::path(dir) / *relative;
            const fs::path parent = folder ? target : target.parent_path();
            for (const auto& f : missing_folders(parent)) {
                if (::mkdir(f.c_str(), 0755) != 0) return Error{"Failed to create " + f + ": " + errno_text()};
                folders.push_back(f);
            }
            if (!fs::is_directory(parent)) return Error{"Failed to create " + parent.string() + ": not a folder"};
            if (!folder) {
                if (fs::is_directory(target)) return Error{"Failed to create " + target.string() + ": a folder"};
                if (Status s = write_entry(zip, info, target.string(), total); !s) return s;
                if (step) step("file " + *relative + " synced");
            }
        }
        if (progress) progress(++read, entries);
        rc = unzGoToNextFile(zip);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) return Error{"Failed to read archive entry: " + zip_error(rc)};
    return {};
}

// Every folder of the new version synced, innermost first, then the marker
// that makes the version complete.
Status seal_version(const std::string& dir, const std::vector<std::string>& folders, const InstallStep& step) {
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (Status s = sync_path(*it); !s) return Error{"Failed to extract " + *it + ": " + s.message()};
        if (step) step("folder synced");
    }
    if (!file_exists(dir + "/bin/mirabel")) return Error{"The package holds no bin/mirabel"};
    const std::string marker = dir + "/" + kCompleteMarker;
    UniqueFd fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd || !write_all(fd.get(), "complete\n") || ::fsync(fd.get()) != 0 || !fd.close()) {
        return Error{"Failed to create " + marker + ": " + errno_text()};
    }
    if (step) step("marker written");
    if (Status s = sync_path(dir); !s) return Error{"Failed to create " + marker + ": " + s.message()};
    if (step) step("version folder synced");
    return {};
}

// launch.sh is the same in every package, so an update leaves it alone;
// when the package's differs (an app folder from before versions were kept
// side by side, whose launch.sh always ran bin/mirabel), it replaces the
// old one by a synced temporary file and a rename, so that one of the two,
// each starting a complete version, is always there. A failure keeps the
// old one, which still starts the first version.
void update_launcher(const std::string& root, const std::string& dir, const InstallStep& step) {
    const auto fresh = read_file(dir + "/launch.sh", kSmallTextBytes);
    const auto current = read_file(root + "/launch.sh", kSmallTextBytes);
    if (!fresh || (current && *current == *fresh)) return;
    // Only a launcher that follows the version slots may take the place of
    // the one that starts every version.
    if (fresh->find("current.a") == std::string::npos || fresh->find("versions/") == std::string::npos) return;
    if (Status s = write_file_atomic(root + "/launch.sh", *fresh, Sync::Durable, 0755); !s) {
        log_line("[OTA] launch.sh could not be brought up to date: " + s.message());
        return;
    }
    if (step) step("launch.sh replaced");
}

}  // namespace

Result<std::string> check_program(const std::string& program) {
    if (!file_exists(program)) return Error{"The package holds no bin/mirabel"};
    // A program that never answers is ended after the wait.
    CancelToken cancel;
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!answered.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) cancel.cancel();
    });
    auto out =
        capture(SpawnOptions{.argv = {program, "--version"}, .err = StreamUse::DevNull, .cancel = &cancel}, 64 * 1024);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    answered.notify_all();
    watchdog.join();
    if (!out) return Error{"The package's program cannot start here: " + out.error().message};
    const std::string line = std::string(kVersionLine).substr(0, std::string(kVersionLine).find(" v") + 2);
    if (out->exit_status != 0 || out->out.find(line) == std::string::npos) {
        return Error{"The package's program does not run here (exit status " + std::to_string(out->exit_status) +
                     ", no version line)"};
    }
    const std::size_t at = out->out.find(line) + line.size();
    const std::size_t end = out->out.find_first_of(" \r\n", at);
    return out->out.substr(at, std::min(end, out->out.size()) - at);
}

namespace {

// Digits and dots, as a version line names its release.
bool is_release_text(const std::string& text) {
    return !text.empty() && text.size() <= 32 && text.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

bool failed_for_room(const std::string& reason) {
    return reason.find(std::strerror(ENOSPC)) != std::string::npos ||
           reason.find(std::strerror(EDQUOT)) != std::string::npos;
}

std::optional<std::string> entry_target(const std::string& name, std::size_t stored_length,
                                        const std::string& strip_prefix) {
    if (name.size() != stored_length || name.find('\0') != std::string::npos) return std::nullopt;
    if (name.empty() || name[0] == '/' || name[0] == '\\') return std::nullopt;
    if (name.size() > 1 && name[1] == ':') return std::nullopt;  // a drive letter
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (part == "..") {
                if (parts.empty()) return std::nullopt;  // climbs above the root
                parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += name[i];
        }
    }
    if (!parts.empty() && parts.front() == strip_prefix) parts.erase(parts.begin());
    if (parts.empty()) return std::nullopt;
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

Result<std::string> install_package(const std::string& zip_path, const std::string& root, const InstallStep& step,
                                    const UnpackProgress& progress) {
    if (!UniqueFd(::open(zip_path.c_str(), O_RDONLY | O_CLOEXEC)))
        return Error{"Failed to open downloaded archive: " + errno_text()};
    unzFile zip = unzOpen64(zip_path.c_str());
    if (!zip) return Error{"Corrupt zip archive: " + zip_error(UNZ_BADZIPFILE)};
    unz_global_info64 global{};
    if (const int rc = unzGetGlobalInfo64(zip, &global); rc != UNZ_OK) {
        unzClose(zip);
        return Error{"Corrupt zip archive: " + zip_error(rc)};
    }
    if (global.number_entry > kMaxPackageEntries) {
        unzClose(zip);
        return Error{"The package holds more than " + std::to_string(kMaxPackageEntries) + " entries"};
    }
    const std::string name = next_version_name(root);
    const std::string dir = root + "/" + kVersionsFolder + "/" + name;
    std::vector<std::string> folders;
    Status done = unpack(zip, dir, folders, step, progress, static_cast<std::size_t>(global.number_entry));
    unzClose(zip);
    if (done && folders.empty()) done = Error{"The package holds no files"};
    // The folder holding the outermost new folder is synced too, so that
    // the new folders are found after a power cut.
    if (done) {
        done = sync_path(fs::path(folders.front()).parent_path().string());
        if (done && step) step("parent folder synced");
    }
    if (done) {
        // The release is kept beside the version, for the start to name it
        // should the version be passed over.
        auto release = check_program(dir + "/bin/mirabel");
        if (!release) done = release.error();
        if (release && is_release_text(*release)) (void)write_file_atomic(dir + "/" + kReleaseFile, *release + "\n");
    }
    if (done) done = seal_version(dir, folders, step);
    if (done) done = point_to(root, name, step);
    if (done) update_launcher(root, dir, step);
    if (!done) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        return Error{done.message()};
    }
    return name;
}

Status verify_package(const std::string& package, std::string_view signature, const std::string& root) {
    auto mapped = MappedFile::open(package, kMaxPackageBytes);
    if (!mapped) return Error{"The package could not be read: " + mapped.error().message};
    const auto bytes = (*mapped)->bytes();
    const std::string_view whole(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return verify_detached(whole, signature, trusted_keys(root));
}

namespace {

// The package from `url` into the package file; its size when it came.
Result<std::uint64_t> download_package(const std::string& url, const UpdaterConfig& config, const std::string& api_key,
                                       CommandRunner& runner) {
    const std::string& package = config.package_file;
    ::unlink(package.c_str());
    std::vector<std::string> argv = {"curl"};
    const CurlArgs args = update_download_args(package, url, !api_key.empty());
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string curl_config = api_key.empty() ? "" : "header = \"X-API-Key: " + api_key + "\"\n";
    auto ran = runner.run_with_input(argv, curl_config);
    if (!ran) return Error{"Failed to download update: " + ran.error().message};
    if (*ran != 0) return Error{"Download process failed (HTTP/connection error)"};
    return file_size(package);
}

// The downloaded package checked against the signature at `signature_url`
// before anything of it is opened; an unsigned one is removed.
Status check_signature(const std::string& signature_url, const UpdaterConfig& config, CommandRunner& runner) {
    auto fetched = run_curl(update_catalogue_args(signature_url), kMaxSignatureFile, runner);
    std::string why = !fetched                ? fetched.error().message
                      : !fetched->succeeded() ? "no signature at " + signature_url
                                              : "";
    if (why.empty()) {
        const Status verified = verify_package(config.package_file, fetched->out, update_root(config));
        if (verified) return Status::success();
        why = verified.message();
    }
    ::unlink(config.package_file.c_str());
    log_line("[OTA] Update refused: " + why);
    return Error{kUnsignedUpdate};
}

}  // namespace

Status install_update(const std::string& download_url, const UpdaterConfig& config, const std::string& api_key,
                      CommandRunner& runner, const std::string& signature_url) {
    log_line("[OTA] Downloading update package...");
    const std::string& package = config.package_file;
    ::unlink(package.c_str());
    // The package is code that will run, and the key is the update server's:
    // only addresses on the update server's own host, never an option-like
    // text, and no redirect is followed.
    const auto host = url_host(config.base_url);
    std::string sig_url = signature_url.empty() ? download_url + ".sig" : signature_url;
    if (!host || !is_url_on_host(download_url, *host)) return Error{"Refused download address: " + download_url};
    if (!is_url_on_host(sig_url, *host)) return Error{"Refused signature address: " + sig_url};
    auto size = download_package(download_url, config, api_key, runner);
    if (!size) return size.error();
    if (*size < config.minimum_package_size) {
        log_line("[Updater] Primary download was too small (" + std::to_string(*size) +
                 " bytes). Trying public direct mirror...");
        size = download_package(config.mirror(), config, "", runner);
        sig_url = config.mirror() + ".sig";
        if (!size || *size < config.minimum_package_size) {
            ::unlink(package.c_str());
            return Error{"Downloaded update package is corrupt or too small"};
        }
    }
    if (Status signed_ok = check_signature(sig_url, config, runner); !signed_ok) return signed_ok;
    log_line("[OTA] Extracting and applying update...");
    const auto installed = install_package(package, update_root(config));
    if (!installed) return installed.error();
    ::unlink(package.c_str());
    log_line("[OTA] Update installed! Please restart Mirabel.");
    return {};
}

}  // namespace mirabel
