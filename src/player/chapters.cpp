/*
 * Finds chapters in a description and answers where a time falls among them. Reading is all or
 * nothing: one timed line out of order voids the whole list. A list that passes therefore begins
 * at 0 and rises strictly, and the lookups rely on both facts.
 */
#include "player/chapters.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace mirabel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A time at the start of `line`: one to three digits, then one or two
// groups of ':' and two digits under 60 ("0:00", "12:34", "1:02:03"), and
// no digit right after. Its seconds and length; nothing otherwise.
std::optional<std::pair<std::uint32_t, std::size_t>> leading_time(std::string_view line) {
    std::size_t at = 0;
    std::uint32_t first = 0;
    while (at < line.size() && at < 3 && is_digit(line[at]))
        first = first * 10 + static_cast<std::uint32_t>(line[at++] - '0');
    // No leading digit means this is an ordinary line of text.
    if (at == 0) return std::nullopt;
    std::uint32_t groups[2] = {0, 0};
    std::size_t count = 0;
    // Requiring at + 2 to be inside the line keeps both digit reads in bounds. "1:75" is refused
    // outright, not read as a shorter time.
    while (count < 2 && at + 2 < line.size() && line[at] == ':' && is_digit(line[at + 1]) && is_digit(line[at + 2])) {
        groups[count] = static_cast<std::uint32_t>((line[at + 1] - '0') * 10 + (line[at + 2] - '0'));
        if (groups[count] >= 60) return std::nullopt;
        ++count;
        at += 3;
    }
    // Refuses a bare number such as "12", and "1:234", where a digit follows the group.
    if (count == 0 || (at < line.size() && is_digit(line[at]))) return std::nullopt;
    // "12:34" gives 754 seconds and length 5; "1:02:03" gives 3600 + 120 + 3 = 3723 and length 7.
    const std::uint32_t seconds = count == 1 ? first * 60 + groups[0] : first * 3600 + groups[0] * 60 + groups[1];
    return std::make_pair(seconds, at);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The title after the time: without the brackets' closing one, the
// separators and the white space around them.
std::string title_after(std::string_view rest) {
    // The first two are the en and em dash as UTF-8, three bytes each, which is why a match is
    // removed by its own size.
    static constexpr std::string_view kSeparators[] = {"\xE2\x80\x93", "\xE2\x80\x94", "-", ":", "|", ")", "]"};
    // Repeats until neither space nor separator leads: after "[1:05] - Intro" the rest "] - Intro"
    // loses "]", then "-", and "Intro" stays.
    for (;;) {
        while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
        const auto sep = std::find_if(std::begin(kSeparators), std::end(kSeparators),
                                      [&](std::string_view s) { return rest.starts_with(s); });
        if (sep == std::end(kSeparators)) break;
        rest.remove_prefix(sep->size());
    }
    while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
    return std::string(rest);
}

}  // namespace

std::vector<Chapter> read_chapters(std::string_view description) {
    std::vector<Chapter> chapters;
    std::size_t begin = 0;
    while (begin <= description.size()) {
        std::size_t end = description.find('\n', begin);
        if (end == std::string_view::npos) end = description.size();
        std::string_view line = description.substr(begin, end - begin);
        begin = end + 1;
        while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
        // Just the opening bracket goes here, since the time must come first; the closing one is
        // dropped with the separators.
        const bool bracketed = !line.empty() && (line.front() == '(' || line.front() == '[');
        if (bracketed) line.remove_prefix(1);
        const auto time = leading_time(line);
        if (!time) continue;
        // The first time must be 0 and each later one greater than the last. Times 0:00, 1:30,
        // 1:30 give no chapters at all, and so does any timed line before the 0:00 one.
        if (chapters.empty() ? time->first != 0 : time->first <= chapters.back().start) return {};
        if (chapters.size() == kMaxChapters) return {};
        chapters.push_back({time->first, title_after(line.substr(time->second))});
    }
    if (chapters.size() < 3) return {};
    return chapters;
}

std::optional<std::size_t> chapter_at(const std::vector<Chapter>& chapters, std::uint32_t seconds) {
    if (chapters.empty()) return std::nullopt;
    const auto after = std::upper_bound(chapters.begin(), chapters.end(), seconds,
                                        [](std::uint32_t s, const Chapter& c) { return s < c.start; });
    // With starts 0, 60 and 120, second 60 finds the chapter at 120 and steps back to index 1. The
    // first start must be 0: otherwise an earlier time would find index 0, and the subtraction
    // would wrap.
    return static_cast<std::size_t>(after - chapters.begin()) - 1;
}

std::uint32_t previous_chapter_start(const std::vector<Chapter>& chapters, std::uint32_t seconds) {
    const auto at = chapter_at(chapters, seconds);
    if (!at) return 0;
    // With starts 0, 60 and 120, second 62 is 2 into its chapter and goes to 0, while second 63
    // goes to 60. The first chapter has none before it, so its own start is returned.
    if (seconds - chapters[*at].start >= kChapterRestartGrace || *at == 0) return chapters[*at].start;
    return chapters[*at - 1].start;
}

std::optional<std::uint32_t> next_chapter_start(const std::vector<Chapter>& chapters, std::uint32_t seconds) {
    const auto at = chapter_at(chapters, seconds);
    // Written as *at + 1 against the size, so the last index yields nothing instead of reading
    // past the end.
    if (!at || *at + 1 >= chapters.size()) return std::nullopt;
    return chapters[*at + 1].start;
}

}  // namespace mirabel
