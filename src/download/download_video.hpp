// One queued video taken to a finished file under downloads/ ("ID.mkv"),
// or to a pause or a failure that says why: its streams resolved as
// playback resolves them, each brought into "ID.video.part" /
// "ID.audio.part" piece by piece (stream_download.hpp), joined without
// re-encoding (when the card has room for the whole file again), the
// joined file's length checked and the file synced with its folder before
// the pieces go and before it is done. Pieces whole in length that do not
// join are downloaded again, once. A whole joined file already on the card
// (the program ended between the join and the record) is done at once.
// Synchronous; the download thread runs it one video at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/machine.hpp"
#include "download/card_room.hpp"
#include "player/answer/resolution.hpp"
#include "storage/records.hpp"

namespace mirabel {

struct DownloadContext {
    std::string dir = ".";  // the app folder; files go to its downloads/
    // The video's streams and the player answer they came from (the
    // player's resolution; the answer gives the video's length), asked
    // again when the service refuses the addresses.
    std::function<Resolution(const std::string& id)> resolve;
    // Whether the card keeps its margin (and the downloads their cap)
    // after this many more bytes.
    std::function<Room(std::uint64_t)> room;
    // Asked between pieces: a download told to stop goes back to the queue
    // as it stands (the program ends, or the download was deleted).
    std::function<bool()> stopping = [] { return false; };
    // After each whole piece and each change of state: the caller keeps
    // the queue on the card.
    std::function<void(const DownloadEntry&)> progress;
    // What the screen should say (the video is downloaded again).
    std::function<void(const std::string&)> notice;
    // Keeps a copy of the video's thumbnail beside its file, before the
    // download says done.
    std::function<void(const VideoItem&)> keep_thumbnail;
    CommandRunner* runner = nullptr;  // curl, ffmpeg and ffprobe; the machine's when unset
};

// Why a download paused for want of room on the card, for a join that did
// not finish, and for the size cap.
inline constexpr const char* kCardFullReason = "card full";
inline constexpr const char* kJoinFailedReason = "the streams could not be joined";
inline constexpr const char* kOverCapReason = "the downloads' size limit is reached";
// Why a joined file was not kept: the card did not take it for good.
inline constexpr const char* kNotWrittenReason = "the file could not be written to the card";

// The finished file of a video, and its pieces.
std::string download_file(const std::string& dir, const std::string& id);
std::string part_file(const std::string& dir, const std::string& id, const char* stream);  // "video", "audio"

// Only ids of this form name files: letters, digits, "-" and "_".
bool is_file_safe_id(const std::string& id);

DownloadEntry download_video(DownloadEntry entry, const DownloadContext& ctx);

}  // namespace mirabel
