/*
 * Edits the user's playlists in memory and carries them to and from their JSON file. Playlists are
 * addressed by position, and index 0 is taken to be Watch later, so a list should come from
 * load_playlists or with_watch_later before the other functions work on it. The edits change only
 * the vector they are given; nothing reaches the disk until save_playlists runs. Loading goes
 * through read_playlists and then with_watch_later, with rejected pieces gathered as JSON text on
 * the way; saving first loads what is on disk.
 */
#include "storage/user_playlists.hpp"

#include <algorithm>
#include <cctype>

#include "base/file_io.hpp"
#include "base/json.hpp"
#include "base/read_bounds.hpp"
#include "base/utf8.hpp"
#include "storage/record_file.hpp"

namespace mirabel {

namespace {

// Names compare without case (ASCII) and without the white space around them.
std::string name_key(std::string_view name) {
    const auto first = name.find_first_not_of(" \t");
    // Past this test some other character exists, so find_last_not_of below cannot return npos.
    if (first == std::string_view::npos) return {};
    // For " \tMix " first is 2 and the last kept index is 4, so 4 - 2 + 1 = 3 characters remain.
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    std::string key(name);
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which the
    // bytes of a UTF-8 character can be where char is signed.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// The form a name is stored in: it keeps its case, unlike name_key, which serves comparisons only.
std::string trimmed(std::string_view name) {
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(name.substr(first, name.find_last_not_of(" \t") - first + 1));
}

// `except` is the index of a playlist left out of the comparison, so that renaming "music" to
// "Music" does not clash with itself. Passing playlists.size() leaves none out.
bool name_taken(const std::vector<UserPlaylist>& playlists, std::string_view name, std::size_t except) {
    const std::string key = name_key(name);
    for (std::size_t i = 0; i < playlists.size(); ++i) {
        if (i != except && name_key(playlists[i].name) == key) return true;
    }
    return false;
}

// Measures the trimmed name in bytes, not characters: 50 two-byte characters just fit in
// kMaxPlaylistName, 51 do not.
std::optional<PlaylistChange> bad_name(std::string_view name) {
    const std::string t = trimmed(name);
    if (t.empty() || t.size() > kMaxPlaylistName) return PlaylistChange::BadName;
    return std::nullopt;
}

// A missing member and one that is not a string both read as "".
std::string text_member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::vector<UserPlaylist> with_watch_later(std::vector<UserPlaylist> playlists, std::vector<UserPlaylist>* past) {
    std::vector<UserPlaylist> out;
    // Made unconditionally, so the result is never empty and its name has the standard spelling
    // even if the file wrote it in another case.
    out.push_back(UserPlaylist{kWatchLater, {}, {}, {}});
    for (auto& p : playlists) {
        // A link that happens to have this name stays an ordinary entry, since a link holds no
        // videos to merge.
        if (!p.is_link() && name_key(p.name) == name_key(kWatchLater)) {
            for (auto& v : p.videos) (void)add_to_playlist(out, 0, v);
            continue;
        }
        // Watch later already fills one place: of 52 other playlists the first 49 are kept and the
        // last 3 go to `past`, in their order.
        if (out.size() < kMaxPlaylists) {
            out.push_back(std::move(p));
        } else if (past) {
            past->push_back(std::move(p));
        }
    }
    return out;
}

PlaylistChange add_to_playlist(std::vector<UserPlaylist>& playlists, std::size_t which, const VideoItem& video) {
    if (which >= playlists.size() || video.is_playlist()) return PlaylistChange::NotFound;
    UserPlaylist& p = playlists[which];
    if (p.is_link()) return PlaylistChange::Fixed;
    // Tested before the size, so a video already in a full playlist gives AlreadyThere rather than
    // Full.
    if (std::any_of(p.videos.begin(), p.videos.end(), [&](const VideoItem& v) { return v.id == video.id; })) {
        return PlaylistChange::AlreadyThere;
    }
    if (p.videos.size() >= kMaxPlaylistVideos) return PlaylistChange::Full;
    p.videos.push_back(video);
    return PlaylistChange::Done;
}

PlaylistChange create_playlist(std::vector<UserPlaylist>& playlists, std::string_view name) {
    if (auto bad = bad_name(name)) return *bad;
    // The index one past the end excludes nothing, so the new name is compared with every
    // playlist, links included.
    if (name_taken(playlists, name, playlists.size())) return PlaylistChange::NameTaken;
    if (playlists.size() >= kMaxPlaylists) return PlaylistChange::TooMany;
    playlists.push_back(UserPlaylist{trimmed(name), {}, {}, {}});
    return PlaylistChange::Done;
}

PlaylistChange save_playlist_link(std::vector<UserPlaylist>& playlists, const VideoItem& card) {
    if (!card.is_playlist()) return PlaylistChange::NotFound;
    // Links are told apart by id alone; their names are not checked with name_taken, so two
    // playlists may share a name this way.
    if (std::any_of(playlists.begin(), playlists.end(),
                    [&](const UserPlaylist& p) { return p.playlist_id == card.id; })) {
        return PlaylistChange::AlreadyThere;
    }
    if (playlists.size() >= kMaxPlaylists) return PlaylistChange::TooMany;
    // Trimmed again after the cut, which may fall just behind a space: if the 100th byte is a lone
    // space, 99 bytes remain.
    std::string name = trimmed(utf8_prefix(trimmed(card.title), kMaxPlaylistName));
    if (name.empty()) name = card.id;
    playlists.push_back(UserPlaylist{name, {}, card.id, card.author});
    return PlaylistChange::Done;
}

PlaylistChange rename_playlist(std::vector<UserPlaylist>& playlists, std::size_t which, std::string_view name) {
    if (which >= playlists.size()) return PlaylistChange::NotFound;
    // Watch later is recognised by its name when the file is read again, so that name has to stay
    // as it is.
    if (which == 0) return PlaylistChange::Fixed;
    if (auto bad = bad_name(name)) return *bad;
    if (name_taken(playlists, name, which)) return PlaylistChange::NameTaken;
    playlists[which].name = trimmed(name);
    return PlaylistChange::Done;
}

// Playlists behind the deleted one move down by one, so indexes held for them must be refreshed.
PlaylistChange delete_playlist(std::vector<UserPlaylist>& playlists, std::size_t which) {
    if (which >= playlists.size()) return PlaylistChange::NotFound;
    if (which == 0) return PlaylistChange::Fixed;
    playlists.erase(playlists.begin() + static_cast<std::ptrdiff_t>(which));
    return PlaylistChange::Done;
}

PlaylistChange move_in_playlist(std::vector<UserPlaylist>& playlists, std::size_t which, std::size_t index, bool up) {
    if (which >= playlists.size()) return PlaylistChange::NotFound;
    auto& videos = playlists[which].videos;
    if (index >= videos.size()) return PlaylistChange::NotFound;
    // Fixed here means that move_one_place refused the move. A link has no videos, so for it the
    // index test above already gives NotFound.
    return move_one_place(videos, index, up) ? PlaylistChange::Done : PlaylistChange::Fixed;
}

PlaylistChange remove_from_playlist(std::vector<UserPlaylist>& playlists, std::size_t which, std::size_t index) {
    // `which` is tested first because the second test already indexes with it.
    if (which >= playlists.size() || index >= playlists[which].videos.size()) return PlaylistChange::NotFound;
    auto& videos = playlists[which].videos;
    videos.erase(videos.begin() + static_cast<std::ptrdiff_t>(index));
    return PlaylistChange::Done;
}

namespace {

OrderedJson playlist_json(const UserPlaylist& p) {
    OrderedJson o = OrderedJson::object();
    o["name"] = p.name;
    // A link is written without "videos", since read_playlist accepts an entry with an id only
    // when that member is absent.
    if (p.is_link()) {
        o["playlist_id"] = p.playlist_id;
        o["owner"] = p.owner;
    } else {
        // Parsed back from text so that the videos nest as JSON values instead of one quoted
        // string.
        o["videos"] = OrderedJson::parse(serialize_videos(p.videos, JsonStyle::Compact));
    }
    write_unknown_members(o, p.others);
    return o;
}

// A playlist entry: a name and its videos, or a name and a playlist id. A
// link's name (a YouTube title) too long is cut between characters; a
// damaged video, or one past kMaxPlaylistVideos, goes to `damaged` and the
// playlist keeps the rest.
std::optional<UserPlaylist> read_playlist(const Json& entry, std::vector<std::string>& damaged) {
    if (!entry.is_object()) return std::nullopt;
    const auto name = entry.find("name");
    const auto videos = entry.find("videos");
    const std::string id = text_member(entry, "playlist_id");
    if (name == entry.end() || !name->is_string()) return std::nullopt;
    // Exactly one form must hold. An entry with both an id and "videos", or with neither, is
    // neither link nor list and is refused whole below.
    const bool link = !id.empty() && videos == entry.end();
    const bool list = id.empty() && videos != entry.end() && videos->is_array();
    const std::string given = trimmed(name->get<std::string>());
    // Only a link's name is shortened; an overlong name on a list fails bad_name, and the whole
    // entry is refused.
    const std::string kept = link ? trimmed(utf8_prefix(given, kMaxPlaylistName)) : given;
    if ((!link && !list) || bad_name(kept)) return std::nullopt;
    static constexpr const char* kKnown[] = {"name", "videos", "playlist_id", "owner"};
    UserPlaylist p{kept, {}, id, text_member(entry, "owner"), unknown_members(entry, kKnown)};
    if (!list) return p;
    for (const auto& v : *videos) {
        auto video = read_video_record(v);
        const auto same = [&](const VideoItem& w) { return video && w.id == video->id; };
        // Copies are dropped before the size test, so a repeat in a full playlist is not reported
        // as damaged.
        if (video && std::any_of(p.videos.begin(), p.videos.end(), same)) continue;  // a copy adds nothing
        if (video && !video->is_playlist() && p.videos.size() < kMaxPlaylistVideos) {
            p.videos.push_back(std::move(*video));
        } else {
            damaged.push_back(dump_json(v, -1));
        }
    }
    return p;
}

}  // namespace

std::string serialize_playlists(const std::vector<UserPlaylist>& playlists) {
    OrderedJson a = OrderedJson::array();
    for (const auto& p : playlists) a.push_back(playlist_json(p));
    return dump_json(a, 2);
}

std::optional<PlaylistsRead> read_playlists(std::string_view text) {
    auto read = read_entries<UserPlaylist>(text, read_playlist);
    if (!read) return std::nullopt;
    return PlaylistsRead{std::move(read->entries), std::move(read->damaged)};
}

// The first callback fills load.playlists as a side effect and returns the damaged texts; the
// second serializes that same list, so it gives the settled content only after the first has run.
// Playlists past the bound join the damaged texts, which is why past_bound counts a part of them.
PlaylistsLoad load_playlists(const std::string& dir) {
    const std::string path = dir + "/" + kPlaylistsFile;
    PlaylistsLoad load;
    const ListSettling settled = settle_record_list(
        path, kRecordListBytes, "[Main]",
        [&](std::string_view text) -> std::optional<std::vector<std::string>> {
            auto read = read_playlists(text);
            if (!read) return std::nullopt;
            std::vector<UserPlaylist> past;
            load.playlists = with_watch_later(std::move(read->playlists), &past);
            for (const auto& p : past) read->damaged.push_back(dump_json(playlist_json(p), -1));
            load.past_bound = past.size();
            log_past_bound(path, "[Main]", past.size(), kMaxPlaylists);
            return std::move(read->damaged);
        },
        [&] { return serialize_playlists(load.playlists); });
    // with_watch_later returns at least one playlist, so an empty list here means that nothing was
    // read; the caller still gets Watch later at index 0.
    if (load.playlists.empty()) load.playlists = with_watch_later({});
    load.damaged = settled.damaged;
    load.damaged_file = settled.damaged_file;
    load.readable = settled.readable;
    load.set_aside = settled.set_aside;
    return load;
}

// Loading first lets damaged entries in the present file be settled before it is overwritten. The
// list loaded is not merged into the new one; only its `readable` flag is used, to decide whether
// the file may be replaced.
Status save_playlists(const std::vector<UserPlaylist>& playlists, const std::string& dir) {
    const PlaylistsLoad before = load_playlists(dir);
    if (!may_replace(dir + "/" + kPlaylistsFile, before.readable)) {
        return Error{"the unreadable file could not be kept aside"};
    }
    return save_record(dir + "/" + kPlaylistsFile, serialize_playlists(playlists));
}

}  // namespace mirabel
