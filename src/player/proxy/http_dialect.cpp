/*
 * Turns a request's Range value into one of three answers and writes the response heads as text. A
 * stream length of 0 stands for unknown: answer_range then cannot clamp a range to the end, the
 * 200 head leaves the length out and the 206 head writes an asterisk for it. A value that cannot
 * be understood falls back to the whole stream, so a 416 is left for well-formed ranges that reach
 * no byte.
 */
#include "player/proxy/http_dialect.hpp"

#include <algorithm>
#include <cctype>

#include "base/text.hpp"

namespace mirabel {

namespace {

std::optional<std::uint64_t> decimal(std::string_view text) { return parse_digits(trim_space(text)); }

RangeAnswer partial(std::uint64_t first, std::uint64_t last) {
    return {RangeAnswer::Kind::Partial, std::to_string(first) + "-" + std::to_string(last)};
}

}  // namespace

RangeAnswer answer_range(const std::optional<std::string>& value, std::uint64_t length) {
    using Kind = RangeAnswer::Kind;
    if (!value) return {};
    std::string_view spec = trim_space(*value);
    if (const auto eq = spec.find('='); eq != std::string_view::npos) {
        if (ascii_lower(trim_space(spec.substr(0, eq))) != "bytes") return {};
        spec = trim_space(spec.substr(eq + 1));
    }
    const auto dash = spec.find('-');
    if (spec.empty() || dash == std::string_view::npos || spec.find(',') != std::string_view::npos) return {};
    const std::string_view first_text = trim_space(spec.substr(0, dash));
    const std::string_view last_text = trim_space(spec.substr(dash + 1));
    if (first_text.empty()) {  // a suffix: the last N bytes
        const auto suffix = decimal(last_text);
        if (!suffix || length == 0) return {};
        if (*suffix == 0) return {Kind::Unsatisfiable};
        // The min keeps the unsigned subtraction from wrapping: of 1000 bytes, "-200" gives
        // 800-999 and "-5000" gives 0-999.
        return partial(length - std::min(*suffix, length), length - 1);
    }
    const auto first = decimal(first_text);
    const auto last = last_text.empty() ? std::nullopt : decimal(last_text);
    if (!first || (!last_text.empty() && (!last || *last < *first))) return {};
    // This has to come before the next test, where a length of 0 would turn any start into a 416.
    if (length == 0) return {Kind::Partial, std::to_string(*first) + "-" + (last ? std::to_string(*last) : "")};
    if (*first >= length) return {Kind::Unsatisfiable};
    // The last byte is inclusive, so of 1000 bytes both "500-" and "500-5000" become 500-999.
    return partial(*first, last ? std::min(*last, length - 1) : length - 1);
}

std::string ok_head(const char* content_type, std::uint64_t length) {
    std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + content_type + "\r\nAccept-Ranges: bytes\r\n";
    // Without a length, the closing of the connection is what marks the end of the body.
    if (length != 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
    return head + "Connection: close\r\n\r\n";
}

std::string partial_head(const char* content_type, const std::string& range, std::uint64_t length) {
    return std::string("HTTP/1.1 206 Partial Content\r\nContent-Type: ") + content_type +
           "\r\nAccept-Ranges: bytes\r\nContent-Range: bytes " + range + "/" +
           (length != 0 ? std::to_string(length) : std::string("*")) + "\r\nConnection: close\r\n\r\n";
}

std::string unsatisfiable_head(std::uint64_t length) {
    return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(length) +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace mirabel
