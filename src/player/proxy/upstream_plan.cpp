/*
 * Works out which byte ranges to ask of an upstream and what each answer means for the relay, with
 * no I/O of its own. A plan is made once for a body; the next request, or a batch of them, is then
 * derived from that plan and the count of bytes delivered so far. The answer's dumped head is
 * parsed and checked against its request, and the finished fetch becomes the relay's next step.
 * Nothing is remembered between calls, so the caller must pass the same plan and an exact count
 * each time.
 */
#include "player/proxy/upstream_plan.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace mirabel {

namespace {

// An answer head longer than this is no head curl dumps.
constexpr std::size_t kMaxDumpedHead = 64 * 1024;

std::string span_text(std::uint64_t first, std::uint64_t last) {
    return std::to_string(first) + "-" + std::to_string(last);
}

// The first byte of a range as curl is asked for it ("first-last" or
// "first-").
std::uint64_t range_start(const std::optional<std::string>& range) {
    // "500-" gives 500; no range, or a start that does not parse, counts as byte 0.
    if (!range) return 0;
    return parse_digits(std::string_view(*range).substr(0, range->find('-'))).value_or(0);
}

// One header block of curl's dump: its status, Content-Range start, and
// whether curl goes on to another answer after it.
struct Block {
    AnswerHead head;
    bool interim = false;
};

// A block without a readable status line comes back as not interim, so the search for the final
// head stops at it.
Block read_block(std::string_view block, bool follows) {
    Block out;
    std::size_t start = 0;
    bool first_line = true;
    bool location = false;
    bool tunnel = false;
    while (start < block.size()) {
        std::size_t end = block.find('\n', start);
        if (end == std::string_view::npos) end = block.size();
        std::string_view line = block.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        if (first_line) {
            first_line = false;
            // "HTTP/1.1 206 Partial Content", "HTTP/2 200"
            if (!line.starts_with("HTTP/")) return out;
            const auto space = line.find(' ');
            if (space == std::string_view::npos) return out;
            const std::string_view rest = line.substr(space + 1);
            const auto code = parse_digits(rest.substr(0, 3));
            if (!code || (rest.size() > 3 && rest[3] != ' ')) return out;
            out.head.status = static_cast<int>(*code);
            // A proxy answers CONNECT with a 200 of its own before the server's head; taken as
            // final, it would hide the real answer.
            tunnel = ascii_lower(std::string(rest)).find("connection established") != std::string::npos;
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = ascii_lower(std::string(line.substr(0, colon)));
        const std::string_view value = trim_space(line.substr(colon + 1));
        if (name == "location") {
            location = !value.empty();
            out.head.location = std::string(value);
        }
        if (name == "content-range" && ascii_lower(std::string(value)).starts_with("bytes ")) {
            const std::string_view spec = trim_space(value.substr(6));
            const auto dash = spec.find('-');
            out.head.range_first = parse_digits(spec.substr(0, dash));
            if (dash != std::string_view::npos) {
                const std::string_view last = spec.substr(dash + 1);
                out.head.range_last = parse_digits(last.substr(0, last.find('/')));
            }
        }
    }
    const int s = out.head.status;
    // A redirect is passed over only when curl follows it; otherwise it is the final head and its
    // location reaches the caller.
    out.interim = (s >= 100 && s < 200) || (follows && s >= 300 && s < 400 && location) || (s == 200 && tunnel);
    return out;
}

}  // namespace

// A length of 0 means unknown and skips the upper check. With length 100, "0-99" is a span but
// "0-100" is not, nor is the open "50-".
std::optional<ByteSpan> closed_span(std::string_view range, std::uint64_t length) {
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = parse_digits(range.substr(0, dash));
    const auto last = parse_digits(range.substr(dash + 1));
    if (!first || !last || *first > *last) return std::nullopt;
    if (length != 0 && *last >= length) return std::nullopt;
    // Every byte a 64-bit offset can name: a size that does not fit.
    if (*first == 0 && *last == UINT64_MAX) return std::nullopt;
    return ByteSpan{*first, *last};
}

UpstreamPlan plan_upstream(const std::optional<std::string>& range, std::uint64_t length) {
    UpstreamPlan plan{range, std::nullopt, false};
    if (range) {
        plan.span = closed_span(*range, length);
    } else if (length != 0) {
        plan.span = ByteSpan{0, length - 1};
    }
    // Without a span there is no known end to cut chunks from, so such a plan is never split.
    plan.split = plan.span && plan.span->size() > kUpstreamChunk;
    return plan;
}

UpstreamRequest next_upstream_request(const UpstreamPlan& plan, std::uint64_t delivered, bool resuming) {
    // The delivered count is not used here; after_fetch never answers AskAgain for a plan without
    // a span.
    if (!plan.span) return {plan.range, std::nullopt, range_start(plan.range)};
    const ByteSpan& span = *plan.span;
    // The first unsplit request keeps the client's own range text, or none at all; only a resumed
    // one needs a computed range.
    if (!plan.split && !resuming && delivered == 0) return {plan.range, span.size(), span.first};
    const std::uint64_t from = span.first + delivered;
    std::uint64_t to = span.last;
    if (plan.split) {
        // Counted from the span's start, so that a span near the top of
        // the offsets cannot wrap.
        const std::uint64_t chunk_start = delivered - delivered % kUpstreamChunk;
        // With chunks of 10 and a span of 5-29, 13 delivered bytes ask for 18-24: a resumed
        // request stops at its chunk's end, so later chunks keep their boundaries. Needs delivered
        // below the span's size, or the subtraction wraps.
        to = span.first + chunk_start + std::min(kUpstreamChunk - 1, span.size() - 1 - chunk_start);
    }
    return {span_text(from, to), to - from + 1, from};
}

std::vector<UpstreamRequest> upstream_batch(const UpstreamPlan& plan, std::uint64_t delivered, bool resuming,
                                            std::size_t most) {
    std::vector<UpstreamRequest> batch = {next_upstream_request(plan, delivered, resuming)};
    while (plan.split && batch.size() < most) {
        // A split plan has a span, so each request has a byte count. Only the first can be a
        // resumed one; the rest start on chunk boundaries.
        delivered += *batch.back().bytes;
        if (delivered >= plan.span->size()) break;
        batch.push_back(next_upstream_request(plan, delivered, false));
    }
    return batch;
}

std::optional<DumpedHead> parse_dumped_head(std::string_view bytes, bool follows) {
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = bytes.find("\r\n\r\n", pos);
        std::size_t term = 4;
        // The earlier of the two terminators wins; npos is the largest value, so a bare LF pair
        // also wins when no CRLF pair exists.
        if (const auto lf = bytes.find("\n\n", pos); lf < end) end = lf, term = 2;
        if (end == std::string_view::npos) return std::nullopt;
        const Block block = read_block(bytes.substr(pos, end - pos), follows);
        pos = end + term;
        if (!block.interim) return DumpedHead{block.head, pos};
    }
}

std::optional<AnswerHead> take_dumped_head(std::string& pending, bool follows) {
    if (auto head = parse_dumped_head(pending, follows)) {
        pending.erase(0, head->size);
        return head->head;
    }
    // Ends the wait for a terminator that may never come, so the buffer cannot grow without bound.
    if (pending.size() >= kMaxDumpedHead) return AnswerHead{};
    return std::nullopt;
}

AnswerCheck check_answer(const UpstreamRequest& asked, const AnswerHead& head) {
    using Kind = AnswerCheck::Kind;
    if (head.status >= 400) return {Kind::Refused};
    if (head.status == 200) {
        // A 200 is the whole stream, whatever was asked (RFC 9110 lets a
        // server ignore Range): skip to the asked byte.
        return {Kind::Relay, asked.from, asked.range.has_value(), false};
    }
    // An answer may start early: asked from 100 and given 90, the first 10 bytes are skipped. One
    // starting later would leave a gap, so it is misplaced.
    if (head.status == 206 && head.range_first && *head.range_first <= asked.from) {
        const bool exact = *head.range_first == asked.from && asked.bytes && head.range_last &&
                           *head.range_last == asked.from + *asked.bytes - 1;
        return {Kind::Relay, asked.from - *head.range_first, false, exact};
    }
    return {Kind::Misplaced};
}

// Here delivered already includes outcome.bytes. A client that has gone is tested first, as no
// other result matters then.
RelayStep after_fetch(const UpstreamPlan& plan, const UpstreamRequest& request, bool resuming, std::uint64_t delivered,
                      const FetchOutcome& outcome) {
    if (outcome.client_gone) return RelayStep::ClientGone;
    if (!outcome.redirect.empty()) return RelayStep::Redirect;
    if (outcome.refused) return RelayStep::Refused;
    if (outcome.misplaced) return RelayStep::Cut;
    // What this request had to bring: its chunk, or with an upstream that
    // sends the whole stream, the rest of the body.
    std::optional<std::uint64_t> expected = request.bytes;
    if (outcome.whole_stream) {
        expected.reset();
        // For a span of 100 bytes with 60 delivered, 40 of them by this fetch, 80 were expected,
        // so the fetch fell short.
        if (plan.span) expected = plan.span->size() - (delivered - outcome.bytes);
    }
    // With no size to compare against, only curl's clean end tells a whole body from a cut one.
    if (!expected) return outcome.clean_end ? RelayStep::Complete : RelayStep::Cut;
    if (outcome.bytes >= *expected) {
        return plan.span && delivered < plan.span->size() ? RelayStep::NextChunk : RelayStep::Complete;
    }
    // The relay clears resuming after a completed chunk, so each chunk gets its own second try.
    return resuming ? RelayStep::Cut : RelayStep::AskAgain;
}

// A refusal with one of these statuses replaces an earlier one of another kind in
// StreamSource::record_refusal.
bool is_address_refusal(int status) { return status == 403 || status == 404 || status == 410; }

}  // namespace mirabel
