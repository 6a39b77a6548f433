// One queued video taken to a finished file under downloads/ ("ID.mkv"),
// or to a pause or a failure that says why: its streams resolved as
// playback resolves them, each brought into "ID.video.part" /
// "ID.audio.part" piece by piece (stream_download.hpp), joined without
// re-encoding and the joined file's length checked before the pieces go.
// Synchronous; the download thread runs it one video at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/machine.hpp"
#include "download/card_room.hpp"
#include "player/proxy.hpp"
#include "storage/records.hpp"

namespace mirabel {

struct DownloadContext {
    std::string dir = ".";  // the app folder; files go to its downloads/
    // The video's streams (the player's resolution), asked again when the
    // service refuses the addresses.
    std::function<std::optional<ResolvedStream>(const std::string& id)> resolve;
    // Whether the card keeps its margin (and the downloads their cap)
    // after this many more bytes.
    std::function<Room(std::uint64_t)> room;
    // Asked between pieces: a download told to stop goes back to the queue
    // as it stands (the program ends, or the download was deleted).
    std::function<bool()> stopping = [] { return false; };
    // After each whole piece and each change of state: the caller keeps
    // the queue on the card.
    std::function<void(const DownloadEntry&)> progress;
    CommandRunner* runner = nullptr;  // curl, ffmpeg and ffprobe; the machine's when unset
};

// Why a download paused for want of room on the card, for a join that did
// not finish, and for the size cap.
inline constexpr const char* kCardFullReason = "card full";
inline constexpr const char* kJoinFailedReason = "the streams could not be joined";
inline constexpr const char* kOverCapReason = "the downloads' size limit is reached";

// The finished file of a video, and its pieces.
std::string download_file(const std::string& dir, const std::string& id);
std::string part_file(const std::string& dir, const std::string& id, const char* stream);  // "video", "audio"

// Only ids of this form name files: letters, digits, "-" and "_".
bool is_file_safe_id(const std::string& id);

DownloadEntry download_video(DownloadEntry entry, const DownloadContext& ctx);

}  // namespace mirabel
