/*
 * Plays one video from the request to the result the caller acts on. play_video gets a port, from
 * a proxy already up for the video or by resolving its streams and starting one, while
 * play_local_video takes a file; both draw the playing screen and pass on to run_session. There a
 * Session prepares screen, volume, captions and the first pipeline, then loops: it asks the engine
 * how playback stands, then lets a pressed key run its action, until either gives a result.
 * Session and engine share play_, and the engine calls back through PlaybackOutput to spawn
 * pipelines, show buffering and tidy up after a restart.
 */
#include "player/session.hpp"

#include <chrono>
#include <cstdio>
#include <vector>

#include "base/log.hpp"
#include "base/text.hpp"
#include "framebuffer/framebuffer.hpp"
#include "graphics/toast.hpp"
#include "input/interruptible.hpp"
#include "player/caption_layer.hpp"
#include "player/chapters.hpp"
#include "player/osd.hpp"
#include "player/pipeline.hpp"
#include "player/play_clock.hpp"
#include "player/playback.hpp"
#include "player/resolve_wait.hpp"

namespace mirabel {

namespace {

using std::chrono::milliseconds;
using TimePoint = Machine::Clock::time_point;

// Counted from the end of begin. A guarded key taken 200 ms after it is dropped, one taken at 250
// ms acts.
constexpr auto kActionGuard = milliseconds(250);
// Also the step in which show_reason counts its waiting time.
constexpr auto kLoopSleep = milliseconds(40);
constexpr auto kBufferingPause = milliseconds(200);
constexpr auto kFailureMessageTime = milliseconds(2000);
// Why a chosen video does not play stays up this long, or until a button.
constexpr auto kReasonTime = milliseconds(4000);
constexpr std::uint32_t kSmallStep = 15;
constexpr std::uint32_t kLargeStep = 60;
constexpr const char* kRule = "==================================================";

void show(PlayerContext& ctx, const VideoItem& v, bool paused, const std::string& message, std::uint32_t pos) {
    draw_player_osd(ctx.text, v.title, v.duration, v.author, paused, message, pos, ctx.revision);
    ctx.text.target().present();
}

// One session's loop state and its actions.
class Session : private PlaybackOutput {
public:
    // Without an answer the chapter list stays empty, and L2 and R2 then take the large step. ctx
    // and video are held by reference and must outlive the session.
    Session(PlayerContext& ctx, MediaInput input, bool has_separate_audio, const VideoItem& video,
            std::shared_ptr<const PlayerAnswer> answer)
        : ctx_(ctx),
          sys_(ctx.machine),
          video_(video),
          play_{std::move(input), has_separate_audio},
          engine_(play_, ctx.machine, ctx.proxy, ctx.resolve, video.id, "[Player]", *this),
          answer_(std::move(answer)),
          chapters_(answer_ ? read_chapters(answer_->details.description) : std::vector<Chapter>{}) {}

    SessionResult run(std::uint32_t start);

private:
    // What a key does, and whether it waits out the guard time after the
    // start. Where the releases differ, each has its action.
    using Action = std::optional<SessionResult> (*)(Session& s, std::uint32_t pos);
    // A null action_143 means that action serves both releases.
    struct Key {
        Button button;
        bool guarded;
        Action action;
        Action action_143;  // release 1.4.3's, when it differs
    };
    static const Key kKeys[];

    // The steps of the loop.
    enum class Begun : std::uint8_t { Playing, NotStarted, WentBack };
    // Must come before the loop: it sets the filter that spawn passes on, the total that forward
    // limits jumps by, and the time the key guard counts from. WentBack can come only from the
    // caption fetch, before a pipeline was asked for.
    Begun begin(std::uint32_t start);
    // Turns one engine step into a result or nothing. Finished also sets finished_ before end
    // copies it, and GaveUp carries the engine's reason into the result.
    std::optional<SessionResult> watch(std::uint32_t pos, bool& restarted);
    std::optional<SessionResult> take_button(std::uint32_t pos);

    // The keys' actions.
    std::optional<SessionResult> back(std::uint32_t pos);
    std::optional<SessionResult> minimize(std::uint32_t pos);
    std::optional<SessionResult> exit_143(std::uint32_t pos);
    std::optional<SessionResult> next(std::uint32_t pos);
    std::optional<SessionResult> previous(std::uint32_t pos);

    // Comes from the engine, in whole seconds of the video.
    std::uint32_t position() const { return engine_.position(); }

    // The picture and the sound on the screen, the pipeline of the engine.
    Result<Child> spawn(Machine& machine, const MediaInput& input, bool separate_audio, std::uint32_t at,
                        std::uint32_t speed_percent) override {
        // The caption layer is told the start second and the speed before its input is handed to
        // the pipeline, on each spawn, so that captions follow a jump or a restart.
        if (captions_) captions_->starting(at, speed_percent);
        return spawn_pipeline(machine, input, separate_audio, filter_, at, speed_percent,
                              captions_ ? std::optional(captions_->input()) : std::nullopt);
    }
    void buffering(std::uint32_t at) override {
        // The stopped pipeline's group ended with its shell.
        set_speaker_mute(sys_, true);
        // Drawn as not paused, since playback is about to go on by itself.
        show(ctx_, video_, false, buffering_message(at), at);
        sys_.sleep(kBufferingPause);
    }
    void restarted() override {
        // A picture kept from an earlier pause no longer matches the place where the new pipeline
        // starts.
        capture_.reset();
        reapply_volume();
    }

    // Sets the level the control already holds once more. begin does so on both sides of the first
    // spawn, and restarted repeats it for later pipelines.
    void reapply_volume() { ctx_.volume.set_volume(ctx_.volume.volume_level(), false); }
    // The pipeline's group asked to end, then killed: nothing else of the
    // program is touched.
    void stop_child() { engine_.stop(); }

    void restore_capture() {
        // Controls are painted into the same pixels, so the clean picture goes back first;
        // otherwise a new message would be painted over the old one. It is copied, not moved,
        // because several keys may be pressed in one pause. Without a capture, as in release
        // 1.4.3, nothing is put back.
        if (play_.clock.paused() && capture_) ctx_.text.target().pixels = *capture_;
    }

    // Both seeking and resuming after a renewal go through here. The message is on screen until
    // the new pipeline draws its first frame.
    void restart_at(std::uint32_t target, const std::string& message);
    void rewind(std::uint32_t pos, std::uint32_t step);
    void forward(std::uint32_t pos, std::uint32_t step);
    // L2 and R2: to a chapter's start when the video has chapters, else
    // the large step.
    void large_step(std::uint32_t pos, bool ahead);
    void pause(std::uint32_t pos);
    void resume();
    void change_volume(bool up, std::uint32_t pos);
    void show_controls(std::uint32_t pos) {
        restore_capture();
        show(ctx_, video_, play_.clock.paused(), "", pos);
    }
    void toggle_pause(std::uint32_t pos) {
        if (play_.clock.paused()) {
            resume();
        } else {
            pause(pos);
        }
    }
    std::string buffering_message(std::uint32_t pos) const;
    SessionResult end(SessionEnd end, std::uint32_t pos);
    // Goes through end, so the position and total are filled in as for other ends, and then adds
    // the reason.
    SessionResult give_up(std::uint32_t pos, const std::string& why) {
        SessionResult result = end(SessionEnd::GaveUp, pos);
        result.failure.reason = why;
        return result;
    }

    PlayerContext& ctx_;
    Machine& sys_;
    const VideoItem& video_;
    // Written by begin and read by each spawn, so later pipelines use the same filter as the
    // first.
    std::string filter_;
    // Must stay declared before engine_, which is constructed with it; members are initialised in
    // the order of declaration. For the same reason answer_ stands before chapters_.
    PlaybackState play_;
    Playback engine_;
    // The picture at the moment of pausing, before the controls were painted on it. pause sets it,
    // except in release 1.4.3, where it stays empty.
    std::optional<std::vector<std::uint32_t>> capture_;
    // Set when the engine reports the end of the video, and copied into the result by end.
    bool finished_ = false;
    // Taken once the first pipeline is up and the waiting keys are dropped. Restarts do not move
    // it, so the guard applies to the start of the session alone.
    TimePoint input_start_{};
    std::shared_ptr<const PlayerAnswer> answer_;
    std::vector<Chapter> chapters_;
    std::unique_ptr<CaptionLayer> captions_;  // while captions show
};

// The actions that never end the session return nothing.
#define MIRABEL_KEY(body)                                               \
    [](Session& s, std::uint32_t pos) -> std::optional<SessionResult> { \
        body;                                                           \
        return {};                                                      \
    }
// The four unguarded keys neither move nor stop playback, so they may act during the guard time.
// The entries for B and Menu are the ones that differ in release 1.4.3: there B leaves the sound
// playing and Menu ends it, while otherwise both end it.
const Session::Key Session::kKeys[] = {
    {Button::Up, false, MIRABEL_KEY(s.show_controls(pos)), nullptr},
    {Button::Down, false, MIRABEL_KEY(s.show_controls(pos)), nullptr},
    {Button::VolumeUp, false, MIRABEL_KEY(s.change_volume(true, pos)), nullptr},
    {Button::VolumeDown, false, MIRABEL_KEY(s.change_volume(false, pos)), nullptr},
    {Button::Left, true, MIRABEL_KEY(s.rewind(pos, kSmallStep)), nullptr},
    {Button::L2, true, MIRABEL_KEY(s.large_step(pos, false)), nullptr},
    {Button::Right, true, MIRABEL_KEY(s.forward(pos, kSmallStep)), nullptr},
    {Button::R2, true, MIRABEL_KEY(s.large_step(pos, true)), nullptr},
    {Button::A, true, MIRABEL_KEY(s.toggle_pause(pos)), nullptr},
    {Button::B, true, [](Session& s, std::uint32_t pos) { return s.back(pos); },
     [](Session& s, std::uint32_t pos) { return s.minimize(pos); }},
    {Button::Menu, true, [](Session& s, std::uint32_t pos) { return s.back(pos); },
     [](Session& s, std::uint32_t pos) { return s.exit_143(pos); }},
    {Button::X, true, [](Session& s, std::uint32_t pos) { return s.next(pos); }, nullptr},
    {Button::R1, true, [](Session& s, std::uint32_t pos) { return s.next(pos); }, nullptr},
    {Button::Y, true, [](Session& s, std::uint32_t pos) { return s.previous(pos); }, nullptr},
    {Button::L1, true, [](Session& s, std::uint32_t pos) { return s.previous(pos); }, nullptr},
};
#undef MIRABEL_KEY

std::string Session::buffering_message(std::uint32_t pos) const {
    // Zero stands for an unknown length, and the message then names the position alone.
    const std::uint32_t total = play_.total;
    return total > 0 ? "Buffering (" + minutes_seconds(pos) + " / " + minutes_seconds(total) + ")..."
                     : "Buffering at " + minutes_seconds(pos) + "...";
}

void Session::restart_at(std::uint32_t target, const std::string& message) {
    // The old pipeline has to be gone before the message is drawn, or its next frame would paint
    // over it. The target is shown as the position, so the screen already agrees with where
    // playback goes on.
    stop_child();
    show(ctx_, video_, false, message, target);
    play_.resumes = 0;
    engine_.restart(target);
}

void Session::rewind(std::uint32_t pos, std::uint32_t step) {
    // The test comes before the subtraction because the values are unsigned and would wrap. At
    // second 10 a step of 15 gives target 0, and the message says -10s, the distance really moved.
    const std::uint32_t target = pos < step ? 0 : pos - step;
    log_line("[Player] Rewind: " + std::to_string(pos) + "s -> " + std::to_string(target) + "s (-" +
             std::to_string(pos - target) + "s)");
    restart_at(target, "<< -" + std::to_string(pos - target) + "s (" + minutes_seconds(target) + ")");
}

void Session::forward(std::uint32_t pos, std::uint32_t step) {
    std::uint32_t target = pos + step;
    // Stops two seconds short of the end, so that there is something left to play. With a total of
    // 100, a step of 15 from second 90 gives 98, shown as +8s. Totals up to 2, with 0 for an
    // unknown length, set no limit, which also keeps the unsigned subtraction from wrapping.
    if (play_.total > 2) target = std::min(target, play_.total - 2);
    // Close to the end the limit can lie at or behind the position: from second 99 of 100 the
    // target is 98. The key then does nothing instead of jumping back.
    if (target <= pos) return;
    log_line("[Player] Fast forward: " + std::to_string(pos) + "s -> " + std::to_string(target) + "s (+" +
             std::to_string(target - pos) + "s)");
    restart_at(target, ">> +" + std::to_string(target - pos) + "s (" + minutes_seconds(target) + ")");
}

void Session::large_step(std::uint32_t pos, bool ahead) {
    // Forward and rewind bring their own limits at the ends of the video; the chapter path below
    // goes straight to restart_at.
    if (chapters_.empty()) return ahead ? forward(pos, kLargeStep) : rewind(pos, kLargeStep);
    const auto target = ahead ? next_chapter_start(chapters_, pos) : previous_chapter_start(chapters_, pos);
    if (!target) return;  // in the last chapter
    // Relies on chapter_at finding a chapter for a target that is itself a chapter's start.
    const Chapter& chapter = chapters_[*chapter_at(chapters_, *target)];
    log_line("[Player] Chapter: " + std::to_string(pos) + "s -> " + std::to_string(*target) + "s (" + chapter.title +
             ")");
    restart_at(*target, chapter.title + " (" + minutes_seconds(*target) + ")");
}

void Session::pause(std::uint32_t pos) {
    // Playback is halted first, so that the frame does not change while it is being read back
    // below.
    engine_.pause();
    if (ctx_.revision == Revision::R143) {
        // Release 1.4.3 leaves the frozen video frame on screen as it is.
        log_line("[Player] Video paused at " + std::to_string(pos) + "s (frozen on screen)");
        return;
    }
    log_line("[Player] Video paused at " + std::to_string(pos) + "s (capturing live screen)");
    Framebuffer& fb = ctx_.text.target();
    if (fb.map) {
        auto [x, y] = fb.device_pan();
        // An offset of 0, 0 may be real or just not reported, so the system's pan file is asked as
        // well. The text 0,480 gives x 0 and y 480; a lone number sets x and leaves y at 0. If
        // nothing can be read, 0, 0 stands.
        if (x == 0 && y == 0) {
            if (auto text = sys_.read_text("/sys/class/graphics/fb0/pan")) {
                unsigned px = 0, py = 0;
                if (std::sscanf(text->c_str(), " %u , %u", &px, &py) >= 1) x = px, y = py;
            }
        }
        if (fb.capture_from_device(x, y)) {
            log_line("[Framebuffer] Captured live screen at fb pan (" + std::to_string(x) + ", " + std::to_string(y) +
                     ")");
        }
    }
    // Must be copied before show paints the controls. If the screen could not be captured, this is
    // whatever the buffer held last.
    capture_ = fb.pixels;
    show(ctx_, video_, true, "", pos);
}

void Session::resume() {
    // After a long pause (the handheld may have slept) old addresses are
    // renewed first, and the pipeline starts again where it stood.
    if (const auto why = engine_.renewal_due(); why && engine_.renew(*why)) {
        // Read while the clock still stands. This path replaces the pipeline instead of waking it,
        // so the clock is set going here before the restart.
        const std::uint32_t pos = position();
        play_.clock.resume(sys_.now());
        log_line("[Player] Video resumed");
        restart_at(pos, buffering_message(pos));
        return;
    }
    engine_.resume();
    capture_.reset();
    log_line("[Player] Video resumed");
}

void Session::change_volume(bool up, std::uint32_t pos) {
    // The level changes first, because the call also yields the message to show. It works the same
    // whether playing or paused.
    const std::string message = ctx_.volume.change_volume(up);
    restore_capture();
    show(ctx_, video_, play_.clock.paused(), message, pos);
}

SessionResult Session::end(SessionEnd end, std::uint32_t pos) {
    // The pipeline stops before the pan is reset, so that nothing is still drawing while the
    // screen is handed back.
    stop_child();
    shell_pan_reset(sys_, ctx_.revision);
    log_line(std::string("[Player] Video session ended with result: ") + session_end_name(end));
    capture_.reset();
    SessionResult result{end};
    result.played = true;
    result.position = pos;
    result.total_secs = play_.total;
    result.finished = finished_;
    // What the background sound needs to go on. It is read from play_ and not from the session's
    // arguments, because the engine works on play_ during the session.
    if (end == SessionEnd::Minimize) {
        result.current_seek = pos;
        result.port = play_.input.port;
        result.file = play_.input.file;
        result.has_separate_audio = play_.separate_audio;
        result.watch = play_.watch;
        result.speed_percent = play_.clock.speed();
    }
    return result;
}

std::optional<SessionResult> Session::back(std::uint32_t pos) {
    log_line("[Player] User pressed Back (B / Menu): stopping playback and returning to video grid at " +
             std::to_string(pos) + "s...");
    stop_child();
    shell_pan_reset(sys_, ctx_.revision);
    return end(SessionEnd::Exit, pos);
}

// Release 1.4.3's action for B. The pipeline stops here too; the Minimize result makes play_video
// keep the proxy, and the position and source in it tell where to go on.
std::optional<SessionResult> Session::minimize(std::uint32_t pos) {
    log_line("[Player] User pressed B: Returning to selection list (with background audio) at " + std::to_string(pos) +
             "s...");
    stop_child();
    shell_pan_reset(sys_, ctx_.revision);
    return end(SessionEnd::Minimize, pos);
}

std::optional<SessionResult> Session::exit_143(std::uint32_t pos) {
    log_line("[Player] User pressed Exit (Menu). Stopping playback and returning to selection list.");
    return end(SessionEnd::Exit, pos);
}

// Only reports the wish; choosing the next video is left to the caller.
std::optional<SessionResult> Session::next(std::uint32_t pos) {
    log_line("[Player] User pressed Next Video (R1/X).");
    return end(SessionEnd::NextVideo, pos);
}

std::optional<SessionResult> Session::previous(std::uint32_t pos) {
    log_line("[Player] User pressed Prev Video (L1/Y).");
    return end(SessionEnd::PrevVideo, pos);
}

// The screen mode, the volume, the captions and the first pipeline.
Session::Begun Session::begin(std::uint32_t start) {
    const VideoFilter vf = build_video_filter(sys_);
    log_line(kRule);
    log_line("[Player] Launching Direct FB Video (" + std::to_string(vf.screen_w) + "x" + std::to_string(vf.screen_h) +
             ") for '" + video_.title + "'");
    log_line(kRule);
    ctx_.volume.init_volume();
    // Has to be set before engine_.spawn below, which reads it through the spawn override.
    filter_ = vf.filter;
    if (ctx_.revision == Revision::R143) {
        // The numbers given to fbset are visible width and height, virtual width and height, and
        // the depth in bits. With the virtual size equal to the visible one there is no second
        // page to pan to.
        sys_.run_waited({"fbset", "-fb", "/dev/fb0", "-g", std::to_string(vf.screen_w), std::to_string(vf.screen_h),
                         std::to_string(vf.screen_w), std::to_string(vf.screen_h), "32"});
    } else {
        shell_pan_reset(sys_, ctx_.revision);
    }
    play_.total = parse_duration(video_.duration);
    play_.clock.set_speed(ctx_.speed_percent);
    if (answer_ && ctx_.captions != "off") {
        // The track is fetched while B and Menu still go back; captions
        // the video lacks are said before the first frame.
        const WaitLines lines{
            "[Player] User pressed Back while the captions were being fetched; cancelling the request", false};
        auto layer = ask_interruptibly(
            ctx_.input, Meanwhile::Drop,
            [&](CancelToken* cancel) {
                return CaptionLayer::open(*answer_, ctx_.captions, ctx_.text, caption_band(vf.screen_w, vf.screen_h),
                                          "/tmp/mirabel-captions-XXXXXX", sys_, cancel);
            },
            lines);
        // Two layers of answer: an empty optional means the user went back, while an error inside
        // it means that there are no captions, and the video then plays without them.
        if (!layer) return Begun::WentBack;
        if (*layer) captions_ = std::move(**layer);
        if (!*layer) show(ctx_, video_, false, layer->error().message, start);
    }
    // Taken before the spawn and given to the clock together with start, so the time spent
    // launching counts as played.
    const TimePoint started_at = sys_.now();
    reapply_volume();
    engine_.spawn(start);
    reapply_volume();
    if (!play_.child) return Begun::NotStarted;
    // Buttons pressed while the pipeline was starting are thrown away, and the guard time begins
    // only after that.
    ctx_.input.discard_all();
    input_start_ = sys_.now();
    play_.clock.start(start, started_at);
    return Begun::Playing;
}

// The pipeline and the proxy's relays: a result when the session ends;
// `restarted` when the pipeline was started again.
std::optional<SessionResult> Session::watch(std::uint32_t pos, bool& restarted) {
    const PlaybackStep step = engine_.step(pos);
    // Set for endings too, but there the returned result is looked at first.
    restarted = step.kind != PlaybackStep::Kind::Playing;
    switch (step.kind) {
        case PlaybackStep::Kind::Playing:
        case PlaybackStep::Kind::Restarted: return std::nullopt;
        case PlaybackStep::Kind::Finished: finished_ = true; return end(SessionEnd::Finished, pos);
        case PlaybackStep::Kind::GaveUp: return give_up(pos, step.reason);
    }
    return std::nullopt;
}

std::optional<SessionResult> Session::take_button(std::uint32_t pos) {
    const auto button = ctx_.input.poll();
    const Key* key = nullptr;
    for (const Key& k : kKeys) {
        if (button && k.button == *button) key = &k;
    }
    if (!key) {
        sys_.sleep(kLoopSleep);
        return std::nullopt;
    }
    // The press has already left the queue, so it is lost and not acted on later.
    if (key->guarded && sys_.now() - input_start_ < kActionGuard) return std::nullopt;
    // The release 1.4.3 action wins only when that release runs and the key has one; otherwise the
    // common action is taken.
    const Action action = ctx_.revision == Revision::R143 && key->action_143 ? key->action_143 : key->action;
    if (auto result = action(*this, pos)) return result;
    sys_.sleep(kLoopSleep);
    return std::nullopt;
}

SessionResult Session::run(std::uint32_t start) {
    const Begun begun = begin(start);
    if (begun == Begun::WentBack) {
        // This way out does not pass through end, so the pan that begin may have changed is reset
        // here.
        shell_pan_reset(sys_, ctx_.revision);
        return SessionResult{SessionEnd::Exit};
    }
    if (begun == Begun::NotStarted) {
        log_line("[Player] Failed to spawn ffmpeg/aplay pipeline.");
        SessionResult failed{SessionEnd::Failed};
        failed.failure.reason = "The player could not be started";
        return failed;
    }
    for (;;) {
        // Read once each pass, so that the engine's step and a key's action work from the same
        // second.
        const std::uint32_t pos = position();
        bool restarted = false;
        if (auto result = watch(pos, restarted)) return *result;
        // The position read above is out of date after a restart, so no key may act on it; the
        // next pass reads it afresh.
        if (restarted) continue;
        if (auto result = take_button(pos)) return *result;
    }
}

}  // namespace

const char* session_end_name(SessionEnd end) {
    // Without a default case, compilers can warn when a new end has no name here.
    switch (end) {
        case SessionEnd::Finished: return "Finished";
        case SessionEnd::Failed: return "Failed";
        case SessionEnd::NextVideo: return "NextVideo";
        case SessionEnd::PrevVideo: return "PrevVideo";
        case SessionEnd::Exit: return "Exit";
        case SessionEnd::Minimize: return "Minimize";
        case SessionEnd::GaveUp: return "GaveUp";
    }
    return "?";
}

SessionResult run_session(PlayerContext& ctx, const MediaInput& input, bool has_separate_audio, const VideoItem& video,
                          std::uint32_t start, const std::shared_ptr<const PlayerAnswer>& answer) {
    // The session is a temporary that lives until run returns, so the references it holds need to
    // last only for this call.
    return Session(ctx, input, has_separate_audio, video, answer).run(start);
}

namespace {

void show_playing(PlayerContext& ctx, const VideoItem& video, std::uint32_t start, const std::string& notice) {
    draw_player_osd(ctx.text, video.title, video.duration, video.author, false, "Playing...", start, ctx.revision);
    // The notice is painted between drawing and presenting, so that it appears in the same frame
    // as the controls.
    if (!notice.empty()) {
        Painter p(ctx.text);
        draw_toast(p, notice);
    }
    ctx.text.target().present();
}

}  // namespace

SessionResult play_local_video(PlayerContext& ctx, const VideoItem& video, const std::string& file, std::uint32_t start,
                               const std::string& notice) {
    log_line(kRule);
    log_line("[Player] Playing the downloaded file of '" + video.title + "' (" + video.id +
             ") seek=" + std::to_string(start) + "s");
    log_line(kRule);
    // Whatever streamed before stops; nothing here needs the network.
    ctx.proxy.release();
    show_playing(ctx, video, start, notice);
    // No player answer is passed, which is where a session takes its chapters and captions from.
    return run_session(ctx, MediaInput::of_file(file), false, video, start);
}

namespace {

// For failures found before any session ran, so no position or total is filled in.
SessionResult failed_with(PlayFailure why) {
    SessionResult result{SessionEnd::Failed};
    result.failure = std::move(why);
    return result;
}

// Why the chosen video does not play, until a button or kReasonTime.
void show_reason(PlayerContext& ctx, const VideoItem& video, const PlayFailure& why) {
    draw_player_failure(ctx.text, video.title, video.duration, video.author, why.reason, why.detail, ctx.revision);
    ctx.text.target().present();
    // Presses made while the streams were being resolved would otherwise close the message before
    // it could be read.
    ctx.input.discard_all();
    // Time is counted in sleeps: 4000 ms in steps of 40 ms makes at most 100 polls. The button
    // that ends the wait is used up here and does nothing else.
    for (auto waited = Machine::Clock::duration::zero(); waited < kReasonTime; waited += kLoopSleep) {
        if (ctx.input.poll()) break;
        ctx.machine.sleep(kLoopSleep);
    }
}

// The streams of `video`: taken from the prefetch, or resolved while the
// user may still go back. Nothing when the user went back.
std::optional<Resolution> streams_for(PlayerContext& ctx, const VideoItem& video, std::uint32_t start,
                                      Machine::Clock::duration& resolved_at) {
    // Noted before the request goes out, so that the streams count as slightly older than they
    // are, not younger. A prefetched stream brings its own, earlier time.
    resolved_at = ctx.machine.since_boot();
    if (auto ahead = ctx.prefetch ? ctx.prefetch->take(video.id) : std::nullopt) {
        log_line("[Player] Using the stream resolved ahead for '" + video.id + "'");
        resolved_at = ahead->resolved_at;
        return std::move(ahead->stream);
    }
    show(ctx, video, false, "Connecting to YouTube stream...", start);
    return resolve_interruptibly(ctx.resolve, ctx.input, video.id);
}

}  // namespace

SessionResult play_video(PlayerContext& ctx, const VideoItem& video, std::uint32_t start, const std::string& notice,
                         PlayOrigin origin) {
    log_line(kRule);
    log_line("[Player] Resolving YouTube stream for '" + video.title + "' (" + video.id +
             ") seek=" + std::to_string(start) + "s");
    log_line(kRule);
    std::uint16_t port = 0;
    bool separate_audio = false;
    std::shared_ptr<const PlayerAnswer> answer;
    // Finds a proxy registered earlier under the same id, such as one kept by a minimised session;
    // nothing is resolved again then.
    if (auto reused = ctx.proxy.reuse(video.id)) {
        log_line("[Player] Reusing active HTTP streaming proxy on 127.0.0.1:" + std::to_string(reused->port));
        port = reused->port;
        separate_audio = reused->has_separate_audio;
        answer = reused->answer;
    } else {
        // A resolution of this very video under way is waited for rather
        // than asked again.
        if (ctx.prefetch) ctx.prefetch->settle(video.id);
        ctx.proxy.release();
        Machine::Clock::duration resolved_at{};
        auto stream = streams_for(ctx, video, start, resolved_at);
        // An empty optional means the user went back, which is no failure; a resolution without a
        // stream is handled next.
        if (!stream) return SessionResult{SessionEnd::Exit};
        if (!*stream) {
            log_line("[Player] Failed to resolve playable stream for '" + video.id + "'.");
            // The service's refusal stays at hand: the card resting on the
            // grid again does not ask for it again.
            if (ctx.prefetch && stream->answer) ctx.prefetch->keep(video.id, {*stream, resolved_at});
            // Only a video the user chose holds the screen with its reason, for up to four
            // seconds. For other origins the failure goes straight back to the caller.
            if (origin == PlayOrigin::Chosen) show_reason(ctx, video, stream->failure);
            return failed_with(stream->failure);
        }
        show(ctx, video, false, "Starting streaming proxy...", start);
        auto handle = ctx.start_proxy(**stream);
        if (!handle) {
            log_line("[Player] Failed to start HTTP streaming proxy: " + handle.error().message);
            show(ctx, video, false, "Proxy startup failed", 0);
            ctx.machine.sleep(kFailureMessageTime);
            return failed_with(PlayFailure{"Proxy startup failed", ""});
        }
        // Read before the handle is moved into register_proxy below.
        port = (*handle)->port();
        separate_audio = (*stream)->has_separate_audio();
        answer = stream->answer;
        ctx.proxy.register_proxy(video.id, std::move(*handle), separate_audio, resolved_at, answer);
    }
    show_playing(ctx, video, start, notice);
    const SessionResult result = run_session(ctx, port, separate_audio, video, start, answer);
    // A minimised session's sound goes on through this proxy, and a later call can find it with
    // reuse. After any other end it is released.
    if (result.end != SessionEnd::Minimize) ctx.proxy.release();
    return result;
}

}  // namespace mirabel
