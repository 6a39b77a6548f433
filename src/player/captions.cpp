#include "player/captions.hpp"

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
    // With `<=` the piece after a final line break is visited too; it is empty and dropped. The
    // step to end + 1 then passes size() and ends the loop.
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
            // If the cut falls after two bytes of a three-byte character, two pops follow and 298
            // bytes stay. The check covers the whole string, so the line ends before the first
            // invalid byte wherever that is.
            kept.resize(kMaxCaptionLineBytes);
            while (!kept.empty() && !utf8_valid(kept)) kept.pop_back();  // a character cut in two
        }
        lines.push_back(std::move(kept));
    }
    return lines;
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
        if (in_seg() && key_ == "utf8" && event_text_.size() <= kMaxCaptionLineBytes * 8) event_text_ += v;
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

    bool in_event() const { return events_ && kinds_.size() == 3 && kinds_.back() == 'o'; }
    bool in_seg() const { return segs_ && kinds_.size() == 5 && kinds_.back() == 'o'; }

    // A member of an event: its times (a whole number from 0 on, capped at
    // 2^32 - 1; anything else is none).
    bool value(std::optional<std::uint64_t> number) {
        if (in_event() && key_ == "segs") {
            // The segs replace any before them; only a list of them counts.
            event_text_.clear();
            segs_ = false;
        }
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
    void finish_event() {
        if (cues.size() == kMaxCues || !start_) return;
        Cue cue{*start_,
                static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(std::uint64_t{*start_} + length_.value_or(0), UINT32_MAX)),
                lines_of(event_text_)};
        if (cue.lines.empty() || cue.end_ms <= cue.start_ms) return;
        cues.push_back(std::move(cue));
    }
};

// The track of `language` among `tracks`, automatic or not: the exact
// code first, then the same language with a region.
const CaptionTrack* track_in(const std::vector<CaptionTrack>& tracks, const std::string& language, bool automatic) {
    // The first regional match is only remembered, since an exact code may still follow in the
    // list. The "-" in the test keeps "en" from matching a longer code that merely begins with it.
    const CaptionTrack* regional = nullptr;
    for (const auto& t : tracks) {
        if (t.automatic != automatic) continue;
        if (t.language_code == language) return &t;
        if (!regional && t.language_code.starts_with(language + "-")) regional = &t;
    }
    return regional;
}

// The address asking for json3, in place of any format it names.
std::string with_format(std::string url) {
    // "?v=a&fmt=x&lang=en" becomes "?v=a&lang=en&fmt=json3". The loop removes repeated formats as
    // well. The new one is joined with "&", so the address must already have a query.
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

std::vector<std::string> caption_lines_at(const std::vector<Cue>& cues, std::uint32_t ms) {
    std::vector<std::string> lines;
    // The cues are in the order of their start: those begun by `ms` lie
    // before the first that starts later.
    const auto begun =
        std::upper_bound(cues.begin(), cues.end(), ms, [](std::uint32_t t, const Cue& c) { return t < c.start_ms; });
    // Walks back from the latest cue begun and puts each line in front, so the result reads top to
    // bottom. With "a" from 0 to 5000 and "b1", "b2" from 2000 to 4000, time 3000 gives b1, b2 and
    // time 4500 gives a.
    for (auto it = begun; it != cues.begin() && lines.size() < kMaxCaptionLines;) {
        --it;
        // An ended cue is passed over rather than ending the walk, as an earlier, longer one may
        // still be showing.
        if (ms >= it->end_ms) continue;
        for (auto line = it->lines.rbegin(); line != it->lines.rend() && lines.size() < kMaxCaptionLines; ++line) {
            lines.insert(lines.begin(), *line);
        }
    }
    return lines;
}

std::optional<CaptionChoice> choose_captions(const PlayerAnswer& answer, const std::string& language) {
    // The code is later appended to an address as it stands, so its form is checked first.
    if (!is_language_code(language)) return std::nullopt;
    // The kind of track outweighs the exact code: for "en", an own "en-GB" track wins over an
    // automatic "en" one.
    for (bool automatic : {false, true}) {
        if (const CaptionTrack* t = track_in(answer.captions, language, automatic)) {
            return CaptionChoice{with_format(t->base_url), t->name, false};
        }
    }
    const bool offered = std::find(answer.translation_languages.begin(), answer.translation_languages.end(),
                                   language) != answer.translation_languages.end();
    if (!offered || answer.captions.empty()) return std::nullopt;
    const auto own = std::find_if(answer.captions.begin(), answer.captions.end(),
                                  [](const CaptionTrack& t) { return !t.automatic; });
    // The list is known not to be empty here, so front() exists; it is an automatic track whenever
    // no own one was found.
    const CaptionTrack& from = own != answer.captions.end() ? *own : answer.captions.front();
    return CaptionChoice{with_format(from.base_url) + "&tlang=" + language, from.name, true};
}

CaptionChoice track_choice(const CaptionTrack& track) { return {with_format(track.base_url), track.name, false}; }

Result<std::vector<Cue>> fetch_captions(const std::string& url, CommandRunner& runner, CancelToken* cancel) {
    if (!is_service_url(url)) return Error{"captions: not an address of the service"};
    auto fetched = run_curl(captions_args(url), kMaxCaptionBytes, runner, cancel);
    if (!fetched) return Error{"captions: " + fetched.error().message};
    if (fetched->too_large) return Error{"captions: the track is too large"};
    if (!fetched->succeeded()) return Error{"captions: no answer (curl " + std::to_string(fetched->exit_status) + ")"};
    return read_json3_captions(fetched->out);
}

}  // namespace mirabel
