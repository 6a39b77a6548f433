// The marks in a description's or a comment's text that the Details screen
// lets the user pick: times to play from ("1:02", "1:02:03") and web links,
// shown by their host (there is no browser). Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirabel {

struct TextMark {
    enum class Kind : std::uint8_t { Time, Link };
    Kind kind = Kind::Time;
    std::size_t start = 0;  // bytes into the text
    std::size_t length = 0;
    std::uint32_t seconds = 0;  // a time's
    std::string host;           // a link's ("kgs.link")

    bool operator==(const TextMark&) const = default;
};

// At most this many marks of one text are kept.
inline constexpr std::size_t kMaxTextMarks = 512;

// In text order. A time is M:SS, MM:SS, MMM:SS or H:MM:SS / HH:MM:SS
// (minutes and seconds below 60 after the first part) standing alone
// (no digit, colon or letter beside it); a link starts with http:// or
// https://, runs to white space and leaves closing punctuation out.
std::vector<TextMark> find_text_marks(std::string_view text);

// The host of an http(s) address ("https://www.Kgs.link/x" gives
// "www.kgs.link"), or "" for anything else (user info, other letters).
std::string link_host(std::string_view url);

}  // namespace mirabel
