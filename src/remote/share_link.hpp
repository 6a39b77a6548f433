// The links a phone's share sheet gives for a video or a playlist, read
// into what the player needs: watch?v=, youtu.be/, shorts/, live/ and
// embed/ paths on the service's web, mobile and music hosts, with a start
// time (&t=90, t=1m30s) and a playlist (list=). Anything else is refused
// with the reason the page shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mirabel {

struct SharedLink {
    std::string video_id;     // 11 characters of [A-Za-z0-9_-]; "" for a playlist alone
    std::string playlist_id;  // "" when the link names none
    std::uint32_t start = 0;  // seconds
};

// At most this many bytes are read as a link.
inline constexpr std::size_t kShareLinkLimit = 2048;

// Whether `id` has the form of a video's id.
bool is_video_id(std::string_view id);

Result<SharedLink> parse_share_link(std::string_view text);

}  // namespace mirabel
