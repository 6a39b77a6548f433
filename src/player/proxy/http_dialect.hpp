// The loopback proxy's HTTP: how a request's Range is answered and the exact
// response heads it writes (its request heads are read by network/http_request).
// Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "network/http_request.hpp"

namespace mirabel {

// How a request's Range is answered (RFC 9110, section 14): the whole
// stream when the header is absent or is to be ignored (another unit,
// several ranges, a malformed or inverted range, an empty value, a suffix of
// a stream of unknown length); a 416 when no byte of the range exists; else
// the one range served, "first-last" with the last byte within the stream
// (a suffix becomes the closed range it names). A stream of unknown length
// passes "first-" and "first-last" on as asked. A value without the
// "bytes=" unit is read as bytes.
struct RangeAnswer {
    enum class Kind : std::uint8_t { Whole, Partial, Unsatisfiable } kind = Kind::Whole;
    std::string range;  // Partial: as passed to curl and named in Content-Range
    bool operator==(const RangeAnswer&) const = default;
};
RangeAnswer answer_range(const std::optional<std::string>& value, std::uint64_t length);

std::string ok_head(const char* content_type, std::uint64_t length);
std::string partial_head(const char* content_type, const std::string& range, std::uint64_t length);
// 416, naming the stream's length.
std::string unsatisfiable_head(std::uint64_t length);
// A request head that did not arrive whole within its deadline.
inline constexpr std::string_view kTimeoutHead =
    "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kNotFoundHead =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace mirabel
