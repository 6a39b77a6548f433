#include "player/proxy/http_dialect.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

namespace mirabel {
namespace {

// RFC 9110: one range served within the stream, 416 when no byte of it
// exists, the whole stream when the header is to be ignored.
TEST(HttpDialect, RangesAreAnsweredAsTheRfcSays) {
    using K = RangeAnswer::Kind;
    const std::tuple<std::optional<std::string>, std::uint64_t, RangeAnswer> cases[] = {
        {std::nullopt, 5000, {K::Whole, ""}},
        {"bytes=0-", 5000, {K::Partial, "0-4999"}},
        {"bytes=100-199", 5000, {K::Partial, "100-199"}},
        {"bytes=4000-9000", 5000, {K::Partial, "4000-4999"}},  // last byte past the end: clamped
        {"1000-", 5000, {K::Partial, "1000-4999"}},            // no unit: read as bytes
        {" BYTES = 7- ", 10, {K::Partial, "7-9"}},
        {"bytes=-500", 5000, {K::Partial, "4500-4999"}},  // a suffix
        {"bytes=-9000", 5000, {K::Partial, "0-4999"}},
        {"bytes=-0", 5000, {K::Unsatisfiable, ""}},
        {"bytes=5000-", 5000, {K::Unsatisfiable, ""}},
        {"bytes=6000-7000", 5000, {K::Unsatisfiable, ""}},
        {"bytes=9-8", 10, {K::Whole, ""}},  // inverted: invalid, ignored
        {"bytes=0-1,5-6", 10, {K::Whole, ""}},
        {"items=0-5", 10, {K::Whole, ""}},
        {"bytes=", 10, {K::Whole, ""}},
        {"", 10, {K::Whole, ""}},
        {"bytes=a-5", 10, {K::Whole, ""}},
        {"bytes=99999999999999999999-", 10, {K::Whole, ""}},
        // Unknown length: passed on as asked; a suffix cannot be placed.
        {"bytes=0-", 0, {K::Partial, "0-"}},
        {"bytes=100-199", 0, {K::Partial, "100-199"}},
        {"bytes=-500", 0, {K::Whole, ""}},
    };
    for (const auto& [value, length, want] : cases) EXPECT_EQ(answer_range(value, length), want) << value.value_or("-");
}

TEST(HttpDialect, ResponseHeadsByteForByte) {
    EXPECT_EQ(ok_head("video/mp4", 5000),
              "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: 5000\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_EQ(ok_head("audio/mp4", 0),
              "HTTP/1.1 200 OK\r\nContent-Type: audio/mp4\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(partial_head("video/mp4", "0-4999", 5000),
              "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\n"
              "Content-Range: bytes 0-4999/5000\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(partial_head("video/mp4", "0-", 0).find("Content-Range: bytes 0-/*\r\n") != std::string::npos, true);
    EXPECT_EQ(unsatisfiable_head(5000),
              "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */5000\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_EQ(kNotFoundHead.size(), 64u);
}

}  // namespace
}  // namespace mirabel
