// The proxy's request head: parsing, the Range rewrite and the response
// heads built from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "player/http_dialect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)mirabel::head_complete(bytes);
    const auto head = mirabel::parse_request_head(bytes);
    if (head.range) {
        for (std::uint64_t length : {0ull, 5000ull, ~0ull}) {
            const std::string range = mirabel::rewrite_range(*head.range, length);
            const std::string response = mirabel::partial_head("video/mp4", range, length);
            // Whatever came in, the head we send ends once, where it should.
            if (response.find("\r\n\r\n") != response.size() - 4) __builtin_trap();
        }
    }
    return 0;
}
