// The player session: from a chosen video to the result that sends the main
// loop on (next, previous, back, background audio). It keeps the main
// thread for the whole session and talks to the machine only through the
// Machine seam, so its state machine runs in tests without a device and
// faster than real time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/machine.hpp"
#include "core/revision.hpp"
#include "graphics/text.hpp"
#include "input/input_queue.hpp"
#include "player/answer/chapters.hpp"
#include "player/answer/prefetch.hpp"
#include "player/answer/resolution.hpp"
#include "player/engine/now_playing.hpp"
#include "player/engine/pipeline.hpp"
#include "player/engine/playback.hpp"
#include "player/engine/player_command.hpp"
#include "player/engine/player_context.hpp"
#include "player/engine/stream_watch.hpp"
#include "player/engine/volume.hpp"
#include "player/features/player_feature.hpp"
#include "player/proxy/active_proxy.hpp"
#include "player/proxy/proxy.hpp"
#include "player/screen/osd.hpp"
#include "storage/records.hpp"

namespace mirabel {

// How a session ended: the video played to its end; it could not be played
// (the reason says why); the user asked for the next or the previous video,
// went back, or sent the sound to the background; or the player gave up on a
// video that stopped again and again (the reason says why).
enum class SessionEnd : std::uint8_t { Finished, Failed, NextVideo, PrevVideo, Exit, Minimize, GaveUp };

const char* session_end_name(SessionEnd end);

// How a video came to play: the user chose it (a failure is shown on the
// player's screen until a button, at most 4 s), or the list went on by
// itself after a natural end (a failure returns at once; the list says it).
enum class PlayOrigin : std::uint8_t { Chosen, Continued };

struct SessionResult {
    SessionEnd end = SessionEnd::Failed;
    // Failed and GaveUp: why, as the user reads it.
    PlayFailure failure;
    // The pipeline started: the session has a position worth keeping.
    bool played = false;
    std::uint32_t total_secs = 0;  // set for every end of a session that played
    // Set for Minimize: the media the sound goes on from.
    std::uint16_t port = 0;
    std::string file;                   // a downloaded file played in place of the proxy
    bool live = false;                  // a live stream played: no position to keep
    StreamWatchState watch;             // the stream's renewals so far, for the sound that goes on
    std::uint32_t speed_percent = 100;  // the speed it played at, for the sound that goes on
    // Where the session ended (for Minimize: where the sound goes on), and
    // whether the video played to its end.
    std::uint32_t position = 0;
    bool finished = false;
};

// The hand-over to background audio, the one way it is built: the media
// (the proxy's port or a file, live or not; whether the proxy serves the
// sound apart stays the kept proxy's to say), where it goes on, the length
// and the speed.
SessionResult minimized_at(const MediaInput& input, std::uint32_t position, std::uint32_t total,
                           std::uint32_t speed_percent);

inline constexpr const char* kPlayerRule = "==================================================";

// Copies the picture the device shows (the last frame) into the back
// buffer; false in simulator mode or when it cannot be read. A session that
// ends naturally does so before it resets the display.
bool capture_shown_picture(PlayerContext& ctx);

// The player's screen (title, times, a message) drawn and shown at once.
void show_player(PlayerContext& ctx, const OsdVideo& video, bool paused, const std::string& message, std::uint32_t pos);

// The whole session: reuse or start the proxy (resolving the streams, or
// taking them from the prefetch), run it, release the proxy unless the
// sound goes on in the background. A `notice` (such as where a watched
// video resumes) is shown as a toast until the video's first frame.
// While the streams are resolved, B and Menu end the session at once
// (`Exit`), the request with it.
SessionResult play_video(PlayerContext& ctx, const VideoItem& video, std::uint32_t start,
                         const std::string& notice = "", PlayOrigin origin = PlayOrigin::Chosen);

// A video whose sound goes on in the background after another's: its
// streams (from the prefetch, else resolved now, the caller waiting) behind
// a registered proxy, as a Minimize result at `start` would leave them; the
// service's reason when it does not play.
// While they are resolved, B or Menu end the request (kBackgroundStoppedText
// is the reason then).
Result<SessionResult> start_background_stream(PlayerContext& ctx, const VideoItem& video, std::uint32_t start);
inline constexpr const char* kBackgroundStoppedText = "Background Audio Stopped";

// A downloaded file, played with the same session and display: no proxy,
// no request; seeking restarts the pipeline at the new position.
SessionResult play_local_video(PlayerContext& ctx, const VideoItem& video, const std::string& file, std::uint32_t start,
                               const std::string& notice = "");

// The loop once the proxy is up on a port (or the file is there).
// `answer`: the video's player answer when at hand (its chapters).
SessionResult run_session(PlayerContext& ctx, const MediaInput& input, const VideoItem& video, std::uint32_t start,
                          const std::shared_ptr<const PlayerAnswer>& answer = nullptr);

}  // namespace mirabel
