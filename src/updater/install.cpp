#include "updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/unique_fd.hpp"
#include "youtube/curl.hpp"

extern "C" {
#include <minizip/unzip.h>
}

namespace mirabel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyChunk = 8192;
// A package is a program, a script, a font and an icon: far below this.
constexpr std::uint64_t kMaxUnpackedBytes = 64ull * 1024 * 1024;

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

struct StagedEntry {
    std::string path;  // relative to the root
    bool folder;
};

// Unpacks every entry into `staging`; the first error ends it. A later
// entry for the same path replaces the earlier one (the archive's overwrite
// order), so `staged` names each path once.
Status unpack(unzFile zip, const std::string& staging, const std::string& root, std::vector<StagedEntry>& staged) {
    std::uint64_t total = 0;     // bytes written
    std::uint64_t declared = 0;  // bytes the entries say they hold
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
                UniqueFd fd(::open(staged_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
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
                fd.reset();
                // The CRC is only checked once the declared size is reached:
                // an entry whose data ends early must not pass for whole.
                if (written != info.uncompressed_size) {
                    unzCloseCurrentFile(zip);
                    return Error{"Failed to extract " + target + ": the entry's data ends before its declared size"};
                }
                if ((rc = unzCloseCurrentFile(zip)) != UNZ_OK) {
                    return Error{"Failed to extract " + target + ": " + zip_error(rc)};
                }
            }
            std::erase_if(staged, [&](const StagedEntry& e) { return e.path == *relative; });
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

// Moves the staged files over `root`. Every file it replaces is first moved
// into a folder of its own beside `root`; on any failure the files placed so
// far are removed, the replaced ones moved back and the folders it made
// removed, so that `root` is as it was.
Status place_files(const std::vector<StagedEntry>& staged, const std::string& staging, const std::string& root) {
    const std::string replaced = staging_folder_for(root);
    if (replaced.empty()) {
        return Error{std::string("Failed to create a staging folder beside ") + root + ": " + errno_text()};
    }
    struct Placed {
        std::string target;
        std::optional<std::string> previous;  // where the replaced file waits
    };
    std::vector<Placed> placed;
    std::vector<std::string> made;  // folders created, outermost first
    std::error_code ec;
    const auto make_folder = [&](const fs::path& dir) -> bool {
        for (const auto& f : missing_folders(dir)) {
            if (::mkdir(f.c_str(), 0777) != 0) return false;
            made.push_back(f);
        }
        return fs::is_directory(dir, ec);
    };
    const auto undo = [&] {
        for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
            ::unlink(it->target.c_str());
            if (it->previous) (void)::rename(it->previous->c_str(), it->target.c_str());
        }
        for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
        fs::remove_all(replaced, ec);
    };
    for (const auto& entry : staged) {
        const std::string target = root + "/" + entry.path;
        if (entry.folder) {
            if (!make_folder(target)) {
                const std::string msg = errno_text(errno ? errno : ENOTDIR);
                undo();
                return Error{"Failed to create " + target + ": " + msg};
            }
            continue;
        }
        std::string problem;
        Placed p{target, std::nullopt};
        const auto existing = fs::symlink_status(target, ec);
        if (!make_folder(fs::path(target).parent_path())) {
            problem = "its folder cannot be made";
        } else if (fs::is_directory(existing)) {
            problem = "a folder stands in its place";
        } else if (fs::exists(existing)) {
            const std::string keep = replaced + "/" + entry.path;
            (void)make_directories(fs::path(keep).parent_path().string());
            if (::rename(target.c_str(), keep.c_str()) != 0) {
                problem = errno_text();
            } else {
                p.previous = keep;
            }
        }
        if (problem.empty() && ::rename((staging + "/" + entry.path).c_str(), target.c_str()) != 0) {
            problem = errno_text();
            if (p.previous) (void)::rename(p.previous->c_str(), target.c_str());
            p.previous.reset();
        } else if (problem.empty()) {
            placed.push_back(p);
        }
        if (!problem.empty()) {
            undo();
            return Error{"Failed to create " + target + ": " + problem};
        }
    }
    for (const auto& p : placed) {
        if (needs_exec(p.target)) ::chmod(p.target.c_str(), 0755);
    }
    fs::remove_all(replaced, ec);
    return {};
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
    if (!UniqueFd(::open(zip_path.c_str(), O_RDONLY | O_CLOEXEC)))
        return Error{"Failed to open downloaded archive: " + errno_text()};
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
        return Error{std::string("Failed to create a staging folder beside ") + root + ": " + errno_text()};
    }
    std::vector<StagedEntry> staged;
    const Status unpacked = unpack(zip, staging, root, staged);
    unzClose(zip);
    std::error_code ec;
    if (!unpacked) {
        fs::remove_all(staging, ec);
        return unpacked;
    }
    // Every entry read: move the files into place, all or nothing.
    const Status placed = place_files(staged, staging, root);
    fs::remove_all(staging, ec);
    return placed;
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
