/*
 * Tells whether a given number of further bytes still fits, first against the card's free space,
 * then against a cap on the downloads folder. Each query measures afresh, and nothing is
 * remembered between calls.
 */
#include "download/card_room.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/file_io.hpp"
#include "storage/files.hpp"

namespace mirabel {

bool leaves_margin(std::optional<std::uint64_t> free_bytes, std::uint64_t more) {
    // Checking the margin first keeps the unsigned subtraction from wrapping; unknown free space
    // counts as no room.
    return free_bytes && *free_bytes >= kDownloadMargin && *free_bytes - kDownloadMargin >= more;
}

std::uint64_t folder_bytes(const std::string& folder) {
    std::uint64_t total = 0;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return 0;
    while (const dirent* e = ::readdir(d)) {
        struct stat st {};
        // Links are not followed and subfolders not entered: only regular files directly in the
        // folder count.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            total += static_cast<std::uint64_t>(st.st_size);
        }
    }
    ::closedir(d);
    return total;
}

std::function<Room(std::uint64_t)> card_room(const std::string& dir, std::function<std::uint64_t()> cap) {
    return [dir, cap = std::move(cap)](std::uint64_t more) {
        if (!leaves_margin(free_space(dir), more)) return Room::CardFull;
        const std::uint64_t limit = cap();
        // A cap of 0 means no limit and skips the folder scan; reaching the cap exactly is still
        // allowed.
        if (limit > 0 && folder_bytes(dir + "/" + kDownloadsDir) + more > limit) return Room::OverCap;
        return Room::Enough;
    };
}

}  // namespace mirabel
