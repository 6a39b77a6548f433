/*
 * Reads the client's request head, plans how the body is fetched upstream, and writes the response
 * heads. A Range value goes through parse_request_head and rewrite_range, then plan_upstream turns
 * it into a span where it can. next_upstream_request is asked again with the count of bytes
 * delivered so far and derives each range from that count alone, so no state is kept here. A
 * length of 0 means unknown throughout.
 */
#include "player/http_dialect.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace mirabel {

namespace {

std::string valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) utf8_append(out, utf8_next(bytes, pos));
    return out;
}

}  // namespace

bool head_complete(std::string_view bytes) {
    return bytes.find("\r\n\r\n") != std::string_view::npos || bytes.find("\n\n") != std::string_view::npos;
}

RequestHead parse_request_head(std::string_view bytes) {
    const std::string text = valid_utf8(bytes);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The <= lets a text that ends in a line feed yield one last empty line, and an empty text
    // yield one empty line.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        const bool last = end == std::string::npos;
        std::string line = text.substr(start, last ? std::string::npos : end - start);
        if (!last && !line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (last) break;
        start = end + 1;
    }
    RequestHead head;
    const auto words = split_unicode_words(lines.empty() ? "" : lines[0]);
    head.method = words.size() > 0 ? words[0] : "";
    head.path = words.size() > 1 ? words[1] : "/";
    if (const auto q = head.path.find('?'); q != std::string::npos) head.path.resize(q);
    // The first empty line ends the headers, so nothing after it is read as one. If Range occurs
    // twice, the later value wins.
    for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
        if (ascii_lower(lines[i]).starts_with("range:"))
            head.range = std::string(trim_space(std::string_view(lines[i]).substr(lines[i].find(':') + 1)));
    }
    // A Range holding control characters (a CR, LF or NUL would end up in
    // the response head) counts as absent.
    if (head.range &&
        std::any_of(head.range->begin(), head.range->end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; })) {
        head.range.reset();
    }
    return head;
}

std::string rewrite_range(const std::string& value, std::uint64_t length) {
    std::string r(trim_space(value));
    if (r.size() > 5 && r.starts_with("bytes=")) r = std::string(trim_space(std::string_view(r).substr(6)));
    // With length 1000, "bytes=200-" becomes "200-999"; with an unknown length it stays "200-". A
    // suffix range such as "-500" does not end in a dash and passes unchanged.
    if (!r.empty() && r.back() == '-' && length != 0) r += std::to_string(length - 1);
    return r;
}

namespace {

std::optional<std::uint64_t> decimal(std::string_view text) {
    // Nineteen digits always fit in 64 bits, so the loop cannot overflow. Signs and blanks are
    // refused as well.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

std::string span_text(std::uint64_t first, std::uint64_t last) {
    return std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

std::optional<ByteSpan> closed_span(std::string_view range, std::uint64_t length) {
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    // Splits at the first dash: "-500" has an empty first part and "0-99,200-299" leaves a comma
    // in the second, so both give nothing.
    const auto first = decimal(range.substr(0, dash));
    const auto last = decimal(range.substr(dash + 1));
    if (!first || !last || *first > *last) return std::nullopt;
    if (length != 0 && *last >= length) return std::nullopt;
    return ByteSpan{*first, *last};
}

UpstreamPlan plan_upstream(const std::optional<std::string>& range, std::uint64_t length) {
    UpstreamPlan plan{range, std::nullopt, false};
    if (range) {
        plan.span = closed_span(*range, length);
    } else if (length != 0) {
        plan.span = ByteSpan{0, length - 1};
    }
    // A body of exactly one chunk still goes out as a single request.
    plan.split = plan.span && plan.span->size() > kUpstreamChunk;
    return plan;
}

UpstreamRequest next_upstream_request(const UpstreamPlan& plan, std::uint64_t delivered, bool resuming) {
    // Without a span there is no position to continue from, so the range is the same whatever was
    // delivered.
    if (!plan.span) return {plan.range, std::nullopt};
    const ByteSpan& span = *plan.span;
    // An unsplit first request keeps the client's own range, or none, but still states how many
    // bytes must come.
    if (!plan.split && !resuming && delivered == 0) return {plan.range, span.size()};
    const std::uint64_t from = span.first + delivered;
    std::uint64_t to = span.last;
    // For the span 0-24999999 the requests are 0-10485759, 10485760-20971519 and
    // 20971520-24999999. After a break at 4000000 the next is 4000000-10485759, back on the chunk
    // grid. Expects delivered to be below the span's size, or from would pass to.
    if (plan.split) to = std::min(to, span.first + (delivered / kUpstreamChunk + 1) * kUpstreamChunk - 1);
    return {span_text(from, to), to - from + 1};
}

std::string ok_head(const char* content_type, std::uint64_t length) {
    std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + content_type + "\r\nAccept-Ranges: bytes\r\n";
    // With no Content-Length the client takes the close of the connection as the end of the body.
    if (length != 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
    return head + "Connection: close\r\n\r\n";
}

std::string partial_head(const char* content_type, const std::string& range, std::uint64_t length) {
    // The range goes into the head as it stands, so it must already be in "first-last" form:
    // "0-999" with length 1000 gives "bytes 0-999/1000". The asterisk is HTTP's mark for an
    // unknown total.
    return std::string("HTTP/1.1 206 Partial Content\r\nContent-Type: ") + content_type +
           "\r\nAccept-Ranges: bytes\r\nContent-Range: bytes " + range + "/" +
           (length != 0 ? std::to_string(length) : std::string("*")) + "\r\nConnection: close\r\n\r\n";
}

}  // namespace mirabel
