// One video's pipeline as it plays: the pipeline and its clock, the proxy's
// relays watched for a stream that stopped, a stopped pipeline started
// again where it stood (its refused or old addresses renewed first), and
// the end told apart from a stop. The full-screen session drives it with
// the picture and the sound; after a minimise, background audio goes on
// with the same state and a sound-only output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/machine.hpp"
#include "base/process.hpp"
#include "player/answer/resolution.hpp"
#include "player/engine/pipeline.hpp"
#include "player/engine/play_clock.hpp"
#include "player/engine/stream_watch.hpp"
#include "player/proxy/active_proxy.hpp"

namespace mirabel {

// A stream that stops this close to its known length (seconds) played to
// its end.
inline constexpr std::uint32_t kEndMargin = 4;

// What a playing video keeps, whatever shows it. Plain data, owned by the
// session or by the background audio's record.
struct PlaybackState {
    // The proxy's port (whether it serves the sound apart is the kept
    // proxy's to say), or a downloaded file.
    MediaInput input;
    std::uint32_t total = 0;  // the length in seconds, 0 when unknown
    PlayClock clock;
    std::optional<Child> child;
    std::optional<int> exit_status;  // the child's, once it has ended
    int resumes = 0;                 // pipelines started again since the last start by the user
    StreamWatchState watch;
};

// How the pipeline is started and what its owner does around a restart.
class PlaybackOutput {
public:
    virtual ~PlaybackOutput() = default;
    // `speed_percent`: the playing speed (100: as recorded).
    virtual Result<Child> spawn(Machine& machine, const MediaInput& input, bool separate_audio, std::uint32_t at,
                                std::uint32_t speed_percent) = 0;
    // A stopped pipeline is about to start again at `at`.
    virtual void buffering(std::uint32_t at) { (void)at; }
    // A pipeline was started again.
    virtual void restarted() {}
};

// The sound alone, as background audio plays it.
class SoundOutput final : public PlaybackOutput {
public:
    Result<Child> spawn(Machine& machine, const MediaInput& input, bool separate_audio, std::uint32_t at,
                        std::uint32_t speed_percent) override {
        return start_background_audio(machine, input, separate_audio, at, speed_percent);
    }
};

// What became of the pipeline at one look.
struct PlaybackStep {
    enum class Kind : std::uint8_t {
        Playing,    // on, or not started
        Restarted,  // it had stopped short and runs again
        Finished,   // it played to its end
        GaveUp,     // it stopped again and again, or could not be renewed
        Cancelled,  // B or Menu ended a renewal the pipeline waited for
    };
    Kind kind = Kind::Playing;
    std::string reason;  // GaveUp: why, as the user reads it
};

// Cheap to make for each use; the state lives with its owner.
class Playback {
public:
    // Pipelines started again for one start by the user before giving up.
    static constexpr int kResumeLimit = 5;

    // `component` prefixes the log lines ("[Player]", "[MiniPlayer]").
    Playback(PlaybackState& state, Machine& machine, ActiveProxy& proxy, const StreamResolver& resolve,
             const std::string& video_id, const char* component, PlaybackOutput& output)
        : state_(state),
          machine_(machine),
          proxy_(proxy),
          video_id_(video_id),
          output_(output),
          component_(component),
          watch_(proxy, machine, resolve, video_id, component, state.watch) {}

    std::uint32_t position() const { return state_.clock.position(machine_.now()); }
    bool running() const { return state_.child && *state_.child && !state_.exit_status; }

    // The pipeline alone, at `at`; the clock is the caller's.
    void spawn(std::uint32_t at);
    // The clock and the pipeline at `at`, as after a stop.
    void restart(std::uint32_t at);
    // The pipeline's group asked to end, then killed.
    void stop();
    void kill();
    void pause();
    void resume();
    // The relays' cuts so far are not this pipeline's.
    void forget_cuts() { watch_.pipeline_started(); }
    // B or Menu among `input` end a renewal while it waits (null: nothing
    // does); `cancelled` once they did.
    void cut_short_by(InputQueue* input) { watch_.cut_short_by(input); }
    bool cancelled() const { return watch_.cancelled(); }

    std::optional<std::string> renewal_due() const { return watch_.renewal_due(); }
    // A new player request; the proxy keeps its port and serves the new
    // addresses. False when no playable stream came back.
    bool renew(const std::string& why);

    // Once per loop, at the playing position `pos`.
    PlaybackStep step(std::uint32_t pos);

private:
    void renew_live_in_place();
    PlaybackStep interrupted(std::uint32_t pos, const std::string& what);

    PlaybackState& state_;
    Machine& machine_;
    ActiveProxy& proxy_;
    std::string video_id_;
    PlaybackOutput& output_;
    const char* component_;
    StreamWatch watch_;
};

}  // namespace mirabel
