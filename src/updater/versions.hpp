// Installed versions side by side, so that no instant of an update leaves
// the app folder without a complete program that starts.
//
// The app folder (the program's working folder) holds:
//   bin/mirabel ...         the version the owner unpacked first; the last
//                           fallback, never touched by an update
//   versions/<N>/           each installed update, a number counting up;
//                           complete once versions/<N>/.complete exists
//   current.a, current.b    two pointer slots, "SEQ N end": launch.sh runs the
//                           complete version of the slot with the highest
//                           SEQ, else of the other slot, else bin/mirabel
//
// An update unpacks into a new versions/<N>/, syncs every file and folder,
// creates the marker, then rewrites the slot with the lower SEQ in place.
// No step renames or replaces anything the program runs from, so the
// design holds on FAT32 too, which has neither symbolic links nor an
// atomic replacement of folders: a torn slot is refused for its missing
// "end" and the other slot still names a complete version. launch.sh sets
// MIRABEL_VERSION to the version it runs; once that version has started,
// every other version folder is removed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mirabel {

inline constexpr const char* kVersionsFolder = "versions";
inline constexpr const char* kCompleteMarker = ".complete";
inline constexpr std::array<const char*, 2> kPointerSlots = {"current.a", "current.b"};

struct VersionPointer {
    std::uint64_t seq = 0;
    std::string version;
    bool operator==(const VersionPointer&) const = default;
};

// A version folder's name: 1 to 9 decimal digits.
bool is_version_name(std::string_view name);
// "SEQ VERSION end" and a line feed; a slot without its "end", with another
// shape or with a version name that is not one, is nothing.
std::optional<VersionPointer> parse_pointer(std::string_view text);
std::string format_pointer(const VersionPointer& pointer);

// Called after each step that makes the update durable (a file or folder
// synced, the marker made, a slot written); tests stop the installer there.
using InstallStep = std::function<void(std::string_view what)>;

// Called as a package is unpacked: entries read so far of the package's
// entries.
using UnpackProgress = std::function<void(std::size_t entries_read, std::size_t entries)>;

// Whether versions/<name> under `root` holds its marker and its program.
bool version_complete(const std::string& root, const std::string& name);
// The slots of `root` as read (nothing for a missing or torn slot).
std::array<std::optional<VersionPointer>, 2> read_pointers(const std::string& root);
// The version launch.sh runs: the complete version of the highest slot.
std::optional<std::string> chosen_version(const std::string& root);
// The name for the next version: one past every version folder and slot.
std::string next_version_name(const std::string& root);

// Points launch.sh at `version`: the slot with the lower sequence (or a
// missing or torn one) is rewritten in place with the next sequence, synced,
// and the folder synced.
Status point_to(const std::string& root, const std::string& version, const InstallStep& step = {});

// At start: removes every version folder other than the one running
// (`running`, from MIRABEL_VERSION; empty for bin/mirabel) and the chosen
// one, with one log line when anything went. Folders of interrupted updates
// (no marker) go too; so does an update's staging.
void remove_other_versions(const std::string& root, const std::string& running);

// Left in a version's folder once its program reaches the main loop; a
// version launch.sh started for the first time that crashed, ended with
// an error status or hung before it (never one ended by a signal from
// outside) gets kFailedMarker, holding the reason, and is passed over from
// then on.
inline constexpr const char* kReachedMarker = ".reached";
inline constexpr const char* kFailedMarker = ".failed";
void mark_version_reached(const std::string& root, const std::string& version);

// A version's release as its program named it (the version line's
// "v1.4.5" without its "v"), kept beside it by the install.
inline constexpr const char* kReleaseFile = ".release";
// Beside kFailedMarker once the start has said that the version was
// passed over.
inline constexpr const char* kToldMarker = ".failed.told";

// Every version launch.sh passed over for a failure: its folder, its
// release when the install kept it ("" when not), and the reason.
struct RolledBack {
    std::string version;
    std::string release;
    std::string reason;
    bool operator==(const RolledBack&) const = default;
};
std::vector<RolledBack> rolled_back_versions(const std::string& root);
// What the start says, once, of a version passed over since: "The update
// to v1.4.5 was rolled back: it crashed (signal 11)"; "" when there is
// nothing new. Saying it leaves kToldMarker.
std::string rollback_notice(const std::string& root);

}  // namespace mirabel
