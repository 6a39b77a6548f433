// The player session: from a chosen video to the result that sends the main
// loop on (next, previous, back, background audio). It keeps the main
// thread for the whole session and talks to the machine only through the
// Machine seam, so its state machine runs in tests without a device and
// faster than real time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/machine.hpp"
#include "core/revision.hpp"
#include "graphics/text.hpp"
#include "input/input_queue.hpp"
#include "player/proxy.hpp"
#include "player/volume.hpp"
#include "storage/records.hpp"

namespace mirabel {

enum class SessionEnd : std::uint8_t { Completed = 0, Exit = 1, NextVideo = 2, PrevVideo = 3, Minimize = 4 };

const char* session_end_name(SessionEnd end);

struct SessionResult {
    SessionEnd end = SessionEnd::Completed;
    // Set for Minimize: where the sound goes on.
    std::uint32_t current_seek = 0;
    std::uint32_t total_secs = 0;
    std::uint16_t port = 0;
    bool has_separate_audio = false;
};

// What a session works with. `resolve` and `start_proxy` are the real
// resolver and proxy in the program and stand-ins in tests.
struct PlayerContext {
    TextRenderer& text;
    InputQueue& input;
    Machine& machine;
    VolumeControl& volume;
    ActiveProxy& proxy;
    std::function<std::optional<ResolvedStream>(const std::string& id)> resolve;
    std::function<Result<std::unique_ptr<ProxyHandle>>(const ResolvedStream&)> start_proxy;
    Revision revision = kRevision;
};

// The whole session: reuse or start the proxy (resolving the streams), run
// it, release the proxy unless the sound goes on in the background.
SessionResult play_video(PlayerContext& ctx, const VideoItem& video, std::uint32_t start);

// The loop once the proxy is up on `port`.
SessionResult run_session(PlayerContext& ctx, std::uint16_t port, bool has_separate_audio, const VideoItem& video,
                          std::uint32_t start);

}  // namespace mirabel
