/*
 * Trims, parses, formats and encodes short pieces of text, treating them as ASCII bytes. Both
 * number parsers run through one loop, and a refused number comes back as nullopt, so it cannot be
 * mistaken for zero.
 */
#include "base/text.hpp"

#include <cstdio>

namespace mirabel {

std::string_view trim_space(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::optional<std::uint64_t> parse_digits(std::string_view text, std::uint64_t max) {
    // The plus must be refused here, since parse_unsigned would strip it and accept "+5".
    if (text.starts_with('+')) return std::nullopt;
    return parse_unsigned(text, max);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    // Only one plus is taken off: "++5" fails at the second one, and a lone "+" is left empty and
    // refused.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // With max 255, a 6 after 25 gives (255 - 6) / 10 = 24, and 25 > 24 refuses 256 before it
        // is built.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string minutes_seconds(std::uint32_t seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u:%02u", seconds / 60, seconds % 60);
    return buf;
}

std::string clock_time(std::uint32_t seconds) {
    if (seconds < 3600) return minutes_seconds(seconds);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buf;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Plain char may be signed; the cast makes c >> 4 an index from 0 to 15 for bytes from
        // 0x80 up.
        const auto c = static_cast<unsigned char>(ch);
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (safe) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace mirabel
