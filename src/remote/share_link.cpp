/*
 * Turns pasted text into a video id, a playlist id and a start time, or into an error for the
 * user. parse_share_link takes a bare video id at once; otherwise it splits the address, checks
 * the host against a fixed list and looks for the video in the path, then in the query. The path
 * and query pieces are views into the caller's text and are copied into the result once their form
 * has been checked.
 */
#include "remote/share_link.hpp"

#include <array>
#include <cctype>
#include <optional>

#include "base/text.hpp"

namespace mirabel {
namespace {

constexpr std::array<std::string_view, 7> kHosts = {
    "youtube.com",          "www.youtube.com",          "m.youtube.com", "music.youtube.com",
    "youtube-nocookie.com", "www.youtube-nocookie.com", "youtu.be",
};

bool id_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

bool is_playlist_id(std::string_view id) {
    if (id.size() < 2 || id.size() > 64) return false;
    for (const char c : id) {
        if (!id_char(c)) return false;
    }
    return true;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "90", "90s", "1m30s", "1h2m3s"; nothing for anything else.
std::optional<std::uint32_t> start_seconds(std::string_view text) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::uint32_t total = 0;
    std::uint32_t number = 0;
    bool digits = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            number = number * 10 + static_cast<std::uint32_t>(c - '0');
            digits = true;
            continue;
        }
        const std::uint32_t unit = c == 'h' ? 3600 : c == 'm' ? 60 : c == 's' ? 1 : 0;
        // A unit needs digits right before it, so "m30" and "1hm" are refused.
        if (unit == 0 || !digits) return std::nullopt;
        total += number * unit;
        number = 0;
        digits = false;
    }
    // Digits left without a unit count as seconds: "90" and "1m30" both give 90, while "1h2m3s"
    // adds 3600, 120 and 3 to give 3723.
    return total + number;
}

struct Parts {
    std::string host;
    std::string_view path;
    std::string_view query;
};

std::optional<Parts> split_address(std::string_view text) {
    for (std::string_view scheme : {"https://", "http://"}) {
        if (lower(text.substr(0, scheme.size())) == scheme) {
            text.remove_prefix(scheme.size());
            break;
        }
    }
    const std::size_t host_end = text.find_first_of("/?#");
    Parts parts;
    parts.host = lower(text.substr(0, host_end));
    if (parts.host.find_first_of("@:") != std::string::npos) return std::nullopt;  // no user, no port
    std::string_view rest = host_end == std::string_view::npos ? std::string_view{} : text.substr(host_end);
    // The fragment is cut off before the query is sought, so a "?" behind the "#" does not start a
    // query.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    const std::size_t q = rest.find('?');
    parts.path = rest.substr(0, q);
    if (q != std::string_view::npos) parts.query = rest.substr(q + 1);
    return parts;
}

std::string_view query_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Asking for "=" right after the name keeps "t" from matching "time=5". The first match
        // wins, and its value is returned as written, without percent-decoding.
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
            return pair.substr(name.size() + 1);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

// The video id a path names: "/watch" leaves it to the query.
std::string_view path_video(const std::string& host, std::string_view path) {
    std::string_view id;
    if (host == "youtu.be") {
        // Drops the leading slash. An empty path needs the 0, since substr(1) on it would throw.
        id = path.substr(path.empty() ? 0 : 1);
    } else {
        for (std::string_view prefix : {"/shorts/", "/live/", "/embed/", "/v/"}) {
            if (path.substr(0, prefix.size()) == prefix) id = path.substr(prefix.size());
        }
    }
    return id.substr(0, id.find('/'));
}

}  // namespace

bool is_video_id(std::string_view id) {
    if (id.size() != 11) return false;
    for (const char c : id) {
        if (!id_char(c)) return false;
    }
    return true;
}

Result<SharedLink> parse_share_link(std::string_view text) {
    text = trim_space(text);
    if (text.empty()) return Error{"Paste a YouTube link"};
    if (text.size() > kShareLinkLimit) return Error{"That link is too long"};
    // A bare host of the same length, "youtube.com", does not pass here because of its dot and
    // goes on to be split.
    if (is_video_id(text)) return SharedLink{std::string(text), "", 0};
    const auto parts = split_address(text);
    bool known = false;
    // known can become true only when parts holds a value, which is why parts is dereferenced
    // without a test after the check below.
    for (const auto host : kHosts) known = known || (parts && parts->host == host);
    if (!known) return Error{"Not a YouTube link"};
    SharedLink link;
    std::string_view video = path_video(parts->host, parts->path);
    if (video.empty() && (parts->path == "/watch" || parts->path == "/watch/")) video = query_value(parts->query, "v");
    const std::string_view list = query_value(parts->query, "list");
    if (!video.empty() && !is_video_id(video)) return Error{"That link names no video"};
    if (!list.empty() && !is_playlist_id(list)) return Error{"That link names no playlist"};
    // A playlist without a video counts only on these paths; "youtu.be/?list=..." is refused as
    // naming no video.
    const bool list_page = parts->path == "/playlist" || parts->path == "/watch";
    if (video.empty() && (list.empty() || !list_page)) return Error{"That link names no video"};
    link.video_id = std::string(video);
    link.playlist_id = std::string(list);
    std::string_view t = query_value(parts->query, "t");
    if (t.empty()) t = query_value(parts->query, "start");
    // A start time that cannot be read becomes 0 instead of refusing an otherwise good link.
    if (!t.empty()) link.start = start_seconds(t).value_or(0);
    return link;
}

}  // namespace mirabel
