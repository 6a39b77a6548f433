#include "download/card_room.hpp"

#include "base/file_io.hpp"

namespace mirabel {

bool leaves_margin(std::optional<std::uint64_t> free_bytes, std::uint64_t more) {
    return free_bytes && *free_bytes >= kDownloadMargin && *free_bytes - kDownloadMargin >= more;
}

std::function<bool(std::uint64_t)> card_room(const std::string& dir) {
    return [dir](std::uint64_t more) { return leaves_margin(free_space(dir), more); };
}

}  // namespace mirabel
