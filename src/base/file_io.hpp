// Whole-file reading and writing, and the one loop that writes all of a
// buffer to a descriptor. Writes go to a temporary file in the same
// folder, are flushed to the storage and then renamed over the old file, so
// a power cut mid-write leaves either the old or the new file, never half of
// one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mirabel {

// The whole file, when it holds at most `max_bytes` (see read_bounds.hpp);
// a larger one is an error before anything of it is read.
Result<std::string> read_file(const std::string& path, std::size_t max_bytes);

// The temporary file is ".<name>.XXXXXX" beside it; after the rename the
// folder is synced too, so the new name survives a power cut. A cache file
// (`Sync::None`) is renamed into place without either sync: losing one only
// costs a download.
enum class Sync { Durable, None };
Status write_file_atomic(const std::string& path, std::string_view bytes, Sync sync = Sync::Durable,
                         unsigned mode = 0644);

// fsync of a file or a folder.
Status sync_path(const std::string& path);

// Caches (thumbnails, the feed) are written only while the card keeps this
// much free, so that the user's own records always find room.
inline constexpr std::uint64_t kCacheFreeSpace = 20ull * 1024 * 1024;
// Free bytes for an unprivileged writer on the file system of `path`;
// nothing when it cannot be asked.
std::optional<std::uint64_t> free_space(const std::string& path);
bool cache_has_room(const std::string& path);

// mkdir -p with permission bits 0777 before the umask.
Status make_directories(const std::string& path);

bool file_exists(const std::string& path);

// What a descriptor is, for write_all: sockets are written with send() so
// that a peer that has gone gives EPIPE, never SIGPIPE.
enum class FdKind { File, Socket };

// Writes every byte, retrying short writes and EINTR. False when the
// descriptor stops taking bytes (errno tells why; EIO for a zero-length
// write).
bool write_all(int fd, std::string_view bytes, FdKind kind = FdKind::File);

}  // namespace mirabel
