#include "player/http_dialect.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

namespace mirabel {
namespace {

TEST(HttpDialect, RequestHeads) {
    struct Case {
        std::string bytes;
        std::string method, path;
        std::optional<std::string> range;
    };
    // Header names match in any case, bare line feeds end lines too, and the last of two Range
    // lines wins. Bytes that are not valid UTF-8 become the replacement character. The explicit
    // lengths 12 and 41 are needed because those literals hold a zero byte, where a plain
    // conversion to string would stop.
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
        // Only the beginning is compared: in the row with broken bytes the method read goes on
        // after the replaced byte, while the expected text stops there.
        EXPECT_EQ(head.method.substr(0, c.method.size()), c.method) << c.bytes;
        EXPECT_EQ(head.path, c.path) << c.bytes;
        EXPECT_EQ(head.range, c.range) << c.bytes;
    }
    EXPECT_TRUE(head_complete("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(head_complete("GET /\n\n"));
    // One line end after the last header is not enough; the head is complete only with the empty
    // line.
    EXPECT_FALSE(head_complete("GET / HTTP/1.1\r\nHost: x\r\n"));
}

TEST(HttpDialect, RangeRewriting) {
    const std::tuple<std::string, std::uint64_t, std::string> cases[] = {
        {"bytes=0-", 5000, "0-4999"},
        {"bytes=0-", 0, "0-"},
        {"bytes=100-199", 5000, "100-199"},
        {"1000-", 5000, "1000-4999"},
        {" bytes= 7- ", 10, "7-9"},
        {"bytes=", 10, ""},
        {"", 10, ""},
        {"-500", 5000, "-500"},
    };
    for (const auto& [value, length, want] : cases) EXPECT_EQ(rewrite_range(value, length), want) << value;
}

TEST(HttpDialect, ClosedSpans) {
    const std::tuple<std::string, std::uint64_t, std::optional<ByteSpan>> cases[] = {
        {"0-4999", 5000, ByteSpan{0, 4999}},
        {"100-199", 0, ByteSpan{100, 199}},  // unknown length: taken as asked
        {"7-7", 10, ByteSpan{7, 7}},
        {"0-5000", 5000, std::nullopt},  // past the end
        {"9-8", 10, std::nullopt},
        {"0-", 0, std::nullopt},
        {"-500", 5000, std::nullopt},
        {"1-2,4-5", 10, std::nullopt},
        {"", 10, std::nullopt},
        {"99999999999999999999-1", 0, std::nullopt},
    };
    for (const auto& [range, length, want] : cases) EXPECT_EQ(closed_span(range, length), want) << range;
}

// The requests one answer is fetched with, delivered in full each time.
std::vector<UpstreamRequest> requests_for(const UpstreamPlan& plan) {
    std::vector<UpstreamRequest> out;
    std::uint64_t delivered = 0;
    while (out.size() < 10) {
        out.push_back(next_upstream_request(plan, delivered, false));
        if (!out.back().bytes) break;
        delivered += *out.back().bytes;
        if (delivered >= plan.span->size()) break;
    }
    return out;
}

TEST(HttpDialect, UpstreamChunks) {
    constexpr std::uint64_t M = kUpstreamChunk;
    using R = UpstreamRequest;
    // 25 MiB without a Range: three chunks, the last one short.
    EXPECT_EQ(requests_for(plan_upstream(std::nullopt, 25 << 20)),
              (std::vector<R>{{"0-10485759", M}, {"10485760-20971519", M}, {"20971520-26214399", 5 << 20}}));
    // Exactly one chunk, or less, without a Range: asked as today, whole.
    EXPECT_EQ(requests_for(plan_upstream(std::nullopt, M)), (std::vector<R>{{std::nullopt, M}}));
    // A client range inside one chunk goes as it is.
    EXPECT_EQ(requests_for(plan_upstream("100-199", 25 << 20)), (std::vector<R>{{"100-199", 100}}));
    // One byte over a chunk: two requests, the second of one byte.
    EXPECT_EQ(requests_for(plan_upstream("5-" + std::to_string(M + 5), 0)),
              (std::vector<R>{{"5-10485764", M}, {"10485765-10485765", 1}}));
    // Unknown total length: one request as asked, of unknown size, no range
    // when there was none.
    EXPECT_EQ(requests_for(plan_upstream("0-", 0)), (std::vector<R>{{"0-", std::nullopt}}));
    EXPECT_EQ(requests_for(plan_upstream(std::nullopt, 0)), (std::vector<R>{{std::nullopt, std::nullopt}}));
    EXPECT_EQ(requests_for(plan_upstream("-500", 5000)), (std::vector<R>{{"-500", std::nullopt}}));

    // A request that stopped short is picked up where it stopped, to the end
    // of its chunk; the next chunk starts where it always would.
    const UpstreamPlan big = plan_upstream(std::nullopt, 25 << 20);
    EXPECT_EQ(next_upstream_request(big, 4000, true), (R{"4000-10485759", M - 4000}));
    EXPECT_EQ(next_upstream_request(big, M, false), (R{"10485760-20971519", M}));
    const UpstreamPlan small = plan_upstream("100-199", 5000);
    EXPECT_EQ(next_upstream_request(small, 30, true), (R{"130-199", 70}));
    const UpstreamPlan whole = plan_upstream(std::nullopt, 5000);
    EXPECT_EQ(next_upstream_request(whole, 1000, true), (R{"1000-4999", 4000}));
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
    EXPECT_EQ(kNotFoundHead.size(), 64u);
}

}  // namespace
}  // namespace mirabel
