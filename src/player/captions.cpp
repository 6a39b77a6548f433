#include "player/captions.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "storage/records.hpp"
#include "youtube/curl.hpp"

namespace mirabel {

namespace {

// A whole number of milliseconds from 0 to 2^32 - 1, else nothing.
std::optional<std::uint32_t> event_ms(const Json& event, const char* name) {
    const auto it = event.find(name);
    if (it == event.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), UINT32_MAX));
    }
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        return static_cast<std::uint32_t>(std::min<std::int64_t>(it->get<std::int64_t>(), UINT32_MAX));
    }
    return std::nullopt;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The text's lines, trimmed, empty ones dropped, each cut at a character
// boundary past kMaxCaptionLineBytes.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + begin, end - begin);
        begin = end + 1;
        while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
        while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
        if (line.empty()) continue;
        std::string kept(line);
        if (kept.size() > kMaxCaptionLineBytes) {
            kept.resize(kMaxCaptionLineBytes);
            while (!kept.empty() && !utf8_valid(kept)) kept.pop_back();  // a character cut in two
        }
        lines.push_back(std::move(kept));
    }
    return lines;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

// The track of `language` among `tracks`, automatic or not: the exact
// code first, then one of the same family.
const CaptionTrack* track_in(const std::vector<CaptionTrack>& tracks, const std::string& language, bool automatic) {
    const std::string family = caption_language_family(language);
    const CaptionTrack* kin = nullptr;
    for (const auto& t : tracks) {
        if (t.automatic != automatic) continue;
        if (lower(t.language_code) == lower(language)) return &t;
        if (!kin && caption_language_family(t.language_code) == family) kin = &t;
    }
    return kin;
}

// The language the service translates into for `language`: the same code
// first, then one of its family; "" when it offers neither.
std::string offered_language(const std::vector<std::string>& offered, const std::string& language) {
    const std::string family = caption_language_family(language);
    std::string kin;
    for (const auto& code : offered) {
        if (lower(code) == lower(language)) return code;
        if (kin.empty() && caption_language_family(code) == family && is_language_code(code)) kin = code;
    }
    return kin;
}

// The track a translation is made from: the service's default, else an
// uploader's own, else the first (automatic) one.
const CaptionTrack& translation_source(const PlayerAnswer& answer) {
    if (answer.default_caption && *answer.default_caption < answer.captions.size()) {
        return answer.captions[*answer.default_caption];
    }
    const auto own = std::find_if(answer.captions.begin(), answer.captions.end(),
                                  [](const CaptionTrack& t) { return !t.automatic; });
    return own != answer.captions.end() ? *own : answer.captions.front();
}

// The text of an event's segments. A segment spoken later than the
// event's start (its tOffsetMs) is a word of its own: `cue` gets, from the
// start, the text before the first such word, and from each word's time
// the text up to the next one's.
std::string event_text(const Json& segs, Cue& cue) {
    std::string text;
    std::vector<CueWord> begins;  // each timed word's time and where it begins
    for (const auto& seg : segs) {
        if (!seg.is_object()) continue;
        const auto utf8 = seg.find("utf8");
        if (utf8 == seg.end() || !utf8->is_string()) continue;
        const auto offset = event_ms(seg, "tOffsetMs").value_or(0);
        const auto at =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{cue.start_ms} + offset, UINT32_MAX));
        // A word written out of order shows with the one before it.
        if (offset > 0 && !text.empty() && (begins.empty() || at > begins.back().at_ms)) {
            begins.push_back({at, text.size()});
        }
        text += utf8->get_ref<const std::string&>();
        if (text.size() > kMaxCaptionLineBytes * 8) break;
    }
    if (begins.empty()) return text;
    cue.words.push_back({cue.start_ms, begins.front().bytes});
    for (std::size_t i = 0; i < begins.size(); ++i) {
        cue.words.push_back({begins[i].at_ms, i + 1 < begins.size() ? begins[i + 1].bytes : text.size()});
    }
    return text;
}

// The lines of `cue` shown at `ms`: all of them, or of a cue of timed
// words those spoken by then.
std::vector<std::string> lines_shown(const Cue& cue, std::uint32_t ms) {
    const auto spoken = std::upper_bound(cue.words.begin(), cue.words.end(), ms,
                                         [](std::uint32_t t, const CueWord& w) { return t < w.at_ms; });
    if (spoken == cue.words.begin() || spoken == cue.words.end()) return cue.lines;
    return lines_of(cue.text.substr(0, std::min(std::prev(spoken)->bytes, cue.text.size())));
}

// The address asking for json3, in place of any format it names.
std::string with_format(std::string url) {
    for (std::size_t at; (at = url.find("&fmt=")) != std::string::npos;) {
        const std::size_t end = url.find('&', at + 1);
        url.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return url + "&fmt=json3";
}

}  // namespace

Result<std::vector<Cue>> read_json3_captions(std::string_view text) {
    auto parsed = parse_json_text(text);
    if (!parsed) return Error{"captions: " + parsed.error().message};
    const auto events = parsed->is_object() ? parsed->find("events") : parsed->end();
    if (!parsed->is_object() || events == parsed->end() || !events->is_array()) {
        return Error{"captions: no events"};
    }
    std::vector<Cue> cues;
    for (const auto& e : *events) {
        if (cues.size() == kMaxCues) break;
        if (!e.is_object()) continue;
        const auto start = event_ms(e, "tStartMs");
        const auto length = event_ms(e, "dDurationMs");
        const auto segs = e.find("segs");
        if (!start || segs == e.end() || !segs->is_array()) continue;
        Cue cue{
            *start,
            static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{*start} + length.value_or(0), UINT32_MAX)),
            {}};
        std::string text_of_event = event_text(*segs, cue);
        cue.lines = lines_of(text_of_event);
        if (cue.lines.empty() || cue.end_ms <= cue.start_ms) continue;
        if (!cue.words.empty()) cue.text = std::move(text_of_event);
        cues.push_back(std::move(cue));
    }
    std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) { return a.start_ms < b.start_ms; });
    return cues;
}

namespace {

std::vector<std::string> lines_at(const std::vector<Cue>& cues, std::uint32_t ms, bool by_word) {
    std::vector<std::string> lines;
    // The cues are in the order of their start: those begun by `ms` lie
    // before the first that starts later.
    const auto begun =
        std::upper_bound(cues.begin(), cues.end(), ms, [](std::uint32_t t, const Cue& c) { return t < c.start_ms; });
    for (auto it = begun; it != cues.begin() && lines.size() < kMaxCaptionLines;) {
        --it;
        if (ms >= it->end_ms) continue;
        const std::vector<std::string> shown = by_word ? lines_shown(*it, ms) : it->lines;
        for (auto line = shown.rbegin(); line != shown.rend() && lines.size() < kMaxCaptionLines; ++line) {
            lines.insert(lines.begin(), *line);
        }
    }
    return lines;
}

}  // namespace

std::vector<std::string> caption_lines_at(const std::vector<Cue>& cues, std::uint32_t ms) {
    return lines_at(cues, ms, false);
}

std::vector<std::string> caption_words_at(const std::vector<Cue>& cues, std::uint32_t ms) {
    return lines_at(cues, ms, true);
}

std::optional<CaptionChoice> choose_captions(const PlayerAnswer& answer, const std::string& language) {
    if (!is_language_code(language)) return std::nullopt;
    for (bool automatic : {false, true}) {
        if (const CaptionTrack* t = track_in(answer.captions, language, automatic)) {
            return CaptionChoice{with_format(t->base_url), t->name, false};
        }
    }
    const std::string into = offered_language(answer.translation_languages, language);
    if (into.empty() || answer.captions.empty()) return std::nullopt;
    const CaptionTrack& from = translation_source(answer);
    return CaptionChoice{with_format(from.base_url) + "&tlang=" + into, from.name, true};
}

std::string caption_language_family(std::string_view code) {
    const std::string c = lower(code);
    const std::string_view language = std::string_view(c).substr(0, c.find('-'));
    if (language != "zh") return std::string(language);
    // Chinese by its script: the regions that write it each way.
    for (const char* traditional : {"zh-hant", "zh-tw", "zh-hk", "zh-mo"}) {
        if (c == traditional || c.starts_with(std::string(traditional) + "-")) return "zh-hant";
    }
    return "zh-hans";
}

CaptionChoice track_choice(const CaptionTrack& track) { return {with_format(track.base_url), track.name, false}; }

Result<std::vector<Cue>> fetch_captions(const std::string& url, CommandRunner& runner, CancelToken* cancel) {
    if (!is_web_url(url)) return Error{"captions: not a web address"};
    auto fetched = run_curl(captions_args(url), kMaxCaptionBytes, runner, cancel);
    if (!fetched) return Error{"captions: " + fetched.error().message};
    if (fetched->too_large) return Error{"captions: the track is too large"};
    if (!fetched->succeeded()) return Error{"captions: no answer (curl " + std::to_string(fetched->exit_status) + ")"};
    return read_json3_captions(fetched->out);
}

}  // namespace mirabel
