// How one answer's body is fetched from the upstream, request by request:
// which ranges to ask for, whether an upstream answer starts where it was
// asked to, and what to do once each request has ended. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirabel {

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

// The span a range names when it is "first-last" in decimal, with first <=
// last and, when the length is known, last below it. Any other form (an
// open range of unknown length) gives nothing.
std::optional<ByteSpan> closed_span(std::string_view range, std::uint64_t length);

// The plan for one answer. `span`: the bytes the body must hold, when
// known; `split`: the body is longer than one chunk and is asked for chunk
// by chunk; otherwise the first request carries `range` as served to the
// client, or no range at all.
struct UpstreamPlan {
    std::optional<std::string> range;
    std::optional<ByteSpan> span;
    bool split = false;
};
UpstreamPlan plan_upstream(const std::optional<std::string>& range, std::uint64_t length);

// One upstream request: its range for curl (none: the whole stream), the
// byte it must start at, and the bytes it must bring (none: unknown).
struct UpstreamRequest {
    std::optional<std::string> range;
    std::optional<std::uint64_t> bytes;
    std::uint64_t from = 0;
    bool operator==(const UpstreamRequest&) const = default;
};

// The next request once `delivered` bytes of the body are relayed.
// `resuming`: the request before stopped short, and this one picks up from
// the byte where it stopped to the end of its chunk. Chunks lie at fixed
// offsets from the span's start.
UpstreamRequest next_upstream_request(const UpstreamPlan& plan, std::uint64_t delivered, bool resuming);

// The requests one curl asks one after another on one connection: the next
// request, then the chunks that follow it, at most `most` in all (a body of
// unknown length is one request).
std::vector<UpstreamRequest> upstream_batch(const UpstreamPlan& plan, std::uint64_t delivered, bool resuming,
                                            std::size_t most);
inline constexpr std::size_t kUpstreamBatch = 32;

// The head of an upstream answer, as curl dumps it: the status, and the
// Content-Range's first and last byte when the answer has them.
struct AnswerHead {
    int status = 0;
    std::optional<std::uint64_t> range_first;
    std::optional<std::uint64_t> range_last;
    std::string location;  // where a redirect points ("" for none)
    bool operator==(const AnswerHead&) const = default;
};

// Reads the head curl dumps before the body ("-D -"): skips interim
// answers (1xx, a proxy's tunnel, and with `follows` the redirects that curl
// follows itself; without, a redirect is the final head), and gives
// the final head with the number of bytes it took. Nothing while the final
// head's blank line has not arrived; a head that is no HTTP head gives
// status 0.
struct DumpedHead {
    AnswerHead head;
    std::size_t size = 0;
};
std::optional<DumpedHead> parse_dumped_head(std::string_view bytes, bool follows = true);
// Takes the next final head off the front of `pending`, curl's output read
// so far: nothing while it is not whole; status 0 once `pending` has grown
// past any head curl dumps.
std::optional<AnswerHead> take_dumped_head(std::string& pending, bool follows = true);

// What to do with an answer before any of its body is relayed.
struct AnswerCheck {
    enum class Kind : std::uint8_t {
        Relay,     // relay the body after skipping `skip` bytes
        Refused,   // an HTTP error: nothing of the body is relayed
        Misplaced  // the body starts past the asked byte, or no HTTP answer
    } kind = Kind::Relay;
    std::uint64_t skip = 0;
    // The upstream ignored the range and sends the stream from its start:
    // the rest of the body comes from this one answer.
    bool whole_stream = false;
    // The body is exactly the bytes asked for, so that the next answer of
    // the same curl follows it.
    bool exact = false;
};
AnswerCheck check_answer(const UpstreamRequest& asked, const AnswerHead& head);

// How one upstream request ended.
struct FetchOutcome {
    std::uint64_t bytes = 0;  // body bytes relayed to the client
    bool client_gone = false;
    std::optional<int> refused;
    bool misplaced = false;
    bool whole_stream = false;  // see AnswerCheck
    bool clean_end = false;     // curl ended with success
    std::string redirect;       // the Location of a redirect curl did not follow
};

// The decision once a request has ended, `delivered` counting every body
// byte relayed so far (this request's included).
enum class RelayStep : std::uint8_t {
    NextChunk,   // ask for the next chunk
    AskAgain,    // the request stopped short: ask again from there, once
    Complete,    // the body is whole
    ClientGone,  // the client went away
    Refused,     // the upstream refused (kept for the player)
    Cut,         // the body ends short: stopped twice, misplaced, or failed
    Redirect     // the upstream redirects: ask its new address, once checked
};
RelayStep after_fetch(const UpstreamPlan& plan, const UpstreamRequest& request, bool resuming, std::uint64_t delivered,
                      const FetchOutcome& outcome);

// Whether a refusal tells the player its addresses are no longer good (the
// service answers expired or foreign addresses with these), as opposed to a
// passing server error or a range the proxy should not have asked for.
bool is_address_refusal(int status);

}  // namespace mirabel
