// The user's own playlists (playlists.json): "Watch later" always first,
// then the playlists the user made, each a list of videos, or a YouTube
// playlist kept as a link (its videos read again when it is opened). The
// rules that change them are pure; the file follows the record rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "storage/records.hpp"

namespace mirabel {

inline constexpr const char* kPlaylistsFile = "playlists.json";
inline constexpr const char* kWatchLater = "Watch later";
// At most this many playlists (Watch later among them), of at most this
// many videos each; a name of at most this many bytes.
inline constexpr std::size_t kMaxPlaylists = 50;
inline constexpr std::size_t kMaxPlaylistVideos = 500;
inline constexpr std::size_t kMaxPlaylistName = 100;

struct UserPlaylist {
    std::string name;
    std::vector<VideoItem> videos;
    // A YouTube playlist saved as a link: its id (PL...) and owner.
    std::string playlist_id;
    std::string owner;
    Json others;  // members of its entry a later version wrote, kept

    bool is_link() const { return !playlist_id.empty(); }
    bool operator==(const UserPlaylist&) const = default;
};

// What a change did: done, or why not.
enum class PlaylistChange : std::uint8_t {
    Done,
    AlreadyThere,  // the video (or the linked playlist) is in it already
    Full,          // kMaxPlaylistVideos videos
    TooMany,       // kMaxPlaylists playlists
    NameTaken,     // another playlist has that name (compared without case)
    BadName,       // empty, only white space, or longer than kMaxPlaylistName
    Fixed,         // Watch later is neither renamed nor deleted; a link holds no videos of its own
    NotFound,      // no such playlist or video
};

// Watch later first (made when missing; a second one is an ordinary
// playlist no more: its videos join the first's); the playlists past
// kMaxPlaylists go to `past` when it is given.
std::vector<UserPlaylist> with_watch_later(std::vector<UserPlaylist> playlists,
                                           std::vector<UserPlaylist>* past = nullptr);

PlaylistChange add_to_playlist(std::vector<UserPlaylist>& playlists, std::size_t which, const VideoItem& video);
PlaylistChange create_playlist(std::vector<UserPlaylist>& playlists, std::string_view name);
// Keeps a YouTube playlist's card as a link, after the others.
PlaylistChange save_playlist_link(std::vector<UserPlaylist>& playlists, const VideoItem& card);
PlaylistChange rename_playlist(std::vector<UserPlaylist>& playlists, std::size_t which, std::string_view name);
PlaylistChange delete_playlist(std::vector<UserPlaylist>& playlists, std::size_t which);
// Moves the video at `index` one place up (towards the start) or down.
PlaylistChange move_in_playlist(std::vector<UserPlaylist>& playlists, std::size_t which, std::size_t index, bool up);
PlaylistChange remove_from_playlist(std::vector<UserPlaylist>& playlists, std::size_t which, std::size_t index);

// The file's bytes (indented), and its reading entry by entry: the
// playlists that follow the rules (a damaged video inside one, or one past
// kMaxPlaylistVideos, taken out of it), and each damaged entry (a
// playlist as the file has it, or a video of one) as JSON text.
// Nothing when the file is not a list.
std::string serialize_playlists(const std::vector<UserPlaylist>& playlists);
struct PlaylistsRead {
    std::vector<UserPlaylist> playlists;
    std::vector<std::string> damaged;
};
std::optional<PlaylistsRead> read_playlists(std::string_view text);

// The playlists as they stand, Watch later first. Damaged entries are kept
// in "playlists.json.damaged" and the file is saved without them; a file
// that is not a list (or too large) is kept aside whole; `readable` is
// false when something unreadable could not be kept aside (then nothing
// may be written over it).
struct PlaylistsLoad {
    std::vector<UserPlaylist> playlists;
    std::size_t damaged = 0;
    std::string damaged_file;
    bool readable = true;
    bool set_aside = false;      // the whole file could not be read and was kept aside
    std::size_t past_bound = 0;  // of the damaged, the playlists past kMaxPlaylists
};
PlaylistsLoad load_playlists(const std::string& dir = ".");
Status save_playlists(const std::vector<UserPlaylist>& playlists, const std::string& dir = ".");

}  // namespace mirabel
