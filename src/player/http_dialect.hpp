// The loopback proxy's HTTP: what it reads of a request head and the exact
// response heads it writes. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirabel {

struct RequestHead {
    std::string method;
    std::string path;                  // cut at the first "?"; "/" when missing
    std::optional<std::string> range;  // the Range header's value, trimmed
};

// Reads a request head (at most the bytes received, invalid UTF-8 replaced).
// A Range value with a control character in it is taken as absent.
RequestHead parse_request_head(std::string_view bytes);

// True once the bytes hold the end of a head (CR LF CR LF or LF LF).
bool head_complete(std::string_view bytes);

// The Range value as passed to curl: "bytes=" dropped, an open range closed
// at the last byte when the length is known.
std::string rewrite_range(const std::string& value, std::uint64_t length);

std::string ok_head(const char* content_type, std::uint64_t length);
std::string partial_head(const char* content_type, const std::string& range, std::uint64_t length);
inline constexpr std::string_view kNotFoundHead =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace mirabel
