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

// Upstream requests ask for at most this many bytes each; a longer answer
// is relayed as one request after another on the same client connection.
inline constexpr std::uint64_t kUpstreamChunk = 10ull * 1024 * 1024;

// An inclusive span of byte positions.
struct ByteSpan {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t size() const { return last - first + 1; }
    bool operator==(const ByteSpan&) const = default;
};

// The span a rewritten range names when it is "first-last" in decimal, with
// first <= last and, when the length is known, last below it. Any other form
// (a suffix range, an open range of unknown length) gives nothing.
std::optional<ByteSpan> closed_span(std::string_view range, std::uint64_t length);

// How one answer's body is fetched from the upstream. `span`: the bytes it
// must hold, when known; `split`: the body is longer than one chunk and is
// asked for chunk by chunk; otherwise the first request carries `range` as
// the client sent it (rewritten), or no range at all.
struct UpstreamPlan {
    std::optional<std::string> range;
    std::optional<ByteSpan> span;
    bool split = false;
};
UpstreamPlan plan_upstream(const std::optional<std::string>& range, std::uint64_t length);

// The next upstream request once `delivered` bytes of the body are relayed:
// its range for curl (none: the whole stream) and the bytes it must bring
// (none: unknown). `resuming`: the request before stopped short, and this
// one picks up from the byte where it stopped to the end of its chunk.
// Chunks lie at fixed offsets from the span's start.
struct UpstreamRequest {
    std::optional<std::string> range;
    std::optional<std::uint64_t> bytes;
    bool operator==(const UpstreamRequest&) const = default;
};
UpstreamRequest next_upstream_request(const UpstreamPlan& plan, std::uint64_t delivered, bool resuming);

std::string ok_head(const char* content_type, std::uint64_t length);
std::string partial_head(const char* content_type, const std::string& range, std::uint64_t length);
inline constexpr std::string_view kNotFoundHead =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace mirabel
