#include "player/answer/chapters.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/text.hpp"
#include "youtube/channel.hpp"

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
    if (at == 0) return std::nullopt;
    std::uint32_t groups[2] = {0, 0};
    std::size_t count = 0;
    while (count < 2 && at + 2 < line.size() && line[at] == ':' && is_digit(line[at + 1]) && is_digit(line[at + 2])) {
        groups[count] = static_cast<std::uint32_t>((line[at + 1] - '0') * 10 + (line[at + 2] - '0'));
        if (groups[count] >= 60) return std::nullopt;
        ++count;
        at += 3;
    }
    if (count == 0 || (at < line.size() && is_digit(line[at]))) return std::nullopt;
    const std::uint32_t seconds = count == 1 ? first * 60 + groups[0] : first * 3600 + groups[0] * 60 + groups[1];
    return std::make_pair(seconds, at);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

constexpr std::string_view kSeparators[] = {"\xE2\x80\x93", "\xE2\x80\x94", "-", ":", "|"};

// The title after a leading time: its closing bracket when the time stood
// in one, then one separator written between (followed by white space or
// nothing); the title's own punctuation is kept.
std::string title_after(std::string_view rest, char close) {
    if (close != 0 && !rest.empty() && rest.front() == close) rest.remove_prefix(1);
    rest = trimmed(rest);
    for (const std::string_view sep : kSeparators) {
        if (rest.starts_with(sep) && (rest.size() == sep.size() || is_space(rest[sep.size()]))) {
            rest.remove_prefix(sep.size());
            break;
        }
    }
    return std::string(trimmed(rest));
}

// The title before a trailing time: one separator written between (a
// colon, or a dash or bar after white space) taken off.
std::string title_before(std::string_view head) {
    head = trimmed(head);
    for (const std::string_view sep : kSeparators) {
        if (!head.ends_with(sep)) continue;
        const std::size_t at = head.size() - sep.size();
        if (sep == ":" || at == 0 || is_space(head[at - 1])) head.remove_suffix(sep.size());
        break;
    }
    return std::string(trimmed(head));
}

// A time at the end of `line`, after white space or in brackets ("Intro
// 0:00", "Mood Disorders (1:15)"): its seconds and the length of the text
// before it; nothing otherwise (a line that is a time alone among them).
std::optional<std::pair<std::uint32_t, std::size_t>> trailing_time(std::string_view line) {
    line = trimmed(line);
    char open = 0;
    if (line.ends_with(")") || line.ends_with("]")) {
        open = line.back() == ')' ? '(' : '[';
        line.remove_suffix(1);
    }
    std::size_t start = line.size();
    while (start > 0 && (is_digit(line[start - 1]) || line[start - 1] == ':')) --start;
    const auto time = leading_time(line.substr(start));
    if (!time || start + time->second != line.size()) return std::nullopt;
    if (open != 0) {
        if (start == 0 || line[start - 1] != open) return std::nullopt;
        --start;
    }
    if (start == 0 || !is_space(line[start - 1])) return std::nullopt;
    return std::make_pair(time->first, start);
}

// One line's chapter: a time at its start ("0:00 Intro", "[1:05] Next"),
// else at its end ("Intro 0:00"); `leading` says which.
std::optional<Chapter> chapter_of(std::string_view line, bool& leading) {
    line = trimmed(line);
    const char open = line.empty() ? 0 : line.front();
    const char close = open == '(' ? ')' : open == '[' ? ']' : 0;
    const std::string_view after = close != 0 ? line.substr(1) : line;
    leading = true;
    if (const auto time = leading_time(after))
        return Chapter{time->first, title_after(after.substr(time->second), close)};
    leading = false;
    if (const auto time = trailing_time(line)) return Chapter{time->first, title_before(line.substr(0, time->second))};
    return std::nullopt;
}

// A list as uploaders write one: at least three, the first at 0:00, each
// later than the one before, at most kMaxChapters.
bool listed_well(const std::vector<Chapter>& chapters) {
    if (chapters.size() < 3 || chapters.size() > kMaxChapters || chapters.front().start != 0) return false;
    for (std::size_t i = 1; i < chapters.size(); ++i) {
        if (chapters[i].start <= chapters[i - 1].start) return false;
    }
    return true;
}

}  // namespace

std::vector<Chapter> read_chapters(std::string_view description) {
    // Every line with a time in its order, else those that begin with one,
    // else those that end with one: a stray time at the end of another line
    // ("Premiere at 18:00") does not spoil a list written with the times
    // first.
    std::vector<Chapter> lists[3];
    std::size_t begin = 0;
    while (begin <= description.size()) {
        std::size_t end = description.find('\n', begin);
        if (end == std::string_view::npos) end = description.size();
        const std::string_view line = description.substr(begin, end - begin);
        begin = end + 1;
        bool leading = false;
        auto chapter = chapter_of(line, leading);
        if (!chapter) continue;
        for (std::vector<Chapter>* list : {&lists[0], &lists[leading ? 1 : 2]}) {
            if (list->size() <= kMaxChapters) list->push_back(*chapter);
        }
    }
    for (auto& list : lists) {
        if (listed_well(list)) return std::move(list);
    }
    return {};
}

namespace {

std::string marker_title(const Json* field) {
    if (!field || !field->is_object()) return {};
    if (const Json* simple = member_path(*field, {"simpleText"}); simple && simple->is_string()) {
        return simple->get<std::string>();
    }
    std::string joined;
    if (const Json* runs = member_path(*field, {"runs"}); runs && runs->is_array()) {
        for (const auto& run : *runs) {
            if (const Json* t = member_path(run, {"text"}); t && t->is_string())
                joined += t->get_ref<const std::string&>();
        }
    }
    return joined;
}

std::optional<std::uint32_t> marker_number(const Json& value, std::initializer_list<const char*> path,
                                           std::uint64_t unit) {
    const Json* at = member_path(value, path);
    if (!at || !at->is_number_integer() || at->get<std::int64_t>() < 0) return std::nullopt;
    const std::uint64_t n = at->get<std::uint64_t>() / unit;
    return n > UINT32_MAX ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(n));
}

// A list read in its order: each later than the one before, the first at
// 0, at most kMaxChapters; none otherwise.
bool well_ordered(const std::vector<Chapter>& chapters) {
    if (chapters.empty() || chapters.size() > kMaxChapters || chapters.front().start != 0) return false;
    for (std::size_t i = 1; i < chapters.size(); ++i) {
        if (chapters[i].start <= chapters[i - 1].start) return false;
    }
    return true;
}

// The player bar's chapters: a markersMap entry of the description's or
// the automatic chapters (not the heat map).
std::vector<Chapter> player_bar_chapters(const Json& answer) {
    std::vector<Chapter> out;
    const Json* map =
        member_path(answer, {"playerOverlays", "playerOverlayRenderer", "decoratedPlayerBarRenderer",
                             "decoratedPlayerBarRenderer", "playerBar", "multiMarkersPlayerBarRenderer", "markersMap"});
    if (!map || !map->is_array()) return out;
    for (const auto& entry : *map) {
        const Json* key = member_path(entry, {"key"});
        const Json* list = member_path(entry, {"value", "chapters"});
        if (!key || !key->is_string() || key->get_ref<const std::string&>().find("CHAPTERS") == std::string::npos ||
            !list || !list->is_array()) {
            continue;
        }
        for (const auto& item : *list) {
            const Json* r = member_path(item, {"chapterRenderer"});
            const auto start = r ? marker_number(*r, {"timeRangeStartMillis"}, 1000) : std::nullopt;
            if (!start || out.size() > kMaxChapters) return {};
            out.push_back({*start, marker_title(member_path(*r, {"title"}))});
        }
        if (!out.empty()) return out;
    }
    return out;
}

// The chapter panel of the engagement panels (a macroMarkersListRenderer
// whose panel is one of chapters, not of key moments).
std::vector<Chapter> panel_chapters(const Json& answer) {
    const Json* panels = member_path(answer, {"engagementPanels"});
    if (!panels || !panels->is_array()) return {};
    for (const auto& panel : *panels) {
        const Json* section = member_path(panel, {"engagementPanelSectionListRenderer"});
        const Json* list =
            section ? member_path(*section, {"content", "macroMarkersListRenderer", "contents"}) : nullptr;
        const Json* id = section ? member_path(*section, {"panelIdentifier"}) : nullptr;
        if (!list || !list->is_array() ||
            (id && id->is_string() && id->get_ref<const std::string&>().find("chapters") == std::string::npos)) {
            continue;
        }
        std::vector<Chapter> out;
        for (const auto& item : *list) {
            const Json* r = member_path(item, {"macroMarkersListItemRenderer"});
            if (!r) continue;  // the note that they were made by the service
            const auto start = marker_number(*r, {"onTap", "watchEndpoint", "startTimeSeconds"}, 1);
            if (!start || out.size() > kMaxChapters) return {};
            out.push_back({*start, marker_title(member_path(*r, {"title"}))});
        }
        if (!out.empty()) return out;
    }
    return {};
}

}  // namespace

std::vector<Chapter> read_service_chapters(const Json& watch_next) {
    std::vector<Chapter> chapters = player_bar_chapters(watch_next);
    if (!well_ordered(chapters)) chapters = panel_chapters(watch_next);
    if (!well_ordered(chapters)) return {};
    return chapters;
}

Result<std::vector<Chapter>> fetch_service_chapters(const std::string& video_id, const std::string& region,
                                                    const YouTubeHosts& hosts, CommandRunner& runner) {
    auto answer = innertube_web_post(kChaptersPath, related_body(video_id, region), hosts, runner);
    if (!answer) return answer.error();
    return read_service_chapters(*answer);
}

std::optional<std::size_t> chapter_at(const std::vector<Chapter>& chapters, std::uint32_t seconds) {
    if (chapters.empty()) return std::nullopt;
    const auto after = std::upper_bound(chapters.begin(), chapters.end(), seconds,
                                        [](std::uint32_t s, const Chapter& c) { return s < c.start; });
    return static_cast<std::size_t>(after - chapters.begin()) - 1;
}

std::uint32_t previous_chapter_start(const std::vector<Chapter>& chapters, std::uint32_t seconds) {
    const auto at = chapter_at(chapters, seconds);
    if (!at) return 0;
    if (seconds - chapters[*at].start >= kChapterRestartGrace || *at == 0) return chapters[*at].start;
    return chapters[*at - 1].start;
}

std::optional<std::uint32_t> next_chapter_start(const std::vector<Chapter>& chapters, std::uint32_t seconds) {
    const auto at = chapter_at(chapters, seconds);
    if (!at || *at + 1 >= chapters.size()) return std::nullopt;
    return chapters[*at + 1].start;
}

}  // namespace mirabel
