/*
 * Keeps the user's playlists as a plain vector with Watch later at index 0, and stores them as a
 * JSON array. The editing functions check their conditions before touching the vector and answer
 * with a PlaylistChange, so a refusal leaves it as it was. Loading passes the text through
 * read_playlists, which separates damaged entries, and then through with_watch_later, which
 * restores the order that renaming and deleting rely on. Saving loads the old file first and goes
 * ahead when nothing unreadable would be lost.
 */
#include "storage/user_playlists.hpp"

#include <algorithm>
#include <cctype>

#include "base/file_io.hpp"
#include "base/json.hpp"
#include "base/read_bounds.hpp"
#include "storage/record_file.hpp"

namespace mirabel {

namespace {

// Names compare without case (ASCII) and without the white space around them.
std::string name_key(std::string_view name) {
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    std::string key(name);
    // The cast keeps bytes of 128 and up from reaching tolower as negative values, for which it is
    // undefined.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

std::string trimmed(std::string_view name) {
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(name.substr(first, name.find_last_not_of(" \t") - first + 1));
}

// `except` is left out of the comparison; playlists.size() matches no place, so a new name is
// compared with every playlist.
bool name_taken(const std::vector<UserPlaylist>& playlists, std::string_view name, std::size_t except) {
    const std::string key = name_key(name);
    for (std::size_t i = 0; i < playlists.size(); ++i) {
        if (i != except && name_key(playlists[i].name) == key) return true;
    }
    return false;
}

std::optional<PlaylistChange> bad_name(std::string_view name) {
    const std::string t = trimmed(name);
    // Measured after trimming and in bytes: 100 ASCII letters between spaces pass, while 51
    // two-byte letters make 102 and are refused.
    if (t.empty() || t.size() > kMaxPlaylistName) return PlaylistChange::BadName;
    return std::nullopt;
}

std::string text_member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::vector<UserPlaylist> with_watch_later(std::vector<UserPlaylist> playlists) {
    // Starts a fresh list so that Watch later gets index 0 wherever it stood in the input, and
    // exists even for an empty input.
    std::vector<UserPlaylist> out;
    out.push_back(UserPlaylist{kWatchLater, {}, {}, {}});
    for (auto& p : playlists) {
        if (!p.is_link() && name_key(p.name) == name_key(kWatchLater)) {
            // add_to_playlist refuses repeated videos and those past kMaxPlaylistVideos, so
            // merging two lists of 300 different videos keeps 500.
            for (auto& v : p.videos) (void)add_to_playlist(out, 0, v);
            continue;
        }
        if (out.size() < kMaxPlaylists) out.push_back(std::move(p));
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
    if (name_taken(playlists, name, playlists.size())) return PlaylistChange::NameTaken;
    if (playlists.size() >= kMaxPlaylists) return PlaylistChange::TooMany;
    playlists.push_back(UserPlaylist{trimmed(name), {}, {}, {}});
    return PlaylistChange::Done;
}

PlaylistChange save_playlist_link(std::vector<UserPlaylist>& playlists, const VideoItem& card) {
    if (!card.is_playlist()) return PlaylistChange::NotFound;
    // Links are told apart by id; names are not compared, so two links may share a title.
    if (std::any_of(playlists.begin(), playlists.end(),
                    [&](const UserPlaylist& p) { return p.playlist_id == card.id; })) {
        return PlaylistChange::AlreadyThere;
    }
    if (playlists.size() >= kMaxPlaylists) return PlaylistChange::TooMany;
    std::string name = trimmed(card.title).substr(0, kMaxPlaylistName);
    // A card with a blank title still needs a name, since read_playlists takes an unnamed entry as
    // damaged.
    if (name.empty()) name = card.id;
    playlists.push_back(UserPlaylist{name, {}, card.id, card.author});
    return PlaylistChange::Done;
}

PlaylistChange rename_playlist(std::vector<UserPlaylist>& playlists, std::size_t which, std::string_view name) {
    if (which >= playlists.size()) return PlaylistChange::NotFound;
    if (which == 0) return PlaylistChange::Fixed;
    if (auto bad = bad_name(name)) return *bad;
    // Leaving out `which` lets a playlist change just the case of its own name, say "music" to
    // "Music".
    if (name_taken(playlists, name, which)) return PlaylistChange::NameTaken;
    playlists[which].name = trimmed(name);
    return PlaylistChange::Done;
}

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
    // A link's video list is empty and was turned away above as NotFound; Fixed here means that
    // move_one_place made no move.
    return move_one_place(videos, index, up) ? PlaylistChange::Done : PlaylistChange::Fixed;
}

PlaylistChange remove_from_playlist(std::vector<UserPlaylist>& playlists, std::size_t which, std::size_t index) {
    if (which >= playlists.size() || index >= playlists[which].videos.size()) return PlaylistChange::NotFound;
    auto& videos = playlists[which].videos;
    videos.erase(videos.begin() + static_cast<std::ptrdiff_t>(index));
    return PlaylistChange::Done;
}

std::string serialize_playlists(const std::vector<UserPlaylist>& playlists) {
    OrderedJson a = OrderedJson::array();
    for (const auto& p : playlists) {
        OrderedJson o = OrderedJson::object();
        o["name"] = p.name;
        if (p.is_link()) {
            o["playlist_id"] = p.playlist_id;
            o["owner"] = p.owner;
        } else {
            // The serialized text is parsed back so that the videos nest as a JSON array; assigned
            // as it is, it would become one quoted string.
            o["videos"] = OrderedJson::parse(serialize_videos(p.videos, JsonStyle::Compact));
        }
        a.push_back(std::move(o));
    }
    return dump_json(a, 2);
}

std::optional<PlaylistsRead> read_playlists(std::string_view text) {
    auto parsed = parse_json_text(text);
    if (!parsed || !parsed->is_array()) return std::nullopt;
    PlaylistsRead read;
    for (const auto& entry : *parsed) {
        const auto name = entry.is_object() ? entry.find("name") : entry.end();
        const auto videos = entry.is_object() ? entry.find("videos") : entry.end();
        const std::string id = entry.is_object() ? text_member(entry, "playlist_id") : std::string();
        const bool named =
            entry.is_object() && name != entry.end() && name->is_string() && !bad_name(name->get<std::string>());
        // The members present decide the kind: an id without "videos" is a link, "videos" without
        // an id is a list. An entry with both or neither is damaged.
        const bool link = named && !id.empty() && videos == entry.end();
        const bool list = named && id.empty() && videos != entry.end() && videos->is_array();
        if (!link && !list) {
            read.damaged.push_back(dump_json(entry, -1));
            continue;
        }
        UserPlaylist p{trimmed(name->get<std::string>()), {}, id, text_member(entry, "owner")};
        if (list) {
            for (const auto& v : *videos) {
                auto video = read_video_record(v);
                if (video && !video->is_playlist() && p.videos.size() < kMaxPlaylistVideos &&
                    std::none_of(p.videos.begin(), p.videos.end(),
                                 [&](const VideoItem& w) { return w.id == video->id; })) {
                    p.videos.push_back(std::move(*video));
                } else if (!video) {
                    // Reached just for a record that cannot be read; repeats, playlist cards and
                    // videos past the limit are dropped without counting as damage.
                    read.damaged.push_back(dump_json(v, -1));
                }
            }
        }
        read.playlists.push_back(std::move(p));
    }
    return read;
}

PlaylistsLoad load_playlists(const std::string& dir) {
    const std::string path = dir + "/" + kPlaylistsFile;
    PlaylistsLoad load;
    auto text = read_file(path, kRecordListBytes);
    std::optional<PlaylistsRead> read;
    if (text) read = read_playlists(*text);
    if (!read) {
        // Missing is none yet; present but unreadable is kept aside.
        if (file_exists(path)) load.set_aside = load.readable = keep_unreadable_aside(path);
        load.playlists = with_watch_later({});
        return load;
    }
    load.playlists = with_watch_later(std::move(read->playlists));
    load.damaged = read->damaged.size();
    load.damaged_file = keep_damaged_entries(path, read->damaged, "[Main]");
    // Rewritten once the damaged entries are stored elsewhere, so that the next load does not find
    // them again.
    if (!load.damaged_file.empty()) (void)save_record(path, serialize_playlists(load.playlists));
    // The damaged entries then exist in this file alone, and save_playlists must refuse to
    // overwrite it.
    if (load.damaged > 0 && load.damaged_file.empty()) load.readable = false;
    return load;
}

Status save_playlists(const std::vector<UserPlaylist>& playlists, const std::string& dir) {
    // Called for its effect of keeping unreadable content aside; the playlists it returns are not
    // used.
    const PlaylistsLoad before = load_playlists(dir);
    if (!before.readable) return Error{"the unreadable file could not be kept aside"};
    return save_record(dir + "/" + kPlaylistsFile, serialize_playlists(playlists));
}

}  // namespace mirabel
