#include "youtube/text_marks.hpp"

#include <optional>

#include "base/text.hpp"
#include "youtube/trust.hpp"

namespace mirabel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The digits at `pos` (at most `most` of them) as a number and their count.
std::size_t digits_at(std::string_view text, std::size_t pos, std::size_t most, std::uint32_t& value) {
    std::size_t n = 0;
    value = 0;
    while (pos + n < text.size() && is_digit(text[pos + n]) && n < most + 1) {
        value = value * 10 + static_cast<std::uint32_t>(text[pos + n] - '0');
        ++n;
    }
    return n;
}

// A time beginning at `pos` (a digit with no digit, letter or colon
// before it): its length and seconds.
std::optional<TextMark> time_at(std::string_view text, std::size_t pos) {
    std::uint32_t parts[3] = {0, 0, 0};
    const std::size_t first = digits_at(text, pos, 3, parts[0]);
    if (first == 0 || first > 3) return std::nullopt;
    std::size_t at = pos + first;
    std::size_t count = 1;
    while (count < 3 && at < text.size() && text[at] == ':') {
        std::uint32_t v = 0;
        if (digits_at(text, at + 1, 2, v) != 2 || v >= 60) break;
        parts[count++] = v;
        at += 3;
    }
    if (count < 2) return std::nullopt;
    if (at < text.size() && (is_digit(text[at]) || is_letter(text[at]) || text[at] == ':')) return std::nullopt;
    if (count == 3 && first > 2) return std::nullopt;
    TextMark mark;
    mark.kind = TextMark::Kind::Time;
    mark.start = pos;
    mark.length = at - pos;
    mark.seconds = count == 3 ? parts[0] * 3600 + parts[1] * 60 + parts[2] : parts[0] * 60 + parts[1];
    return mark;
}

// A link beginning at `pos` ("http://" or "https://" there).
std::optional<TextMark> link_at(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && !is_space(text[end])) ++end;
    while (end > pos && std::string_view(".,;:!?)]}\"'").find(text[end - 1]) != std::string_view::npos) --end;
    std::string host = link_host(text.substr(pos, end - pos));
    if (host.empty()) return std::nullopt;
    TextMark mark;
    mark.kind = TextMark::Kind::Link;
    mark.start = pos;
    mark.length = end - pos;
    mark.host = std::move(host);
    return mark;
}

}  // namespace

std::vector<TextMark> find_text_marks(std::string_view text) {
    std::vector<TextMark> marks;
    std::size_t pos = 0;
    while (pos < text.size() && marks.size() < kMaxTextMarks) {
        const char before = pos > 0 ? text[pos - 1] : ' ';
        std::optional<TextMark> mark;
        if (text[pos] == 'h' && !is_letter(before) && !is_digit(before) &&
            (text.substr(pos).starts_with("https://") || text.substr(pos).starts_with("http://"))) {
            mark = link_at(text, pos);
        } else if (is_digit(text[pos]) && !is_digit(before) && !is_letter(before) && before != ':') {
            mark = time_at(text, pos);
        }
        if (mark) {
            pos = mark->start + mark->length;
            marks.push_back(std::move(*mark));
        } else {
            ++pos;
        }
    }
    return marks;
}

std::string link_host(std::string_view url) {
    // The host as the connection rules read an address, kept to the
    // characters a host name is written in.
    const auto host = url_host(url);
    if (!host || host->front() == '.' || host->front() == '-') return {};
    for (const char c : *host) {
        if (!is_letter(c) && !is_digit(c) && c != '-' && c != '.') return {};
    }
    return *host;
}

}  // namespace mirabel
