#include "player/proxy/upstream_plan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

namespace mirabel {
namespace {

constexpr std::uint64_t M = kUpstreamChunk;

TEST(UpstreamPlan, ClosedSpans) {
    const std::tuple<std::string, std::uint64_t, std::optional<ByteSpan>> cases[] = {
        {"0-4999", 5000, ByteSpan{0, 4999}},
        {"100-199", 0, ByteSpan{100, 199}},  // unknown length: taken as asked
        {"7-7", 10, ByteSpan{7, 7}},
        {"0-5000", 5000, std::nullopt},  // past the end
        {"9-8", 10, std::nullopt},
        {"0-", 0, std::nullopt},
        {"", 10, std::nullopt},
        {"99999999999999999999-1", 0, std::nullopt},
        {"1-18446744073709551615", 0, ByteSpan{1, UINT64_MAX}},
        {"0-18446744073709551615", 0, std::nullopt},  // its size would not fit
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

TEST(UpstreamPlan, Chunks) {
    using R = UpstreamRequest;
    // 25 MiB without a Range: three chunks, the last one short.
    EXPECT_EQ(
        requests_for(plan_upstream(std::nullopt, 25 << 20)),
        (std::vector<R>{{"0-10485759", M, 0}, {"10485760-20971519", M, M}, {"20971520-26214399", 5 << 20, 2 * M}}));
    // Exactly one chunk, or less, without a Range: asked whole.
    EXPECT_EQ(requests_for(plan_upstream(std::nullopt, M)), (std::vector<R>{{std::nullopt, M, 0}}));
    // A client range inside one chunk goes as it is.
    EXPECT_EQ(requests_for(plan_upstream("100-199", 25 << 20)), (std::vector<R>{{"100-199", 100, 100}}));
    // One byte over a chunk: two requests, the second of one byte.
    EXPECT_EQ(requests_for(plan_upstream("5-" + std::to_string(M + 5), 0)),
              (std::vector<R>{{"5-10485764", M, 5}, {"10485765-10485765", 1, M + 5}}));
    // Unknown total length: one request as asked, of unknown size.
    EXPECT_EQ(requests_for(plan_upstream("7-", 0)), (std::vector<R>{{"7-", std::nullopt, 7}}));
    EXPECT_EQ(requests_for(plan_upstream(std::nullopt, 0)), (std::vector<R>{{std::nullopt, std::nullopt, 0}}));

    // A request that stopped short is picked up where it stopped, to the end
    // of its chunk; the next chunk starts where it always would.
    const UpstreamPlan big = plan_upstream(std::nullopt, 25 << 20);
    EXPECT_EQ(next_upstream_request(big, 4000, true), (R{"4000-10485759", M - 4000, 4000}));
    EXPECT_EQ(next_upstream_request(big, M, false), (R{"10485760-20971519", M, M}));
    EXPECT_EQ(next_upstream_request(plan_upstream("100-199", 5000), 30, true), (R{"130-199", 70, 130}));
    EXPECT_EQ(next_upstream_request(plan_upstream(std::nullopt, 5000), 1000, true), (R{"1000-4999", 4000, 1000}));

    // A span at the top of the offsets: the last chunk ends at the span's
    // end, not at a chunk boundary that wraps past it.
    const std::uint64_t top = UINT64_MAX - 1;  // the last byte of the longest stream
    const std::uint64_t start = top - (2 * M + 99);
    const auto at_top = requests_for(plan_upstream(std::to_string(start) + "-" + std::to_string(top), 0));
    ASSERT_EQ(at_top.size(), 3u);
    EXPECT_EQ(at_top[2], (R{std::to_string(start + 2 * M) + "-" + std::to_string(top), 100, start + 2 * M}));
}

// One curl asks the chunks that follow, a bounded number of them.
TEST(UpstreamPlan, Batches) {
    auto ranges = [](const std::vector<UpstreamRequest>& batch) {
        std::vector<std::string> out;
        for (const auto& r : batch) out.push_back(r.range.value_or("none"));
        return out;
    };
    using V = std::vector<std::string>;
    const UpstreamPlan big = plan_upstream(std::nullopt, 25 << 20);
    EXPECT_EQ(ranges(upstream_batch(big, 0, false, 32)), (V{"0-10485759", "10485760-20971519", "20971520-26214399"}));
    EXPECT_EQ(ranges(upstream_batch(big, 4000, true, 32)),
              (V{"4000-10485759", "10485760-20971519", "20971520-26214399"}));
    EXPECT_EQ(ranges(upstream_batch(big, M, false, 2)), (V{"10485760-20971519", "20971520-26214399"}));
    EXPECT_EQ(ranges(upstream_batch(big, 0, false, 1)), (V{"0-10485759"}));
    EXPECT_EQ(ranges(upstream_batch(plan_upstream(std::nullopt, 5000), 0, false, 32)), (V{"none"}));
    EXPECT_EQ(ranges(upstream_batch(plan_upstream("7-", 0), 0, false, 32)), (V{"7-"}));
}

TEST(UpstreamPlan, DumpedHeads) {
    const std::tuple<std::string, std::optional<AnswerHead>, std::size_t> cases[] = {
        {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-199/5000\r\n\r\nBODY", AnswerHead{206, 100, 199}, 4},
        {"HTTP/2 200\r\ncontent-length: 5\r\n\r\n", AnswerHead{200, std::nullopt}, 0},
        // A redirect curl follows, then the answer.
        {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\nHTTP/1.1 206 OK\r\nContent-Range: bytes 0-9/10\r\n\r\n",
         AnswerHead{206, 0, 9}, 0},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 403 Forbidden\r\n\r\n", AnswerHead{403, std::nullopt}, 0},
        {"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */10\r\n\r\n", AnswerHead{416, std::nullopt}, 0},
        {"HTTP/1.0 200 OK\n\n", AnswerHead{200, std::nullopt}, 0},
        {"garbage\r\n\r\n", AnswerHead{0, std::nullopt}, 0},
        {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1", std::nullopt, 0},  // not whole yet
        {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", std::nullopt, 0},              // curl goes on
    };
    // The last number: the body bytes after the head.
    for (const auto& [bytes, head, body] : cases) {
        const auto got = parse_dumped_head(bytes);
        EXPECT_EQ(got ? std::optional(got->head) : std::nullopt, head) << bytes;
        if (got) {
            EXPECT_EQ(got->size, bytes.size() - body) << bytes;
        }
    }
}

TEST(UpstreamPlan, DumpedHeadsAreTakenOneByOne) {
    std::string pending = "HTTP/1.1 206 OK\r\nContent-Range: bytes 0-9/20\r\n\r\nHTTP/1.1 206 OK\r\nContent-Ra";
    EXPECT_EQ(take_dumped_head(pending), (AnswerHead{206, 0, 9}));
    EXPECT_EQ(take_dumped_head(pending), std::nullopt);  // the next one is not whole yet
    pending += "nge: bytes 10-19/20\r\n\r\n";
    EXPECT_EQ(take_dumped_head(pending), (AnswerHead{206, 10, 19}));
    EXPECT_TRUE(pending.empty());
    pending = "HTTP/1.1 200 OK\r\nX: " + std::string(64 * 1024, 'x');  // longer than any head curl dumps
    EXPECT_EQ(take_dumped_head(pending), AnswerHead{});
}

TEST(UpstreamPlan, AnswersAreCheckedAgainstWhatWasAsked) {
    using K = AnswerCheck::Kind;
    const UpstreamRequest whole{std::nullopt, 5000, 0};
    const UpstreamRequest second{"10485760-20971519", M, M};
    struct Case {
        UpstreamRequest asked;
        AnswerHead head;
        K kind;
        std::uint64_t skip;
        bool whole_stream;
        bool exact;
    };
    const Case cases[] = {
        {whole, {200}, K::Relay, 0, false, false},
        {whole, {206, 0, 4999}, K::Relay, 0, false, true},
        {second, {206, M, 2 * M - 1}, K::Relay, 0, false, true},           // the next answer of its curl follows
        {second, {206, M, 3 * M}, K::Relay, 0, false, false},              // more than asked: curl cannot go on
        {second, {206, M - 10, 2 * M - 1}, K::Relay, 10, false, false},    // starts early: skipped forward
        {second, {200}, K::Relay, M, true, false},                         // Range ignored: the whole stream
        {second, {206, M + 1, 2 * M - 1}, K::Misplaced, 0, false, false},  // a gap cannot be filled
        {second, {206}, K::Misplaced, 0, false, false},
        {second, {204}, K::Misplaced, 0, false, false},
        {second, {0}, K::Misplaced, 0, false, false},
        {second, {403}, K::Refused, 0, false, false},
        {second, {503}, K::Refused, 0, false, false},
    };
    for (const auto& c : cases) {
        const AnswerCheck got = check_answer(c.asked, c.head);
        EXPECT_EQ(got.kind, c.kind) << c.head.status;
        EXPECT_EQ(got.skip, c.skip) << c.head.status;
        EXPECT_EQ(got.whole_stream, c.whole_stream) << c.head.status;
        EXPECT_EQ(got.exact, c.exact) << c.head.status;
    }
}

TEST(UpstreamPlan, TheStepAfterEachFetch) {
    const UpstreamPlan big = plan_upstream(std::nullopt, 25 << 20);
    const UpstreamPlan small = plan_upstream(std::nullopt, 5000);
    const UpstreamPlan unknown = plan_upstream(std::nullopt, 0);
    const UpstreamRequest first = next_upstream_request(big, 0, false);
    const UpstreamRequest last = next_upstream_request(big, 2 * M, false);
    auto outcome = [](std::uint64_t bytes) {
        FetchOutcome o;
        o.bytes = bytes;
        return o;
    };
    auto with = [](FetchOutcome o, auto change) {
        change(o);
        return o;
    };
    struct Case {
        const UpstreamPlan* plan;
        UpstreamRequest request;
        bool resuming;
        std::uint64_t delivered;
        FetchOutcome outcome;
        RelayStep want;
    };
    const Case cases[] = {
        {&big, first, false, M, outcome(M), RelayStep::NextChunk},
        {&big, last, false, 25 << 20, outcome(5 << 20), RelayStep::Complete},
        {&big, first, false, 3000, outcome(3000), RelayStep::AskAgain},
        {&big, first, true, 6000, outcome(3000), RelayStep::Cut},
        {&big, first, false, 0, with(outcome(0), [](auto& o) { o.client_gone = true; }), RelayStep::ClientGone},
        {&big, first, false, 0, with(outcome(0), [](auto& o) { o.refused = 403; }), RelayStep::Refused},
        {&big, first, false, 0, with(outcome(0), [](auto& o) { o.misplaced = true; }), RelayStep::Cut},
        // An upstream sending the whole stream brings the rest in one answer.
        {&big, last, false, 25 << 20, with(outcome(5 << 20), [](auto& o) { o.whole_stream = true; }),
         RelayStep::Complete},
        {&big, next_upstream_request(big, M, false), false, 25 << 20,
         with(outcome(15 << 20), [](auto& o) { o.whole_stream = true; }), RelayStep::Complete},
        {&big, next_upstream_request(big, M, false), false, 2 * M,
         with(outcome(M), [](auto& o) { o.whole_stream = true; }), RelayStep::AskAgain},
        {&small, next_upstream_request(small, 0, false), false, 5000, outcome(5000), RelayStep::Complete},
        // Unknown length: curl's own end decides.
        {&unknown, next_upstream_request(unknown, 0, false), false, 10,
         with(outcome(10), [](auto& o) { o.clean_end = true; }), RelayStep::Complete},
        {&unknown, next_upstream_request(unknown, 0, false), false, 10, outcome(10), RelayStep::Cut},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(after_fetch(*c.plan, c.request, c.resuming, c.delivered, c.outcome), c.want) << i;
    }
}

}  // namespace
}  // namespace mirabel
