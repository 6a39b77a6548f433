// One stream of a download: its bytes brought into a ".part" file piece by
// piece (at most 10 MiB each, the proxy's chunks, asked on one connection
// as long as it lasts, curl appending them to the file), a piece that stops
// short asked again from where it stopped. After each whole piece the file
// is synced and the caller told how far it is, so that an interrupted
// download (sleep, exit, a power cut) goes on from its last whole piece.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/machine.hpp"

namespace mirabel {

// How long a download waits for a silent upstream.
inline constexpr std::uint32_t kDownloadStallSeconds = 30;

struct StreamDownload {
    enum class End : std::uint8_t {
        Complete,  // the file holds the whole stream
        NoRoom,    // the next piece would leave the card too full
        Refused,   // the upstream refused (`status`): the addresses may need renewing
        Cut,       // the upstream stopped twice in one piece, or sent the wrong bytes
        Failed,    // the file could not be written, or curl could not start
        Stopped    // asked to stop (between pieces)
    } end = End::Failed;
    std::uint64_t done = 0;  // bytes of whole pieces in the file
    int status = 0;
    std::string error;
    // Refused: the bytes the upstream had sent this run before it refused
    // (a stream cut after its first megabytes, not an address that expired).
    std::uint64_t refused_after = 0;
};

// Brings `part_path` from `done` bytes (anything past them, the rest of a
// piece cut short, is dropped first) to the stream's `length`; on every
// other end the file is cut back to the `done` it reports. `room(n)` says
// whether the card keeps its margin after `n` more bytes; it is asked
// before curl asks for a piece (with `n` counting the pieces before it in
// the same batch) and again before the piece counts, as is `stopping()`.
// An upstream that sends nothing for `stall_seconds` (a network gone
// without a word) counts as a cut. `on_piece(done)` follows whole pieces
// once they are on the card (one sync that covers several tells the last);
// it is called on a thread of the download's own (the next piece arrives
// meanwhile), one call at a time, in order, and never after
// download_stream has returned. curl runs through `runner`.
StreamDownload download_stream(
    const std::string& url, std::uint64_t length, const std::string& part_path, std::uint64_t done,
    const std::function<bool(std::uint64_t)>& room, const std::function<void(std::uint64_t)>& on_piece,
    const std::function<bool()>& stopping = [] { return false; }, std::uint32_t stall_seconds = kDownloadStallSeconds,
    CommandRunner& runner = real_machine());

}  // namespace mirabel
