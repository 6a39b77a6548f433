// An HTTP request head as a loopback server reads it: the method, the path
// and the Range header, and whether the bytes received hold a whole head.
// Pure functions.
#pragma once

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

}  // namespace mirabel
