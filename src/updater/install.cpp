#include "updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "youtube/curl.hpp"

extern "C" {
#include <minizip/unzip.h>
}

namespace mirabel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyChunk = 8192;

std::string zip_error(int code) {
    switch (code) {
        case UNZ_ERRNO: return std::string("I/O error: ") + std::strerror(errno);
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

struct StagedEntry {
    std::string path;  // relative to the root
    bool folder;
};

// Unpacks every entry into `staging`; the first error ends it.
Status unpack(unzFile zip, const std::string& staging, const std::string& root, std::vector<StagedEntry>& staged) {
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
        const auto relative = entry_target(name, info.size_filename);
        if (relative) {
            const bool folder = name.ends_with('/') || name.ends_with('\\');
            const std::string staged_path = staging + "/" + *relative;
            const std::string target = root + "/" + *relative;
            if (folder) {
                (void)make_directories(staged_path);
            } else {
                (void)make_directories(fs::path(staged_path).parent_path().string());
                if ((rc = unzOpenCurrentFile(zip)) != UNZ_OK) {
                    return Error{"Failed to read archive entry: " + zip_error(rc)};
                }
                const int fd = ::open(staged_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
                if (fd < 0) {
                    const std::string msg = std::strerror(errno);
                    unzCloseCurrentFile(zip);
                    return Error{"Failed to create " + target + ": " + msg};
                }
                char buf[kCopyChunk];
                for (;;) {
                    const int n = unzReadCurrentFile(zip, buf, sizeof buf);
                    if (n == 0) break;
                    if (n < 0) {
                        ::close(fd);
                        unzCloseCurrentFile(zip);
                        return Error{"Failed to extract " + target + ": " + zip_error(n)};
                    }
                    if (!write_all(fd, std::string_view(buf, static_cast<std::size_t>(n)))) {
                        const std::string msg = std::strerror(errno);
                        ::close(fd);
                        unzCloseCurrentFile(zip);
                        return Error{"Failed to extract " + target + ": " + msg};
                    }
                }
                ::close(fd);
                if ((rc = unzCloseCurrentFile(zip)) != UNZ_OK) {
                    return Error{"Failed to extract " + target + ": " + zip_error(rc)};
                }
            }
            staged.push_back({*relative, folder});
        }
        rc = unzGoToNextFile(zip);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) return Error{"Failed to read archive entry: " + zip_error(rc)};
    return {};
}

std::string staging_folder_for(const std::string& root) {
    const fs::path r = fs::absolute(root).lexically_normal();
    const fs::path parent = r.has_parent_path() && r != r.root_path() ? r.parent_path() : fs::temp_directory_path();
    std::string name = ".";
    name += r.filename().string();
    name += "-update-XXXXXX";
    std::string tmpl = (parent / name).string();
    return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

}  // namespace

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

Status extract_package(const std::string& zip_path, const std::string& root) {
    const int probe = ::open(zip_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) return Error{std::string("Failed to open downloaded archive: ") + std::strerror(errno)};
    ::close(probe);
    unzFile zip = unzOpen64(zip_path.c_str());
    if (!zip) return Error{"Corrupt zip archive: " + zip_error(UNZ_BADZIPFILE)};
    unz_global_info64 global{};
    if (const int rc = unzGetGlobalInfo64(zip, &global); rc != UNZ_OK) {
        unzClose(zip);
        return Error{"Corrupt zip archive: " + zip_error(rc)};
    }
    const std::string staging = staging_folder_for(root);
    if (staging.empty()) {
        unzClose(zip);
        return Error{std::string("Failed to create a staging folder beside ") + root + ": " + std::strerror(errno)};
    }
    std::vector<StagedEntry> staged;
    const Status unpacked = unpack(zip, staging, root, staged);
    unzClose(zip);
    std::error_code ec;
    if (!unpacked) {
        fs::remove_all(staging, ec);
        return unpacked;
    }
    // Every entry read: move the files into place.
    for (const auto& entry : staged) {
        const std::string target = root + "/" + entry.path;
        if (entry.folder) {
            (void)make_directories(target);
            continue;
        }
        (void)make_directories(fs::path(target).parent_path().string());
        fs::remove(target, ec);
        if (::rename((staging + "/" + entry.path).c_str(), target.c_str()) != 0) {
            const std::string msg = std::strerror(errno);
            fs::remove_all(staging, ec);
            return Error{"Failed to create " + target + ": " + msg};
        }
        if (needs_exec(target)) ::chmod(target.c_str(), 0755);
    }
    fs::remove_all(staging, ec);
    return {};
}

Status install_update(const std::string& download_url, const UpdaterConfig& config, const std::string& api_key,
                      CommandRunner& runner) {
    log_line("[OTA] Downloading update package...");
    const std::string& package = config.package_file;
    ::unlink(package.c_str());
    // The package is code that will run: only the update server or another
    // verified https:// address, never an option-like text.
    if (!download_url.starts_with("https://") && !download_url.starts_with(config.base_url + "/")) {
        return Error{"Refused download address: " + download_url};
    }
    std::vector<std::string> argv = {"curl"};
    const CurlArgs args = update_download_args(package, download_url, !api_key.empty());
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string curl_config = api_key.empty() ? "" : "header = \"X-API-Key: " + api_key + "\"\n";
    auto first = runner.run_with_input(argv, curl_config);
    if (!first) return Error{"Failed to download update: " + first.error().message};
    if (*first != 0) return Error{"Download process failed (HTTP/connection error)"};
    std::uint64_t size = file_size(package);
    if (size < config.minimum_package_size) {
        log_line("[Updater] Primary download was too small (" + std::to_string(size) +
                 " bytes). Trying public direct mirror...");
        ::unlink(package.c_str());
        std::vector<std::string> mirror = {"curl"};
        const CurlArgs mirror_args = update_download_args(package, config.mirror(), false);
        mirror.insert(mirror.end(), mirror_args.begin(), mirror_args.end());
        (void)runner.run_with_input(mirror, "");
        size = file_size(package);
        if (size < config.minimum_package_size) {
            ::unlink(package.c_str());
            return Error{"Downloaded update package is corrupt or too small"};
        }
    }
    log_line("[OTA] Extracting and applying update...");
    std::string root = config.install_dir;
    if (!file_exists(root)) {
        std::error_code ec;
        const auto cwd = fs::current_path(ec);
        root = ec ? std::string(".") : cwd.string();
    }
    if (Status extracted = extract_package(package, root); !extracted) return extracted;
    ::unlink(package.c_str());
    // The launcher needs these runnable whatever the archive's modes said.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root + "/bin", ec)) {
        if (entry.is_regular_file(ec)) ::chmod(entry.path().c_str(), 0755);
    }
    ::chmod((root + "/launch.sh").c_str(), 0755);
    log_line("[OTA] Update installed! Please restart Mirabel.");
    return {};
}

}  // namespace mirabel
