/*
 * Turns the raw bytes of a request into a method, a path and an optional Range value, keeping no
 * state between calls. The socket loop asks head_complete after each read; parse_request_head also
 * takes a partial head and fills gaps with defaults.
 */
#include "network/http_request.hpp"

#include <algorithm>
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
    // With <=, text ending in a newline yields one more, empty line, and empty text still yields
    // one.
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
    // "/a?b=1" becomes "/a", so the query never reaches the caller.
    if (const auto q = head.path.find('?'); q != std::string::npos) head.path.resize(q);
    // Starts past the request line and stops at the blank one, so body bytes are not read as
    // headers. Of repeated Range headers the last wins.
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

}  // namespace mirabel
