// Room on the card for a download: every piece must leave the card at
// least 300 MB free (the program, its records and the system need it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mirabel {

inline constexpr std::uint64_t kDownloadMargin = 300ull * 1000 * 1000;

// Whether `more` bytes leave at least the margin of `free_bytes`; free
// space that cannot be asked counts as no room.
bool leaves_margin(std::optional<std::uint64_t> free_bytes, std::uint64_t more);

// The room check of the card holding `dir` (statvfs, asked before each
// piece).
std::function<bool(std::uint64_t)> card_room(const std::string& dir);

}  // namespace mirabel
