#include "player/engine/session.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "base/text.hpp"
#include "framebuffer/framebuffer.hpp"
#include "player/engine/pipeline.hpp"
#include "player/engine/play_clock.hpp"
#include "player/engine/playback.hpp"
#include "player/screen/osd.hpp"
#include "player/screen/player_controls.hpp"
#include "player/screen/player_texts.hpp"
#include "player/screen/sim_picture.hpp"
#include "storage/records.hpp"

namespace mirabel {

namespace {

// The features' marks as the info display's spans on its bar.
std::vector<std::pair<std::uint32_t, std::uint32_t>> bar_spans(const std::vector<BarMark>& marks) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    spans.reserve(marks.size());
    for (const BarMark& m : marks) spans.emplace_back(m.start, m.end);
    return spans;
}

}  // namespace

namespace {

using std::chrono::milliseconds;
using TimePoint = Machine::Clock::time_point;

constexpr auto kActionGuard = milliseconds(250);
constexpr auto kLoopSleep = milliseconds(40);
constexpr auto kBufferingPause = milliseconds(200);
// A seek's pipeline starts once no further seek came for this long: the
// presses before it add up to one restart.
constexpr auto kSeekSettle = milliseconds(250);
constexpr std::uint32_t kSmallStep = 15;
constexpr std::uint32_t kLargeStep = 60;
// Stop's value for release 1.4.3's Exit (Menu), said in its own words.
constexpr std::int64_t kExit143 = 1;

// One session's loop state and its actions.
class Session : private PlaybackOutput {
public:
    Session(PlayerContext& ctx, MediaInput input, const VideoItem& video,
            const std::shared_ptr<const PlayerAnswer>& answer)
        : ctx_(ctx),
          sys_(ctx.machine),
          video_(video),
          play_{std::move(input)},
          answer_(answer),
          controls_(ctx, video, answer, video_length(video, answer.get())),
          height_(controls_.playing_height()),
          engine_(play_, ctx.machine, ctx.proxy, controls_.resolver(), video.id, "[Player]", *this) {
        play_.total = video_length(video, answer.get());
        if (play_.input.live) controls_.live_at(0, 0);  // from the edge
        engine_.cut_short_by(&ctx.input);
    }

    SessionResult run(std::uint32_t start);

private:
    // The command a key asks, and whether it waits out the guard time
    // after the start. Where the releases differ, each has its command.
    struct Key {
        Button button;
        bool guarded;
        PlayerCommand command;
        std::optional<PlayerCommand> command_143;  // release 1.4.3's, when it differs
    };
    static const Key kKeys[];

    // The steps of the loop.
    enum class Begun : std::uint8_t { Playing, NotStarted, WentBack };
    Begun begin(std::uint32_t start);
    std::optional<SessionResult> watch(std::uint32_t pos, bool& restarted);
    std::optional<SessionResult> take_command(std::uint32_t pos);
    // A command of a key or of the mailbox: anything but another seek finds
    // the pipeline of a waiting seek running.
    std::optional<SessionResult> run_command(const PlayerCommand& command, std::uint32_t pos);
    // The one place commands apply.
    std::optional<SessionResult> apply(const PlayerCommand& command, std::uint32_t pos);
    // Speed, quality and captions for this video: what to tell.
    std::string choose(const PlayerCommand& command);

    // The keys' actions.
    std::optional<SessionResult> back(std::uint32_t pos);
    std::optional<SessionResult> minimize(std::uint32_t pos);
    std::optional<SessionResult> exit_143(std::uint32_t pos);
    std::optional<SessionResult> next(std::uint32_t pos);
    std::optional<SessionResult> previous(std::uint32_t pos);

    // Where the video stands: a seek waiting for its pipeline stands at
    // its target.
    std::uint32_t position() const { return pending_ ? pending_->target : engine_.position(); }

    // The picture and the sound on the screen, the pipeline of the engine.
    Result<Child> spawn(Machine& machine, const MediaInput& input, bool separate_audio, std::uint32_t at,
                        std::uint32_t speed_percent) override {
        controls_.set_info(info_text());
        const auto layer = controls_.starting(at, speed_percent, machine.file_exists("/dev/fb0"));
        return spawn_pipeline(machine, input, separate_audio, filter_, at, speed_percent, layer,
                              picture_ ? picture_->path() : "/dev/null");
    }
    void buffering(std::uint32_t at) override {
        // The stopped pipeline's group ended with its shell.
        set_speaker_mute(sys_, true);
        show(false, buffering_message(at), at);
        sys_.sleep(kBufferingPause);
    }
    void restarted() override {
        capture_.reset();
        reapply_volume();
    }

    void reapply_volume() { ctx_.volume.set_volume(ctx_.volume.volume_level(), false); }
    // The pipeline's group asked to end, then killed: nothing else of the
    // program is touched.
    void stop_child() { engine_.stop(); }

    void restore_capture() {
        if (play_.clock.paused() && capture_) ctx_.text.target().pixels = *capture_;
    }

    void restart_at(std::uint32_t target, const std::string& message);
    // The simulator's screen is its window, at the profile's size.
    VideoFilter start_sim_picture();
    // The picture shown (the panel's, or the simulator's last frame) into
    // the back buffer.
    void capture_picture() {
        if (!capture_shown_picture(ctx_) && picture_) (void)picture_->copy_last(ctx_.text.target().pixels);
    }
    // A seek: the pipeline stops at once and starts again at `target` once
    // the presses have settled (kSeekSettle).
    void seek_restart(std::uint32_t target, const std::string& message);
    // The waiting seek's pipeline, now.
    void start_pending();
    // A seek by the user: the position bar shows there.
    void seek_to(std::uint32_t target, const std::string& message) {
        controls_.moved(target, play_.clock.speed());
        seek_restart(target, message);
    }
    void open_menu(std::uint32_t pos) {
        share_service_chapters();
        auto rows = ctx_.features ? ctx_.features->menu_rows(now_playing(pos)) : std::vector<FeatureRow>{};
        if (controls_.open_menu(pos, play_.clock.speed(), std::move(rows))) return restart_at(pos, "");
        restore_capture();
        show(play_.clock.paused(), "The menu cannot be shown", pos);
    }
    std::optional<SessionResult> menu_key(Button button, std::uint32_t pos);
    void rewind(std::uint32_t pos, std::uint32_t step);
    // A live stream: `seconds` towards the edge (back when negative),
    // within the window the proxy's playlist holds.
    void live_seek(std::uint32_t pos, std::int64_t seconds);
    void forward(std::uint32_t pos, std::uint32_t step);
    // L2 and R2: to a chapter's start when the video has chapters, else
    // the large step.
    void large_step(std::uint32_t pos, bool ahead);
    void pause(std::uint32_t pos);
    void resume();
    void change_volume(bool up, std::uint32_t pos);
    // A short line for the viewer: on the picture's layer while the video
    // plays with one (for `shown_ms` of the video), else on the player's
    // screen.
    void say(const std::string& line, std::uint32_t pos, std::uint64_t shown_ms = kDisplayMs) {
        if (controls_.showing() && !play_.clock.paused())
            return controls_.show_line(line, pos, play_.clock.speed(), shown_ms);
        restore_capture();
        show(play_.clock.paused(), line, pos);
    }
    // What the info display says of the video now.
    InfoText info_text() const {
        return InfoText{video_.title,
                        video_.author.empty() ? std::string("YouTube Video") : video_.author,
                        quality_label(height_, play_.input.live),
                        play_.clock.speed(),
                        player_hints(!controls_.chapters().empty(), ctx_.settings->get().language),
                        ctx_.features ? ctx_.features->status(now_playing(position())) : std::string(),
                        bar_spans(marks_)};
    }
    // The info display over the playing picture (a key that is not a
    // command, the start, a resume): true when there is a layer for it.
    bool show_info(std::uint32_t pos) {
        if (!controls_.showing() || play_.clock.paused()) return false;
        controls_.set_info(info_text());
        controls_.show_info(pos, play_.clock.speed());
        return true;
    }
    void show_controls(std::uint32_t pos) {
        if (show_info(pos)) return;
        restore_capture();
        show(play_.clock.paused(), "", pos);
    }
    void toggle_pause(std::uint32_t pos) {
        if (play_.clock.paused()) {
            resume();
        } else {
            pause(pos);
        }
    }
    std::string buffering_message(std::uint32_t pos) const;
    // What plays, published for other threads; nothing once it ended.
    NowPlaying now_playing(std::uint32_t pos) const;
    // The player's screen over what plays at `pos`, drawn and shown.
    void show(bool paused, const std::string& message, std::uint32_t pos) const {
        OsdVideo screen = osd_video(now_playing(pos));
        screen.marks = marks_;
        show_player(ctx_, screen, paused, message, pos);
    }
    void publish(std::uint32_t pos) const;
    // The features' turn: the command one asks, applied.
    std::optional<SessionResult> features_turn(std::uint32_t pos);
    // The Details screen over the paused picture, and what its end asks.
    std::optional<SessionResult> details(std::uint32_t pos);
    // The features told of the service's chapters, once they came.
    void share_service_chapters();
    void unpublish() const {
        if (ctx_.now_playing) ctx_.now_playing->set(NowPlaying{});
    }
    SessionResult end(SessionEnd end, std::uint32_t pos);
    SessionResult give_up(std::uint32_t pos, const std::string& why) {
        SessionResult result = end(SessionEnd::GaveUp, pos);
        result.failure.reason = why;
        return result;
    }

    PlayerContext& ctx_;
    Machine& sys_;
    const VideoItem& video_;
    std::string filter_;
    std::unique_ptr<SimPicture> picture_;  // the simulator's picture, in the program's window
    std::vector<BarMark> marks_;           // the features' spans on the position bar
    PlaybackState play_;
    std::shared_ptr<const PlayerAnswer> answer_;  // null for a downloaded file
    PlayerControls controls_;                     // before the engine, which resolves through it
    std::uint32_t height_;                        // the picture's height that plays, 0 when not known
    Playback engine_;
    std::optional<std::vector<std::uint32_t>> capture_;
    bool finished_ = false;
    TimePoint input_start_{};
    // A seek whose pipeline has not started yet, and when it starts.
    struct PendingSeek {
        std::uint32_t target = 0;
        TimePoint due{};
    };
    std::optional<PendingSeek> pending_;
};

namespace keys {
using Kind = PlayerCommand::Kind;
PlayerCommand make(Kind kind, std::int64_t value = 0) { return PlayerCommand{kind, value, {}}; }
}  // namespace keys

const Session::Key Session::kKeys[] = {
    {Button::Up, false, keys::make(keys::Kind::ShowControls), std::nullopt},
    {Button::Down, false, keys::make(keys::Kind::ShowControls), std::nullopt},
    {Button::VolumeUp, false, keys::make(keys::Kind::Volume, 1), std::nullopt},
    {Button::VolumeDown, false, keys::make(keys::Kind::Volume, -1), std::nullopt},
    {Button::Left, true, keys::make(keys::Kind::SeekBy, -std::int64_t{kSmallStep}), std::nullopt},
    {Button::L2, true, keys::make(keys::Kind::LargeStep, -1), std::nullopt},
    {Button::Right, true, keys::make(keys::Kind::SeekBy, kSmallStep), std::nullopt},
    {Button::R2, true, keys::make(keys::Kind::LargeStep, 1), std::nullopt},
    {Button::A, true, keys::make(keys::Kind::TogglePause), std::nullopt},
    {Button::Start, true, keys::make(keys::Kind::OpenMenu), std::nullopt},
    {Button::B, true, keys::make(keys::Kind::Stop), keys::make(keys::Kind::Minimize)},
    {Button::Menu, true, keys::make(keys::Kind::Stop), keys::make(keys::Kind::Stop, kExit143)},
    {Button::X, true, keys::make(keys::Kind::Next), std::nullopt},
    {Button::R1, true, keys::make(keys::Kind::Next), std::nullopt},
    {Button::Y, true, keys::make(keys::Kind::Previous), std::nullopt},
    {Button::L1, true, keys::make(keys::Kind::Previous), std::nullopt},
};

NowPlaying Session::now_playing(std::uint32_t pos) const {
    NowPlaying now{true,
                   video_,
                   pos,
                   play_.total,
                   play_.clock.paused(),
                   play_.input.live,
                   false,
                   play_.clock.speed(),
                   height_,
                   controls_.captions(),
                   {}};
    if (const auto chapter = chapter_at(controls_.chapters(), pos)) now.chapter = controls_.chapters()[*chapter].title;
    return now;
}

void Session::publish(std::uint32_t pos) const {
    if (ctx_.now_playing) ctx_.now_playing->set(now_playing(pos));
}

std::string Session::buffering_message(std::uint32_t pos) const {
    const std::uint32_t total = play_.total;
    return total > 0 ? "Buffering (" + minutes_seconds(pos) + " / " + minutes_seconds(total) + ")..."
                     : "Buffering at " + minutes_seconds(pos) + "...";
}

void Session::restart_at(std::uint32_t target, const std::string& message) {
    stop_child();
    show(false, message, target);
    play_.resumes = 0;
    engine_.restart(target);
}

void Session::seek_restart(std::uint32_t target, const std::string& message) {
    stop_child();
    show(false, message, target);
    pending_ = PendingSeek{target, sys_.now() + kSeekSettle};
}

void Session::start_pending() {
    const std::uint32_t target = pending_->target;
    pending_.reset();
    play_.resumes = 0;
    engine_.restart(target);
}

void Session::live_seek(std::uint32_t pos, std::int64_t seconds) {
    const std::uint32_t window = ctx_.proxy.live_window(video_.id);
    const std::int64_t asked = std::int64_t{play_.input.live_behind} - seconds;
    const auto behind = static_cast<std::uint32_t>(std::clamp<std::int64_t>(asked, 0, std::int64_t{window}));
    if (behind == play_.input.live_behind) {
        // Nothing to move to: said, not ignored.
        const std::string why = seconds > 0   ? "Live: already at the edge"
                                : window == 0 ? "Live: the stream's window is not known yet"
                                              : "Live: already at the start of the window";
        log_line("[Player] " + why);
        return say(why, pos);
    }
    log_line(
        "[Player] Live: " + (behind == 0 ? std::string("to the edge") : minutes_seconds(behind) + " behind the edge") +
        " (window " + minutes_seconds(window) + ")");
    play_.input.live_behind = behind;
    controls_.live_at(behind, window);
    controls_.moved(pos, play_.clock.speed());
    // Back past the window's start: it stops there, and says so.
    const bool stopped = asked > std::int64_t{window};
    if (stopped) log_line(std::string("[Player] ") + player_text(PlayerText::LiveWindowStart));
    seek_restart(pos, behind == 0 ? ">> LIVE"
                      : stopped ? std::string(player_text(PlayerText::LiveWindowStart, ctx_.settings->get().language)) +
                                      " (-" + minutes_seconds(behind) + ")"
                                : "<< -" + minutes_seconds(behind));
}

void Session::rewind(std::uint32_t pos, std::uint32_t step) {
    // A live stream goes back within its window.
    if (play_.input.live) return live_seek(pos, -std::int64_t{step});
    const std::uint32_t target = pos < step ? 0 : pos - step;
    log_line("[Player] Rewind: " + std::to_string(pos) + "s -> " + std::to_string(target) + "s (-" +
             std::to_string(pos - target) + "s)");
    seek_to(target, "<< -" + std::to_string(pos - target) + "s (" + minutes_seconds(target) + ")");
}

void Session::forward(std::uint32_t pos, std::uint32_t step) {
    if (play_.input.live) return live_seek(pos, step);  // never past the edge
    std::uint32_t target = pos + step;
    if (play_.total > 2) target = std::min(target, play_.total - 2);
    if (target <= pos) return;
    log_line("[Player] Fast forward: " + std::to_string(pos) + "s -> " + std::to_string(target) + "s (+" +
             std::to_string(target - pos) + "s)");
    seek_to(target, ">> +" + std::to_string(target - pos) + "s (" + minutes_seconds(target) + ")");
}

void Session::large_step(std::uint32_t pos, bool ahead) {
    return ahead ? forward(pos, kLargeStep) : rewind(pos, kLargeStep);
}

// A choice in the menu applies at once, where the video stands.
std::optional<SessionResult> Session::menu_key(Button button, std::uint32_t pos) {
    const MenuAction action = controls_.menu_key(button, now_playing(pos));
    using Kind = PlayerCommand::Kind;
    switch (action.kind) {
        case MenuAction::Kind::None: return std::nullopt;
        case MenuAction::Kind::Close: restart_at(pos, ""); return std::nullopt;
        case MenuAction::Kind::Quality: return apply(keys::make(Kind::Quality, action.value), pos);
        case MenuAction::Kind::Speed: return apply(keys::make(Kind::Speed, action.value), pos);
        case MenuAction::Kind::Captions: return apply(keys::make(Kind::Captions, action.value), pos);
        case MenuAction::Kind::Feature:
            // A line (or nothing) the pipeline's restart without the menu says.
            if (!action.command || action.command->kind == Kind::Say) {
                restart_at(pos, action.command ? action.command->text : "");
                break;
            }
            return apply(*action.command, pos);
    }
    return std::nullopt;
}

std::string Session::choose(const PlayerCommand& command) {
    switch (command.kind) {
        case PlayerCommand::Kind::Quality: {
            const auto height = static_cast<std::uint32_t>(command.value);
            const auto stream = controls_.set_quality(height);
            if (!stream) return "This quality cannot be played";
            height_ = controls_.playing_height();  // Auto (0): the one it chose
            return "Quality: " + quality_row_label(height_, height == 0);
        }
        case PlayerCommand::Kind::Speed: {
            const auto speed = static_cast<std::uint32_t>(command.value);
            play_.clock.set_speed(speed);
            const std::string message = "Speed: " + speed_label(speed);
            log_line("[Player] " + message + " for this video");
            return message;
        }
        default: return controls_.set_track(static_cast<int>(command.value));
    }
}

std::optional<SessionResult> Session::apply(const PlayerCommand& command, std::uint32_t pos) {
    using Kind = PlayerCommand::Kind;
    const std::int64_t value = command.value;
    const auto seconds = static_cast<std::uint32_t>(value < 0 ? -value : value);
    switch (command.kind) {
        case Kind::SeekBy: value < 0 ? rewind(pos, seconds) : forward(pos, seconds); break;
        case Kind::SeekTo: {
            const auto target = static_cast<std::uint32_t>(std::max<std::int64_t>(value, 0));
            if (!command.text.empty()) {
                seek_to(target, command.text + " (" + minutes_seconds(target) + ")");
            } else {
                target < pos ? rewind(pos, pos - target) : forward(pos, target - pos);
            }
            break;
        }
        case Kind::LargeStep: large_step(pos, value > 0); break;
        case Kind::Pause:
            if (!play_.clock.paused()) pause(pos);
            break;
        case Kind::Resume:
            if (play_.clock.paused()) resume();
            break;
        case Kind::TogglePause: toggle_pause(pos); break;
        case Kind::Stop: return value == kExit143 ? exit_143(pos) : back(pos);
        case Kind::Minimize: return minimize(pos);
        case Kind::Next: return next(pos);
        case Kind::Previous: return previous(pos);
        case Kind::Speed:
        case Kind::Quality:
        case Kind::Captions: restart_at(pos, choose(command)); break;
        case Kind::Volume: change_volume(value > 0, pos); break;
        case Kind::ShowControls: show_controls(pos); break;
        case Kind::OpenMenu: open_menu(pos); break;
        case Kind::Details: return details(pos);
        case Kind::Say: say(command.text, pos, value > 0 ? static_cast<std::uint64_t>(value) : kDisplayMs); break;
    }
    return std::nullopt;
}

void Session::pause(std::uint32_t pos) {
    engine_.pause();
    if (ctx_.revision == Revision::R143) {
        // Release 1.4.3 leaves the frozen video frame on screen as it is.
        log_line("[Player] Video paused at " + std::to_string(pos) + "s (frozen on screen)");
        return;
    }
    log_line("[Player] Video paused at " + std::to_string(pos) + "s (capturing live screen)");
    capture_picture();
    capture_ = ctx_.text.target().pixels;
    show(true, "", pos);
}

void Session::resume() {
    // After a long pause (the handheld may have slept) old addresses are
    // renewed first, and the pipeline starts again where it stood.
    const auto why = engine_.renewal_due();
    if (why && engine_.renew(*why)) {
        const std::uint32_t pos = position();
        play_.clock.resume(sys_.now());
        log_line("[Player] Video resumed");
        restart_at(pos, buffering_message(pos));
        return;
    }
    // B or Menu ended the renewal: the session goes back at its next look.
    if (engine_.cancelled()) return;
    engine_.resume();
    capture_.reset();
    log_line("[Player] Video resumed");
    (void)show_info(position());
}

void Session::change_volume(bool up, std::uint32_t pos) {
    const std::string line = ctx_.volume.change_volume(up);
    if (!controls_.showing() || play_.clock.paused()) return say(line, pos);
    const auto level = static_cast<std::uint32_t>(std::clamp(ctx_.volume.volume_level(), 0, 100));
    controls_.show_level(line, level * 10, pos, play_.clock.speed());
}

SessionResult Session::end(SessionEnd end, std::uint32_t pos) {
    stop_child();
    // The last frame stays in the back buffer for what shows over it (Up
    // next): release 1.4.3's mode reset below may clear the device.
    if (end == SessionEnd::Finished) capture_picture();
    shell_pan_reset(sys_, ctx_.revision);
    log_line(std::string("[Player] Video session ended with result: ") + session_end_name(end));
    if (ctx_.features) ctx_.features->end(now_playing(pos));
    unpublish();
    capture_.reset();
    SessionResult result{end};
    result.played = true;
    result.position = pos;
    result.total_secs = play_.total;
    result.finished = finished_;
    result.live = play_.input.live;
    if (end == SessionEnd::Minimize) {
        result = minimized_at(play_.input, pos, play_.total, play_.clock.speed());
        result.watch = play_.watch;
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

std::optional<SessionResult> Session::next(std::uint32_t pos) {
    log_line("[Player] User pressed Next Video (R1/X).");
    return end(SessionEnd::NextVideo, pos);
}

std::optional<SessionResult> Session::previous(std::uint32_t pos) {
    log_line("[Player] User pressed Prev Video (L1/Y).");
    return end(SessionEnd::PrevVideo, pos);
}

VideoFilter Session::start_sim_picture() {
    Framebuffer& fb = ctx_.text.target();
    const VideoFilter vf = video_filter_for(std::to_string(fb.width) + "x" + std::to_string(fb.height));
    auto picture = SimPicture::start("/tmp/mirabel-picture-XXXXXX", static_cast<unsigned>(vf.screen_w),
                                     static_cast<unsigned>(vf.screen_h),
                                     [window = fb.window()](const std::uint32_t* pixels, unsigned w, unsigned h) {
                                         if (window) window->show(pixels, w, h);
                                     });
    if (picture) {
        picture_ = std::move(*picture);
    } else {
        log_line("[Player] No picture in the simulator: " + picture.error().message);
    }
    return vf;
}

// The screen mode, the volume, the captions and the first pipeline.
Session::Begun Session::begin(std::uint32_t start) {
    const VideoFilter vf = sys_.file_exists("/dev/fb0") ? build_video_filter(sys_) : start_sim_picture();
    log_line(kPlayerRule);
    log_line("[Player] Launching Direct FB Video (" + std::to_string(vf.screen_w) + "x" + std::to_string(vf.screen_h) +
             ") for '" + video_.title + "'");
    log_line(kPlayerRule);
    ctx_.volume.init_volume();
    filter_ = vf.filter;
    if (ctx_.revision == Revision::R143) {
        sys_.run_waited({"fbset", "-fb", "/dev/fb0", "-g", std::to_string(vf.screen_w), std::to_string(vf.screen_h),
                         std::to_string(vf.screen_w), std::to_string(vf.screen_h), "32"});
    } else {
        shell_pan_reset(sys_, ctx_.revision);
    }
    const PlayerSettings settings = ctx_.settings->get();
    play_.clock.set_speed(settings.speed_percent);
    // The captions' track is fetched while B and Menu still go back; those
    // the video lacks are said before the first frame.
    controls_.set_screen(vf.screen_w, vf.screen_h);
    if (ctx_.features) ctx_.features->start(video_, answer_.get());
    const auto said = controls_.open_captions(settings.captions);
    if (!said) return Begun::WentBack;
    // An answer that plays from one combined format says so on the first
    // screen (the menu's Quality row says it too).
    const std::string quality = controls_.quality_note();
    const std::string first_words = said->empty() ? quality : quality.empty() ? *said : *said + " - " + quality;
    if (!first_words.empty()) show(false, first_words, start);
    const TimePoint started_at = sys_.now();
    reapply_volume();
    engine_.spawn(start);
    reapply_volume();
    if (!play_.child) return Begun::NotStarted;
    ctx_.input.discard_all();
    if (ctx_.commands) ctx_.commands->discard_all();
    input_start_ = sys_.now();
    play_.clock.start(start, started_at);
    (void)show_info(start);
    return Begun::Playing;
}

// The pipeline and the proxy's relays: a result when the session ends;
// `restarted` when the pipeline was started again.
std::optional<SessionResult> Session::watch(std::uint32_t pos, bool& restarted) {
    const PlaybackStep step = engine_.step(pos);
    restarted = step.kind != PlaybackStep::Kind::Playing;
    switch (step.kind) {
        case PlaybackStep::Kind::Playing:
        case PlaybackStep::Kind::Restarted: return std::nullopt;
        case PlaybackStep::Kind::Finished: finished_ = true; return end(SessionEnd::Finished, pos);
        case PlaybackStep::Kind::GaveUp: return give_up(pos, step.reason);
        case PlaybackStep::Kind::Cancelled: return back(pos);
    }
    return std::nullopt;
}

std::optional<SessionResult> Session::details(std::uint32_t pos) {
    if (!ctx_.details) {
        say("No details here", pos);
        return std::nullopt;
    }
    if (!play_.clock.paused()) pause(pos);
    // The picture as the screen shows it (release 1.4.3's pause leaves it
    // on the device alone), under the screen and back after it.
    if (!capture_) {
        (void)capture_shown_picture(ctx_);
        capture_ = ctx_.text.target().pixels;
    }
    log_line("[Player] Details of " + video_.id + " over the paused picture at " + std::to_string(pos) + "s");
    const DetailsEnd end = ctx_.details(video_, *capture_);
    switch (end.kind) {
        case DetailsEnd::Kind::Back:
            log_line("[Player] Back from the details to the paused video");
            restore_capture();
            show(true, "", pos);
            return std::nullopt;
        case DetailsEnd::Kind::PlayFrom:
            resume();
            return apply(PlayerCommand{PlayerCommand::Kind::SeekTo, end.seconds}, pos);
        case DetailsEnd::Kind::Leave: return back(pos);
    }
    return std::nullopt;
}

void Session::share_service_chapters() {
    if (ctx_.features && controls_.take_service_chapters())
        ctx_.features->chapters(std::as_const(controls_).chapters());
}

std::optional<SessionResult> Session::features_turn(std::uint32_t pos) {
    if (!ctx_.features) return std::nullopt;
    const auto asked = ctx_.features->tick(now_playing(pos));
    if (auto marks = ctx_.features->bar_marks(); marks != marks_) {
        marks_ = std::move(marks);
        controls_.set_info(info_text());
    }
    return asked ? run_command(*asked, pos) : std::nullopt;
}

std::optional<SessionResult> Session::run_command(const PlayerCommand& command, std::uint32_t pos) {
    using Kind = PlayerCommand::Kind;
    const bool seeks = command.kind == Kind::SeekBy || command.kind == Kind::SeekTo || command.kind == Kind::LargeStep;
    if (pending_ && !seeks) start_pending();
    return apply(command, pos);
}

std::optional<SessionResult> Session::take_command(std::uint32_t pos) {
    if (ctx_.commands) {
        if (const auto posted = ctx_.commands->take()) return run_command(*posted, pos);
    }
    const auto button = ctx_.input.poll();
    if (button && controls_.menu_open() &&
        (*button == Button::Up || *button == Button::Down || *button == Button::A || *button == Button::B ||
         *button == Button::Start)) {
        if (pending_) start_pending();
        return menu_key(*button, pos);
    }
    const Key* key = nullptr;
    for (const Key& k : kKeys) {
        if (button && k.button == *button) key = &k;
    }
    // A key the table does not know (Select) is the features' alone.
    if (!key && (!button || !ctx_.features)) {
        sys_.sleep(kLoopSleep);
        return std::nullopt;
    }
    if ((!key || key->guarded) && sys_.now() - input_start_ < kActionGuard) return std::nullopt;
    const bool older = key && ctx_.revision == Revision::R143 && key->command_143;
    // A feature may take the key in place of the table, knowing the
    // chapters the service may have sent meanwhile.
    share_service_chapters();
    const KeyAnswer taken = ctx_.features ? ctx_.features->key(*button, now_playing(pos)) : KeyAnswer{};
    const PlayerCommand* command = !key ? nullptr : older ? &*key->command_143 : &key->command;
    if (taken.taken) command = taken.command ? &*taken.command : nullptr;
    if (command) {
        if (auto result = run_command(*command, pos)) return result;
    }
    sys_.sleep(kLoopSleep);
    return std::nullopt;
}

SessionResult Session::run(std::uint32_t start) {
    const Begun begun = begin(start);
    if (begun == Begun::WentBack) {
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
        if (pending_ && sys_.now() >= pending_->due) start_pending();
        const std::uint32_t pos = position();
        publish(pos);
        if (engine_.cancelled()) return *back(pos);
        if (auto result = features_turn(pos)) return *result;
        bool restarted = false;
        if (auto result = watch(pos, restarted)) return *result;
        if (restarted) continue;
        // Captions that came after the start: the pipeline starts again
        // where the video stands, with the layer that shows them (not while
        // paused or before a seek starts: taken after).
        if (!pending_ && !play_.clock.paused() && controls_.take_late_captions()) {
            restart_at(pos, "");
            continue;
        }
        if (auto result = take_command(pos)) return *result;
    }
}

}  // namespace

bool capture_shown_picture(PlayerContext& ctx) {
    Framebuffer& fb = ctx.text.target();
    if (!fb.map) return false;
    auto [x, y] = fb.device_pan();
    if (x == 0 && y == 0) {
        if (auto text = ctx.machine.read_text("/sys/class/graphics/fb0/pan")) {
            unsigned px = 0, py = 0;
            if (std::sscanf(text->c_str(), " %u , %u", &px, &py) >= 1) x = px, y = py;
        }
    }
    if (!fb.capture_from_device(x, y)) return false;
    log_line("[Framebuffer] Captured live screen at fb pan (" + std::to_string(x) + ", " + std::to_string(y) + ")");
    return true;
}

void show_player(PlayerContext& ctx, const OsdVideo& video, bool paused, const std::string& message,
                 std::uint32_t pos) {
    draw_player_osd(ctx.text, video, paused, message, pos, ctx.revision);
    ctx.text.target().present();
}

SessionResult minimized_at(const MediaInput& input, std::uint32_t position, std::uint32_t total,
                           std::uint32_t speed_percent) {
    SessionResult result{SessionEnd::Minimize};
    result.played = true;
    result.position = position;
    result.total_secs = total;
    result.port = input.port;
    result.file = input.file;
    result.live = input.live;
    result.speed_percent = speed_percent;
    return result;
}

const char* session_end_name(SessionEnd end) {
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

SessionResult run_session(PlayerContext& ctx, const MediaInput& input, const VideoItem& video, std::uint32_t start,
                          const std::shared_ptr<const PlayerAnswer>& answer) {
    return Session(ctx, input, video, answer).run(start);
}

}  // namespace mirabel
