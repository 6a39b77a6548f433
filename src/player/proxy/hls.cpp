/*
 * Reads HLS playlists fetched from a server and writes the local ones that stand in for them. A
 * master playlist is read into variants and audio renditions, from which one variant and its sound
 * are chosen and written out under fixed local names. A media playlist is read into numbered
 * segments, may be shortened at its live end, and is written out with each segment named by its
 * number, which hls_segment turns back into the segment. The functions share no changing state;
 * what one reads is handed to the next as a value. Damaged input comes back as an Error with its
 * reason.
 */
#include "player/proxy/hls.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "base/text.hpp"

namespace mirabel {

namespace {

// Bounds the variants and the audio renditions separately. Entries past it are still checked for
// damage, then dropped.
constexpr std::size_t kMaxVariants = 256;

// Only `text` is folded to lower case, so `prefix` must be given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (a != prefix[i]) return false;
    }
    return true;
}

bool is_web_address(std::string_view uri) {
    return starts_with_nocase(uri, "http://") || starts_with_nocase(uri, "https://");
}

// "." and ".." taken out of a path that starts with "/".
std::string remove_dot_segments(std::string_view path) {
    // A stack of path parts: ".." pops the last one, and does nothing at the root. "/a/b/../c"
    // keeps "a" and "c" and gives "/a/c".
    std::vector<std::string_view> kept;
    std::size_t at = 1;  // past the leading "/"
    bool ends_in_dir = false;
    // "<=" lets a path that ends in "/" yield one last empty part, which puts that slash back:
    // "/a/" gives "a" and "", written as "/a/".
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, slash - at);
        ends_in_dir = false;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            ends_in_dir = true;
        } else if (part == ".") {
            ends_in_dir = true;
        } else {
            kept.push_back(part);
        }
        at = slash + 1;
    }
    std::string out;
    for (const auto& part : kept) out += "/" + std::string(part);
    // A path that ends in "." or ".." names a directory, so "/a/b/.." gives "/a/" and not "/a".
    if (out.empty() || ends_in_dir) out += "/";
    return out;
}

// The playlist's lines, without their line ends; nothing when it does not
// start as a playlist or is too large.
Result<std::vector<std::string_view>> playlist_lines(std::string_view text) {
    if (text.size() > kMaxHlsPlaylistBytes) return Error{"the playlist is too large"};
    // The lines are views into `text`, which must outlive them.
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        at = end + 1;
    }
    std::size_t first = 0;
    while (first < lines.size() && trim_space(lines[first]).empty()) ++first;
    if (first == lines.size() || trim_space(lines[first]) != "#EXTM3U") return Error{"not a playlist"};
    // The header line goes too, with the blank lines before it, so callers see only what follows
    // "#EXTM3U".
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first + 1));
    return lines;
}

// An attribute list (NAME=VALUE,...; a quoted value may hold commas), the
// quotes taken off. Nothing when it is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> attributes(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t eq = text.find('=', at);
        if (eq == std::string_view::npos) return std::nullopt;
        std::string name(trim_space(text.substr(at, eq - at)));
        if (name.empty()) return std::nullopt;
        std::string value;
        at = eq + 1;
        // A quoted value is read up to its closing quote, so CODECS="avc1.4d401f,mp4a.40.2" stays
        // one value where an unquoted one would end at the comma.
        if (at < text.size() && text[at] == '"') {
            const std::size_t close = text.find('"', at + 1);
            if (close == std::string_view::npos) return std::nullopt;
            value = text.substr(at + 1, close - at - 1);
            at = close + 1;
            // After a closing quote only a comma or the end may follow.
            if (at < text.size() && text[at] != ',') return std::nullopt;
        } else {
            const std::size_t comma = std::min(text.find(',', at), text.size());
            value = trim_space(text.substr(at, comma - at));
            at = comma;
        }
        out.emplace_back(std::move(name), std::move(value));
        if (at < text.size()) ++at;  // the comma
    }
    return out;
}

// The first of several equal names wins. The pointer leads into `list`, so the list must be kept
// while it is used.
const std::string* attribute(const std::vector<std::pair<std::string, std::string>>& list, std::string_view name) {
    for (const auto& [n, v] : list) {
        if (n == name) return &v;
    }
    return nullptr;
}

std::optional<std::uint64_t> whole_number(std::string_view text) { return parse_unsigned(trim_space(text)); }

// A bandwidth in bits per second: a whole number, or one written with a
// fraction ("1280000.0", as some encoders write it), rounded.
std::optional<std::uint64_t> bandwidth_of(std::string_view text) {
    // Whole numbers are tried first, so that they do not pass through a double.
    if (const auto n = whole_number(text)) return n;
    text = trim_space(text);
    // The first character must be a digit, which keeps out signs and words such as "inf" that
    // from_chars would read.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // The whole text must be used up, so "1280000.0x" fails. The upper bound keeps the rounded
    // value well inside what llround can return.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || value > 1e15) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(std::llround(value));
}

std::optional<double> seconds_of(std::string_view text) {
    text = trim_space(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects trailing text, infinities, NaN, negative lengths and anything above 1e6 seconds, so
    // that later sums and conversions to whole numbers start from sane values.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || value < 0 || value > 1e6) {
        return std::nullopt;
    }
    return value;
}

// A tag's value: the text after "#TAG:".
bool tag(std::string_view line, std::string_view name, std::string_view& value) {
    // `value` is left untouched when the name does not match, which lets callers try one tag after
    // another with the same variable.
    if (!line.starts_with(name)) return false;
    value = line.substr(name.size());
    return true;
}

// Guards text that is written between quotes in the local master playlist: a quote or a line break
// in it would end the attribute early. A space fails as well.
bool is_codecs_text(std::string_view codecs) {
    return !codecs.empty() && std::all_of(codecs.begin(), codecs.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ',';
    });
}

std::string seconds_text(double s) {
    char buffer[32];
    // Three decimals, so 6.006 stays "6.006". The bound in seconds_of keeps the text far shorter
    // than the buffer.
    std::snprintf(buffer, sizeof buffer, "%.3f", s);
    return buffer;
}

// A segment read: a window past twice the bound is cut to the newest; the
// first cut keeps the playlist's first segments aside in `head`, for a
// playlist that turns out to have ended.
void add_segment(std::vector<HlsSegment>& segments, std::vector<HlsSegment>& head, HlsSegment s) {
    segments.push_back(std::move(s));
    // Letting the list grow to twice the bound before cutting means that the costly erase at the
    // front runs once in many segments, not for each one.
    if (segments.size() <= 2 * kMaxHlsSegments) return;
    const auto bound = static_cast<std::ptrdiff_t>(kMaxHlsSegments);
    if (head.empty()) {
        // The segments are moved, not copied. The emptied ones all lie in the range erased next,
        // because more than twice the bound are held and only the newest bound stay.
        head.assign(std::make_move_iterator(segments.begin()), std::make_move_iterator(segments.begin() + bound));
    }
    segments.erase(segments.begin(), segments.end() - bound);
}

// A live window keeps its newest segments; a playlist that has ended is
// played from its start, so it keeps its first.
void keep_bounded(HlsMedia& media, std::vector<HlsSegment>& head) {
    // Must run after the last line is read, since only then is it known whether the playlist
    // ended. An ended playlist takes `head` if a cut was made, and otherwise still has its first
    // segments in place and is just shortened.
    if (media.segments.size() <= kMaxHlsSegments && head.empty()) return;
    const auto bound = static_cast<std::ptrdiff_t>(kMaxHlsSegments);
    if (!media.ended) {
        if (media.segments.size() > kMaxHlsSegments)
            media.segments.erase(media.segments.begin(), media.segments.end() - bound);
    } else if (!head.empty()) {
        media.segments = std::move(head);
    } else {
        media.segments.resize(kMaxHlsSegments);
    }
}

}  // namespace

std::string resolve_hls_uri(std::string_view base, std::string_view uri) {
    uri = trim_space(uri);
    // A space or control character inside the address is refused, so no such character reaches a
    // later request.
    if (uri.empty() || std::any_of(uri.begin(), uri.end(),
                                   [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
        return "";
    }
    if (is_web_address(uri)) return std::string(uri);
    const std::size_t colon = uri.find(':');
    // A colon before the first slash marks a scheme, as in "data:x". A colon after it, as in
    // "a/b:c", is part of the path.
    if (colon != std::string_view::npos && colon < uri.find('/')) return "";  // another scheme
    if (!is_web_address(base)) return "";
    const std::size_t scheme_end = base.find("://") + 3;
    const std::size_t path_start = std::min(base.find('/', scheme_end), base.size());
    const std::string origin(base.substr(0, path_start));
    if (uri.starts_with("//")) return std::string(base.substr(0, scheme_end - 2)) + std::string(uri);
    std::string_view base_path = base.substr(path_start);
    // The base's query goes first, or a slash inside it would be taken for the end of the
    // directory below.
    base_path = base_path.substr(0, std::min(base_path.find_first_of("?#"), base_path.size()));
    if (base_path.empty()) base_path = "/";
    std::string target;
    if (uri.starts_with("/")) {
        target = std::string(uri);
    } else if (uri.starts_with("?")) {
        target = std::string(base_path) + std::string(uri);
    } else {
        target = std::string(base_path.substr(0, base_path.rfind('/') + 1)) + std::string(uri);
    }
    // Dot segments are removed from the path alone; dots in a query or fragment are data and stay.
    const std::size_t query = std::min(target.find_first_of("?#"), target.size());
    return origin + remove_dot_segments(std::string_view(target).substr(0, query)) + target.substr(query);
}

// A variant takes two lines: its tag fills `pending`, and the next line that is not a tag or
// comment gives the address and completes it. One damaged variant or audio rendition refuses the
// whole playlist.
Result<HlsMaster> read_hls_master(std::string_view text, std::string_view url) {
    auto lines = playlist_lines(text);
    if (!lines) return lines.error();
    HlsMaster master;
    std::optional<HlsVariant> pending;
    for (const std::string_view raw : *lines) {
        const std::string_view line = trim_space(raw);
        std::string_view value;
        if (line.empty()) continue;
        if (tag(line, "#EXT-X-STREAM-INF:", value)) {
            // A second variant tag before an address would otherwise overwrite the first one
            // unnoticed.
            if (pending) return Error{"a variant without its address"};
            const auto list = attributes(value);
            if (!list) return Error{"a variant's attributes are damaged"};
            HlsVariant v;
            if (const auto* b = attribute(*list, "BANDWIDTH")) {
                const auto n = bandwidth_of(*b);
                if (!n) return Error{"a variant's bandwidth is not a number"};
                v.bandwidth = *n;
            }
            if (const auto* r = attribute(*list, "RESOLUTION")) {
                // "1280x720" splits at index 4 into the width 1280 and the height 720. A missing
                // "x" or a bad half refuses the playlist, whereas a missing RESOLUTION is
                // accepted.
                const std::size_t x = r->find('x');
                const auto w = x == std::string::npos ? std::nullopt : parse_unsigned(r->substr(0, x), 100000);
                const auto h = x == std::string::npos ? std::nullopt : parse_unsigned(r->substr(x + 1), 100000);
                if (!w || !h) return Error{"a variant's resolution is damaged"};
                v.width = static_cast<std::uint32_t>(*w);
                v.height = static_cast<std::uint32_t>(*h);
            }
            if (const auto* c = attribute(*list, "CODECS")) v.codecs = *c;
            if (const auto* a = attribute(*list, "AUDIO")) v.audio_group = *a;
            pending = std::move(v);
        } else if (tag(line, "#EXT-X-MEDIA:", value)) {
            const auto list = attributes(value);
            if (!list) return Error{"a rendition's attributes are damaged"};
            const auto* type = attribute(*list, "TYPE");
            const auto* uri = attribute(*list, "URI");
            // Only separate audio tracks are kept: a rendition without a URI has no playlist of
            // its own to fetch.
            if (!type || *type != "AUDIO" || !uri) continue;  // muxed sound, or not sound
            HlsAudio a;
            a.uri = resolve_hls_uri(url, *uri);
            if (a.uri.empty()) return Error{"a rendition's address is not a web address"};
            if (const auto* g = attribute(*list, "GROUP-ID")) a.group_id = *g;
            if (const auto* n = attribute(*list, "NAME")) a.name = *n;
            if (const auto* d = attribute(*list, "DEFAULT")) a.is_default = *d == "YES";
            if (master.audio.size() < kMaxVariants) master.audio.push_back(std::move(a));
        } else if (line.starts_with("#EXTINF:")) {
            return Error{"a media playlist, not a master playlist"};
        } else if (!line.starts_with("#")) {
            if (!pending) return Error{"an address without its variant"};
            pending->uri = resolve_hls_uri(url, line);
            if (pending->uri.empty()) return Error{"a variant's address is not a web address"};
            // Past the bound the variant is dropped, but `pending` is still cleared so that the
            // next tag is accepted.
            if (master.variants.size() < kMaxVariants) master.variants.push_back(std::move(*pending));
            pending.reset();
        }
    }
    if (pending) return Error{"a variant without its address"};
    if (master.variants.empty()) return Error{"no variants"};
    return master;
}

namespace {

// A tag that describes the whole media playlist: whether `line` is one
// (else it is left to the caller), or why it is damaged. `segments` is how
// many segments came before it.
Result<bool> read_media_playlist_tag(std::string_view line, std::string_view url, std::uint64_t segments,
                                     HlsMedia& media) {
    // Gives true for a tag it has taken, false for one it does not know, and an error for one it
    // knows but cannot read.
    std::string_view value;
    if (tag(line, "#EXT-X-TARGETDURATION:", value)) {
        const auto s = seconds_of(value);
        if (!s) return Error{"the target duration is not a number"};
        media.target_duration = *s;
    } else if (tag(line, "#EXT-X-MEDIA-SEQUENCE:", value)) {
        const auto n = whole_number(value);
        // The number must come before the first segment, because each segment gets its own number
        // from it as it is read.
        if (!n || segments > 0) return Error{"the media sequence is damaged"};
        // The segments' numbers count up from it: far below 2^64, so
        // that none wraps.
        if (*n > kMaxHlsSequence) return Error{"the media sequence is past 2^62"};
        media.media_sequence = *n;
    } else if (tag(line, "#EXT-X-DISCONTINUITY-SEQUENCE:", value)) {
        const auto n = whole_number(value);
        if (!n) return Error{"the discontinuity sequence is not a number"};
        media.discontinuity_sequence = *n;
    } else if (line == "#EXT-X-ENDLIST") {
        media.ended = true;
    } else if (tag(line, "#EXT-X-MAP:", value)) {
        const auto list = attributes(value);
        // A damaged list and a missing URI both end as an empty address, which the check below
        // refuses.
        const auto* uri = list ? attribute(*list, "URI") : nullptr;
        media.map_uri = uri ? resolve_hls_uri(url, *uri) : "";
        if (media.map_uri.empty()) return Error{"the initialisation section's address is damaged"};
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Segments also take two lines, an EXTINF and an address. Each gets the number media_sequence plus
// its position, so after a media sequence of 100 the third segment is 102. Memory stays bounded
// during the read by add_segment and is brought to the final size by keep_bounded.
Result<HlsMedia> read_hls_media(std::string_view text, std::string_view url) {
    auto lines = playlist_lines(text);
    if (!lines) return lines.error();
    HlsMedia media;
    bool pending = false;  // an EXTINF waits for its address
    double length = 0;     // its length
    bool discontinuity = false;
    std::uint64_t count = 0;       // segments so far, the ones dropped among them
    std::vector<HlsSegment> head;  // the first segments, once the window was cut
    for (const std::string_view raw : *lines) {
        const std::string_view line = trim_space(raw);
        std::string_view value;
        if (line.empty()) continue;
        if (tag(line, "#EXTINF:", value)) {
            if (pending) return Error{"a segment without its address"};
            // The title after the comma is dropped: "9.009,intro" is read as 9.009.
            const auto s = seconds_of(value.substr(0, std::min(value.find(','), value.size())));
            if (!s) return Error{"a segment's length is not a number"};
            pending = true;
            length = *s;
        } else if (line == "#EXT-X-DISCONTINUITY") {
            // Remembered until the next address, since the mark belongs to the segment that
            // follows it.
            discontinuity = true;
        } else if (line.starts_with("#EXT-X-STREAM-INF:")) {
            return Error{"a master playlist, not a media playlist"};
        } else if (!line.starts_with("#")) {
            if (!pending) return Error{"an address without its length"};
            HlsSegment s;
            // `count` and not the size of the list, which shrinks when add_segment cuts it; the
            // numbers would otherwise repeat.
            s.sequence = media.media_sequence + count++;
            s.duration = length;
            s.uri = resolve_hls_uri(url, line);
            s.discontinuity = discontinuity;
            if (s.uri.empty()) return Error{"a segment's address is not a web address"};
            add_segment(media.segments, head, std::move(s));
            pending = false;
            discontinuity = false;
        } else if (auto known = read_media_playlist_tag(line, url, count, media); !known) {
            // Only an error lands here. A tag the reader does not know gives false without an
            // error and is passed over.
            return known.error();
        }
    }
    // A live playlist being written may end in a segment without its address yet.
    if (pending && (media.ended || media.segments.empty())) return Error{"a segment without its address"};
    keep_bounded(media, head);
    return media;
}

// A variant that names no codecs gets the benefit of the doubt. Otherwise it needs an H.264 entry
// and may hold nothing else but mp4a: "avc1.4d401f,mp4a.40.2" passes, while "mp4a.40.2" alone and
// anything with "hvc1" fail.
bool is_h264_variant(const HlsVariant& v) {
    if (v.codecs.empty()) return true;
    bool video = false;
    std::size_t at = 0;
    // "<=" also reads the empty part after a trailing comma, and an empty part refuses the
    // variant.
    while (at <= v.codecs.size()) {
        const std::size_t comma = std::min(v.codecs.find(',', at), v.codecs.size());
        const std::string_view codec = trim_space(std::string_view(v.codecs).substr(at, comma - at));
        if (codec.starts_with("avc1") || codec.starts_with("avc3")) {
            video = true;
        } else if (!codec.starts_with("mp4a")) {
            return false;
        }
        at = comma + 1;
    }
    return video;
}

// Gives an index into master.variants, or nothing when no variant passes is_h264_variant. With a
// limit it takes the tallest variant within it, then the lowest above it: of 480, 720 and 1080, a
// limit of 720 gives 720 and a limit of 240 gives 480. A limit of 0 means no stated wish and goes
// through a fixed list of heights.
std::optional<std::size_t> choose_hls_variant(const HlsMaster& master, std::uint32_t max_height) {
    std::optional<std::size_t> best;
    // The better of two on one side: the higher (or lower) height, then the
    // lower bandwidth.
    const auto better = [&](std::size_t i, bool higher) {
        if (!best) return true;
        const HlsVariant& a = master.variants[i];
        const HlsVariant& b = master.variants[*best];
        if (a.height != b.height) return higher == (a.height > b.height);
        // Strictly lower, so of two equal variants the one listed first stays.
        return a.bandwidth < b.bandwidth;
    };
    const auto pick = [&](auto&& fits, bool higher) {
        best.reset();
        for (std::size_t i = 0; i < master.variants.size(); ++i) {
            // The order matters: `better` compares with the best so far, which must itself have
            // passed the first two tests.
            if (is_h264_variant(master.variants[i]) && fits(master.variants[i].height) && better(i, higher)) best = i;
        }
        return best;
    };
    if (max_height == 0) {
        for (const std::uint32_t h : {360u, 480u, 720u, 144u}) {
            // All the variants that fit have the same height here, so the lower bandwidth decides.
            if (pick([h](std::uint32_t v) { return v == h; }, false)) return best;
        }
        // A height of 0 counts as unknown, so the lowest known height is tried before the last
        // pass takes whatever is left.
        if (pick([](std::uint32_t v) { return v > 0; }, false)) return best;
        return pick([](std::uint32_t) { return true; }, false);
    }
    if (pick([max_height](std::uint32_t v) { return v > 0 && v <= max_height; }, true)) return best;
    if (pick([max_height](std::uint32_t v) { return v > max_height; }, false)) return best;
    // Reached only when each playable variant has a height of 0, which leaves the bandwidth to
    // decide.
    return pick([](std::uint32_t) { return true; }, false);
}

// Null means that no separate audio track was read for the variant. Within the group the first
// default wins, or else the first listed. The pointer leads into `master`, which must outlive it.
const HlsAudio* hls_audio_of(const HlsMaster& master, const HlsVariant& variant) {
    if (variant.audio_group.empty()) return nullptr;
    const HlsAudio* first = nullptr;
    for (const auto& a : master.audio) {
        if (a.group_id != variant.audio_group) continue;
        if (a.is_default) return &a;
        if (!first) first = &a;
    }
    return first;
}

// Describes a single variant, so the player has nothing to switch between. The addresses are
// relative names, which the player resolves against the address it fetched this playlist from.
std::string local_master_playlist(const HlsVariant& variant, bool with_audio) {
    std::string out = "#EXTM3U\n#EXT-X-VERSION:3\n";
    if (with_audio) {
        out +=
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"audio\",NAME=\"audio\",DEFAULT=YES,AUTOSELECT=YES,URI=\"audio.m3u8\"\n";
    }
    out += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(variant.bandwidth);
    // An unknown size is left out, not written as 0x0.
    if (variant.width > 0 && variant.height > 0) {
        out += ",RESOLUTION=" + std::to_string(variant.width) + "x" + std::to_string(variant.height);
    }
    if (is_codecs_text(variant.codecs)) out += ",CODECS=\"" + variant.codecs + "\"";
    // Must equal the GROUP-ID written above; the server's own group name is not carried over.
    if (with_audio) out += ",AUDIO=\"audio\"";
    out += "\nvideo.m3u8\n";
    return out;
}

// `track` is the directory that the segment names start with: "video" and the number 150 give
// "video/150.ts". The server's addresses do not appear in the text, only the numbers by which
// hls_segment finds them.
std::string local_media_playlist(const HlsMedia& media, std::string_view track) {
    const bool fragmented = !media.map_uri.empty();
    // Taken from the first segment still held, since a cut window starts later than the playlist
    // it came from: with 100 as the media sequence and 50 segments dropped, it is 150.
    const std::uint64_t first = media.segments.empty() ? media.media_sequence : media.segments.front().sequence;
    std::string out = fragmented ? "#EXTM3U\n#EXT-X-VERSION:6\n" : "#EXTM3U\n#EXT-X-VERSION:3\n";
    // The tag takes a whole number, so 5.005 is rounded up to 6, as rounding down would announce
    // less than the server did. At least 1 is written.
    out += "#EXT-X-TARGETDURATION:" +
           std::to_string(std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(media.target_duration)))) +
           "\n";
    out += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    if (media.discontinuity_sequence > 0) {
        out += "#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(media.discontinuity_sequence) + "\n";
    }
    if (fragmented) out += "#EXT-X-MAP:URI=\"" + std::string(track) + "/map.mp4\"\n";
    const char* extension = fragmented ? ".m4s" : ".ts";
    for (const auto& s : media.segments) {
        if (s.discontinuity) out += "#EXT-X-DISCONTINUITY\n";
        out += "#EXTINF:" + seconds_text(s.duration) + ",\n" + std::string(track) + "/" + std::to_string(s.sequence) +
               extension + "\n";
    }
    if (media.ended) out += "#EXT-X-ENDLIST\n";
    return out;
}

// Takes whole segments off the newest end until at least `seconds` are held back, but leaves three
// for the player to start on. Ten segments of 6 s and a wish of 15 s drop three (18 s) and leave
// seven. Works on its own copy, and an ended playlist comes back unchanged.
HlsMedia hls_behind(HlsMedia media, std::uint32_t seconds) {
    if (media.ended) return media;
    double held = 0;
    while (media.segments.size() > 3 && held < seconds) {
        held += media.segments.back().duration;
        media.segments.pop_back();
    }
    return media;
}

// Keeps three target durations out of the count, in line with the three segments that hls_behind
// leaves. Ten segments of 6 s with a target of 6 give 60 - 18 = 42, and holding back 42 s drops
// seven and leaves three. A window shorter than that room gives 0.
std::uint32_t hls_seekable_seconds(const HlsMedia& media) {
    double total = 0;
    for (const auto& s : media.segments) total += s.duration;
    const double room = 3 * std::max(media.target_duration, 1.0);
    return total > room ? static_cast<std::uint32_t>(total - room) : 0;
}

const HlsSegment* hls_segment(const HlsMedia& media, std::uint64_t sequence) {
    // Must come before the subtraction, which is unsigned and would wrap for a number older than
    // the window.
    if (media.segments.empty() || sequence < media.segments.front().sequence) return nullptr;
    // Works as an index because the numbers run without gaps, and segments are only ever removed
    // at the two ends. With 150 in front, 152 is at index 2. The pointer is valid only while
    // `media` is unchanged.
    const std::uint64_t at = sequence - media.segments.front().sequence;
    return at < media.segments.size() ? &media.segments[at] : nullptr;
}

}  // namespace mirabel
