/*
 * Reads and replaces whole files through raw POSIX calls, and answers small questions about
 * folders and free space. Where a failed call leads to an error message, errno is turned into text
 * before close or unlink can change it. Descriptors held as a plain int are closed by hand on each
 * way out, while the others sit in a UniqueFd. No state is kept between calls.
 */
#include "base/file_io.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/unique_fd.hpp"

namespace mirabel {

bool write_all(int fd, std::string_view bytes, FdKind kind) {
    while (!bytes.empty()) {
        const ssize_t n = kind == FdKind::Socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                                 : ::write(fd, bytes.data(), bytes.size());
        // EINTR means a signal came before any byte was taken, so the same bytes are tried again.
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Without this exit a descriptor that takes nothing would keep the loop spinning, and
        // errno would hold a stale value.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error{"File: cannot open " + path + ": " + errno_text()};
    // Read straight into a string of the file's size, growing it should the
    // file be longer than it said, up to the bound.
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);  // /proc and /sys say 0 or 4096
    const auto too_large = [&] {
        ::close(fd);
        return Error{"File: " + path + " holds more than " + std::to_string(max_bytes) + " bytes"};
    };
    // A file of exactly max_bytes passes. The size seen here may be out of date, so the read loop
    // checks the bound again.
    if (sized && static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
    // The extra byte leaves room for the read that finds the end: a 10000-byte file gets 10001
    // bytes, the first read can fill 10000 and the next returns 0 without the buffer growing.
    // Small files and those without a usable size start at 4096.
    std::string data(std::max<std::size_t>(sized ? static_cast<std::size_t>(st.st_size) + 1 : 0, 4096), '\0');
    std::size_t filled = 0;
    for (;;) {
        // A full buffer must grow before the read, because asking for zero bytes would return 0
        // and pass for the end of the file.
        if (filled == data.size()) data.resize(data.size() * 2);
        const ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::string msg = errno_text();
            ::close(fd);
            return Error{"File: cannot read " + path + ": " + msg};
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
        if (filled > max_bytes) return too_large();
    }
    ::close(fd);
    data.resize(filled);
    return data;
}

// Fills a hidden sibling and renames it over the target, removing the sibling on each failure
// before the rename. The mode is set with fchmod, so the umask doesn't narrow it.
Status write_file_atomic(const std::string& path, std::string_view bytes, Sync sync, unsigned mode) {
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // For "a/b.json" this gives "a/.b.json.XXXXXX", whose X's mkostemp replaces in place. Staying
    // in the same folder keeps the rename within one file system, where it is atomic.
    std::string tmp = dir + "." + base + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return Error{"File: cannot create a temporary file for " + path + ": " + errno_text()};
    // mkstemp makes the file 0600; the record files are ordinary user files.
    ::fchmod(fd, static_cast<mode_t>(mode));
    // The data must reach the storage before the rename, or a power cut could leave the new name
    // on an incomplete file.
    if (!write_all(fd, bytes) || (sync == Sync::Durable && ::fsync(fd) != 0)) {
        const std::string msg = errno_text();
        ::close(fd);
        ::unlink(tmp.c_str());
        return Error{"File: cannot write " + path + ": " + msg};
    }
    // Some file systems report a failed write only at close, so the old file is not replaced until
    // this succeeds.
    if (::close(fd) != 0) {
        const std::string msg = errno_text();
        ::unlink(tmp.c_str());
        return Error{"File: cannot write " + path + ": " + msg};
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string msg = errno_text();
        ::unlink(tmp.c_str());
        return Error{"File: cannot replace " + path + ": " + msg};
    }
    if (sync == Sync::None) return {};
    // From here on the new file is already in place, so an error means that its name may not
    // survive a power cut, not that the old content is still there.
    const UniqueFd folder(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A file system that cannot sync folders (EINVAL) has nothing to sync.
    if (!folder || (::fsync(folder.get()) != 0 && errno != EINVAL)) {
        return Error{"File: cannot sync the folder of " + path + ": " + errno_text()};
    }
    return {};
}

std::optional<std::uint64_t> free_space(const std::string& path) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) return std::nullopt;
    // Widened before multiplying, so that a 32-bit block count cannot overflow: 5120 blocks of
    // 4096 bytes give 20971520, just enough for cache_has_room.
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// Free space that cannot be determined counts as no room.
bool cache_has_room(const std::string& path) {
    const auto free = free_space(path);
    return free && *free >= kCacheFreeSpace;
}

Status sync_path(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0) return Error{"cannot sync " + path + ": " + errno_text()};
    return {};
}

// Creates each prefix ending at a slash, then the whole path: "/a/b" skips the empty prefix, then
// makes "/a" and "/a/b". Doubled and trailing slashes only repeat a folder that exists by then.
Status make_directories(const std::string& path) {
    std::string partial;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        const auto next = path.find('/', pos);
        const auto end = next == std::string::npos ? path.size() : next;
        partial = path.substr(0, end);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            return Error{"File: cannot create " + partial + ": " + errno_text()};
        }
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    struct stat st {};
    // EEXIST is also what mkdir gives for an ordinary file, so the finished path is checked to be
    // a folder. An empty path fails here too.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return Error{"File: " + path + " is not a folder"};
    }
    return {};
}

// True for folders as well as files. Links are followed, so a dangling one counts as absent.
bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace mirabel
