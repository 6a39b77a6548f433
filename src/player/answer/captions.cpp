#include "player/answer/captions.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "storage/records.hpp"
#include "youtube/curl.hpp"
#include "youtube/trust.hpp"

namespace mirabel {

namespace {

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

// Reads json3 ({"events":[{"tStartMs","dDurationMs","segs":[{"utf8"}]}]})
// as it walks the text, keeping only the cues: a track costs what its cues
// do, whatever the shape of the rest (a tree of a 4 MB track of small
// objects would take some 40 times its size). Of a repeated member the last
// counts, as in a tree.
struct Json3Reader {
    std::vector<Cue> cues;
    bool has_events = false;
    std::string error;

    bool null() { return value(std::nullopt); }
    bool boolean(bool) { return value(std::nullopt); }
    bool number_integer(Json::number_integer_t v) {
        return value(v < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(v)));
    }
    bool number_unsigned(Json::number_unsigned_t v) { return value(v); }
    bool number_float(Json::number_float_t, const std::string&) { return value(std::nullopt); }
    bool string(std::string& v) {
        if (in_seg() && key_ == "utf8") seg_text_ = std::move(v);
        return value(std::nullopt);
    }
    bool binary(Json::binary_t&) { return false; }
    bool key(std::string& k) {
        key_ = std::move(k);
        return true;
    }
    bool start_object(std::size_t) { return open('o'); }
    bool start_array(std::size_t) {
        const bool segs = in_event() && key_ == "segs";
        if (!open('a')) return false;
        segs_ = segs;
        return true;
    }
    bool end_object() {
        if (in_seg()) finish_seg();
        if (in_event()) finish_event();
        return close();
    }
    bool end_array() { return close(); }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& ex) {
        error = ex.what();
        return false;
    }

private:
    // The containers open, innermost last ('o' object, 'a' array), and what
    // each is: the events list at depth 2, an event at 3, its segs at 4, a
    // seg at 5.
    std::vector<char> kinds_;
    std::string key_;  // the member name of the value that comes next
    bool events_ = false, segs_ = false;
    std::optional<std::uint32_t> start_, length_;
    std::string event_text_;
    // The seg being read (its text and its time from the event's start), and
    // where in the event's text each word with a later time begins.
    std::optional<std::string> seg_text_;
    std::optional<std::uint32_t> seg_offset_;
    struct WordBegin {
        std::uint32_t offset_ms;
        std::size_t bytes;
    };
    std::vector<WordBegin> begins_;

    bool in_event() const { return events_ && kinds_.size() == 3 && kinds_.back() == 'o'; }
    bool in_seg() const { return segs_ && kinds_.size() == 5 && kinds_.back() == 'o'; }

    // A member of an event: its times (a whole number from 0 on, capped at
    // 2^32 - 1; anything else is none).
    bool value(std::optional<std::uint64_t> number) {
        if (in_event() && key_ == "segs") {
            // The segs replace any before them; only a list of them counts.
            event_text_.clear();
            begins_.clear();
            segs_ = false;
        }
        if (in_seg() && key_ == "tOffsetMs") seg_offset_ = capped_ms(number);
        if (in_event() && (key_ == "tStartMs" || key_ == "dDurationMs")) {
            const auto ms = number ? std::optional<std::uint32_t>(
                                         static_cast<std::uint32_t>(std::min<std::uint64_t>(*number, UINT32_MAX)))
                                   : std::nullopt;
            (key_ == "tStartMs" ? start_ : length_) = ms;
        }
        key_.clear();
        return true;
    }
    bool open(char kind) {
        if (kinds_.size() >= 128) {
            error = "nesting deeper than 128 levels";
            return false;
        }
        const bool events = kinds_.size() == 1 && kinds_[0] == 'o' && kind == 'a' && key_ == "events";
        (void)value(std::nullopt);  // a container in place of a time is no time
        kinds_.push_back(kind);
        if (events) {
            events_ = has_events = true;
            cues.clear();  // a repeated "events" replaces the first
        }
        if (in_event()) {
            start_.reset();
            length_.reset();
            event_text_.clear();
            begins_.clear();
        }
        if (in_seg()) {
            seg_text_.reset();
            seg_offset_.reset();
        }
        return true;
    }
    bool close() {
        if (kinds_.size() == 2 && events_) events_ = false;
        if (kinds_.size() == 4 && segs_) segs_ = false;
        kinds_.pop_back();
        key_.clear();
        return true;
    }
    static std::optional<std::uint32_t> capped_ms(std::optional<std::uint64_t> number) {
        if (!number) return std::nullopt;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(*number, UINT32_MAX));
    }
    // A seg with a time after the event's start (its tOffsetMs) is a word of
    // its own; a word written out of order shows with the one before it.
    void finish_seg() {
        if (!seg_text_ || event_text_.size() > kMaxCaptionLineBytes * 8) return;
        const std::uint32_t offset = seg_offset_.value_or(0);
        if (offset > 0 && !event_text_.empty() && (begins_.empty() || offset > begins_.back().offset_ms)) {
            begins_.push_back({offset, event_text_.size()});
        }
        event_text_ += *seg_text_;
    }
    // The cue's words: from its start the text before the first timed word,
    // and from each word's time the text up to the next one's.
    void add_words(Cue& cue) const {
        if (begins_.empty()) return;
        const auto at = [&](std::uint32_t offset) {
            return static_cast<std::uint32_t>(
                std::min<std::uint64_t>(std::uint64_t{cue.start_ms} + offset, UINT32_MAX));
        };
        cue.words.push_back({cue.start_ms, begins_.front().bytes});
        for (std::size_t i = 0; i < begins_.size(); ++i) {
            cue.words.push_back(
                {at(begins_[i].offset_ms), i + 1 < begins_.size() ? begins_[i + 1].bytes : event_text_.size()});
        }
        cue.text = event_text_;
    }
    void finish_event() {
        if (cues.size() == kMaxCues || !start_) return;
        Cue cue{*start_,
                static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(std::uint64_t{*start_} + length_.value_or(0), UINT32_MAX)),
                lines_of(event_text_)};
        if (cue.lines.empty() || cue.end_ms <= cue.start_ms) return;
        add_words(cue);
        cues.push_back(std::move(cue));
    }
};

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
    if (!json_text_acceptable(text)) return Error{"captions: JSON: a byte-order mark or a NUL byte in the text"};
    Json3Reader reader;
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, /*strict=*/true);
    } catch (const std::exception& e) {
        return Error{std::string("captions: JSON: ") + e.what()};
    }
    if (!ok) return Error{"captions: JSON: " + (reader.error.empty() ? std::string("parse failed") : reader.error)};
    if (!reader.has_events) return Error{"captions: no events"};
    std::vector<Cue> cues = std::move(reader.cues);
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
    if (!is_service_url(url)) return Error{"captions: not an address of the service"};
    auto fetched = run_curl(captions_args(url), kMaxCaptionBytes, runner, cancel);
    if (!fetched) return Error{"captions: " + fetched.error().message};
    if (fetched->too_large) return Error{"captions: the track is too large"};
    if (auto reason = secure_failure_reason(fetched->exit_status, fetched->err, today_utc())) {
        return Error{secure_failure_message(*reason)};
    }
    if (!fetched->succeeded()) return Error{"captions: no answer (curl " + std::to_string(fetched->exit_status) + ")"};
    return read_json3_captions(fetched->out);
}

}  // namespace mirabel
