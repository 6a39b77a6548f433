// Room on the card for a download: every piece must leave the card at
// least 300 MB free (the program, its records and the system need it), and
// the downloads folder may be capped in size by a setting.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mirabel {

inline constexpr std::uint64_t kDownloadMargin = 300ull * 1000 * 1000;

enum class Room : std::uint8_t { Enough, CardFull, OverCap };

// Whether `more` bytes leave at least the margin of `free_bytes`; free
// space that cannot be asked counts as no room.
bool leaves_margin(std::optional<std::uint64_t> free_bytes, std::uint64_t more);

// The bytes of the regular files in a folder (0 when it cannot be read).
std::uint64_t folder_bytes(const std::string& folder);

// The room check of the card holding `dir` (statvfs, asked before each
// piece), with the downloads folder held within `cap()` bytes (0: no cap).
std::function<Room(std::uint64_t)> card_room(
    const std::string& dir, std::function<std::uint64_t()> cap = [] { return 0; });

}  // namespace mirabel
