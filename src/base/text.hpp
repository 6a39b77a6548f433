// Small text helpers shared by the readers of system files, answers and
// request heads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirabel {

// Without leading and trailing ASCII white space (space, tab, CR, LF, FF, VT).
std::string_view trim_space(std::string_view text);

// An unsigned decimal number: an optional leading "+", then digits only, not
// above `max`. Anything else (empty, a sign, other characters, overflow) is
// nothing.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max = UINT64_MAX);
// The same without the "+": decimal digits only (HTTP's numbers, file names).
std::optional<std::uint64_t> parse_digits(std::string_view text, std::uint64_t max = UINT64_MAX);

// The text with ASCII letters lower-cased; every other byte (UTF-8
// included) unchanged.
std::string ascii_lower(std::string_view text);

// Every byte outside A-Z a-z 0-9 and "-._~" as %XX (upper-case hex): the
// text can be put into an address's path or query as one piece.
std::string percent_encode(std::string_view text);

// "MM:SS", each part at least two digits (minutes are not limited to 59).
std::string minutes_seconds(std::uint32_t seconds);
// "MM:SS" under an hour, "H:MM:SS" from an hour on.
std::string clock_time(std::uint32_t seconds);

}  // namespace mirabel
