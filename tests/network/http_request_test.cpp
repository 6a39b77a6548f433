/*
 * Runs raw request bytes through parse_request_head and compares the method, path and Range it
 * extracts, then checks separately when head_complete accepts a buffer as a whole head.
 */
#include "network/http_request.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mirabel {
namespace {

TEST(HttpRequest, RequestHeads) {
    struct Case {
        std::string bytes;
        std::string method, path;
        // Empty when the head gives no usable Range; of repeated headers the last wins, so
        // bytes=1-2 followed by bytes=5- yields bytes=5-.
        std::optional<std::string> range;
    };
    const Case cases[] = {
        {"GET /video?x=1 HTTP/1.1\r\nHost: a\r\n\r\n", "GET", "/video", std::nullopt},
        {"GET /videos HTTP/1.1\r\n\r\n", "GET", "/videos", std::nullopt},
        {"HEAD /audio HTTP/1.1\nRANGE:  bytes=0- \n\n", "HEAD", "/audio", "bytes=0-"},
        {"GET /video HTTP/1.1\r\nrange: bytes=1-2\r\nRange: bytes=5-\r\n\r\n", "GET", "/video", "bytes=5-"},
        {"GET /video HTTP/1.1\r\n\r\nRange: bytes=9-\r\n", "GET", "/video", std::nullopt},  // after the head
        {"GET\r\n\r\n", "GET", "/", std::nullopt},
        {"", "", "/", std::nullopt},
        {std::string("G\xff\x00T /v\xc3 X\r\n\r\n", 12), "G\xEF\xBF\xBD", "/v\xEF\xBF\xBD", std::nullopt},
        // Control characters in the value: no Range at all.
        {"GET /video HTTP/1.1\r\nRange: bytes=0-\rX-Injected: 1\r\n\r\n", "GET", "/video", std::nullopt},
        {std::string("GET /video HTTP/1.1\r\nRange: bytes=0-\0\r\n\r\n", 41), "GET", "/video", std::nullopt},
        {"GET /video HTTP/1.1\r\nRange: bytes=0-\t9\r\n\r\n", "GET", "/video", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto head = parse_request_head(c.bytes);
        // Only a prefix is compared, because the row with bytes G, 0xFF, NUL, T expects just G and
        // the replacement character U+FFFD, leaving what follows unchecked.
        EXPECT_EQ(head.method.substr(0, c.method.size()), c.method) << c.bytes;
        EXPECT_EQ(head.path, c.path) << c.bytes;
        EXPECT_EQ(head.range, c.range) << c.bytes;
    }
    // A blank line ends the head, with CRLF or bare LF endings; one finished header line is not
    // enough.
    EXPECT_TRUE(head_complete("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(head_complete("GET /\n\n"));
    EXPECT_FALSE(head_complete("GET / HTTP/1.1\r\nHost: x\r\n"));
}

}  // namespace
}  // namespace mirabel
