/*
 * Takes one video from its id, or from a downloaded file, to a finished session. A streamed video
 * needs a resolved stream, taken from the prefetch or asked for, and then a local proxy that
 * serves it on a loopback port; run_session() plays from that port. The proxy is registered in
 * ctx.proxy under the video's id, so a later start of the same video can skip both steps.
 * Background audio takes the same path but returns a result describing where to play, without
 * running a session.
 */
#include <chrono>

#include "base/log.hpp"
#include "graphics/toast.hpp"
#include "input/interruptible.hpp"
#include "player/answer/resolve_wait.hpp"
#include "player/engine/session.hpp"
#include "player/screen/osd.hpp"
#include "player/screen/player_controls.hpp"

namespace mirabel {

namespace {

using std::chrono::milliseconds;

constexpr auto kFailureMessageTime = milliseconds(2000);
// Why a chosen video does not play stays up this long, or until a button.
constexpr auto kReasonTime = milliseconds(4000);
// Bounds how late a button is noticed: kReasonTime is at most 100 of these waits.
constexpr auto kReasonPoll = milliseconds(40);

}  // namespace

namespace {

// The notice is painted before the single present(), so the player screen and its toast appear
// together.
void show_playing(PlayerContext& ctx, const OsdVideo& video, std::uint32_t start, const std::string& notice) {
    draw_player_osd(ctx.text, video, false, "Playing...", start, ctx.revision);
    if (!notice.empty()) {
        Painter p(ctx.text);
        draw_toast(p, notice);
    }
    ctx.text.target().present();
}

}  // namespace

// Needs neither a resolved stream nor a proxy: the input names the file, its port stays 0, and the
// session gets no answer.
SessionResult play_local_video(PlayerContext& ctx, const VideoItem& video, const std::string& file, std::uint32_t start,
                               const std::string& notice) {
    log_line(kPlayerRule);
    log_line("[Player] Playing the downloaded file of '" + video.title + "' (" + video.id +
             ") seek=" + std::to_string(start) + "s");
    log_line(kPlayerRule);
    // Whatever streamed before stops; nothing here needs the network.
    ctx.proxy.release();
    show_playing(ctx, osd_video(video, nullptr), start, notice);
    return run_session(ctx, MediaInput::of_file(file), video, start);
}

namespace {

// The screen's words once the answer is at hand: the height the quality
// setting picks of it.
OsdVideo screen_of(const PlayerContext& ctx, const VideoItem& video,
                   const std::shared_ptr<const PlayerAnswer>& answer) {
    // Without an answer there is no height to pick, and 0 is passed instead.
    return osd_video(video, answer.get(), answer ? height_for_quality(*answer, ctx.settings->get().quality) : 0);
}

// Whether an answer's stream plays live (through its playlists).
bool plays_live(const std::shared_ptr<const PlayerAnswer>& answer) {
    // Both conditions are needed: a live video without a playlist address is not treated as live
    // input, nor is a missing answer.
    return answer && answer->details.is_live && !answer->hls_url.empty();
}

// The reason travels in the result because PlayRun puts it into its log line and its "Skipped:"
// notice.
SessionResult failed_with(PlayFailure why) {
    SessionResult result{SessionEnd::Failed};
    result.failure = std::move(why);
    return result;
}

// Why the chosen video does not play, until a button or kReasonTime.
void show_reason(PlayerContext& ctx, const VideoItem& video, const PlayFailure& why) {
    draw_player_failure(ctx.text, osd_video(video, nullptr), why.reason, why.detail, ctx.revision);
    ctx.text.target().present();
    // Presses made while the stream was being resolved are dropped first, or one of them would
    // dismiss the message before it could be read.
    ctx.input.discard_all();
    for (auto waited = Machine::Clock::duration::zero(); waited < kReasonTime; waited += kReasonPoll) {
        if (ctx.input.poll()) break;
        ctx.machine.sleep(kReasonPoll);
    }
}

// The streams of `video`: taken from the prefetch, or resolved while the
// user may still go back. Nothing when the user went back.
std::optional<Resolution> streams_for(PlayerContext& ctx, const VideoItem& video, std::uint32_t start,
                                      Machine::Clock::duration& resolved_at) {
    // Stands for a stream asked for now and is taken before the request, so the wait counts
    // towards the stream's age. A prefetched stream replaces it with its own, earlier time.
    resolved_at = ctx.machine.since_boot();
    if (auto ahead = ctx.prefetch ? ctx.prefetch->take(video.id) : std::nullopt) {
        log_line("[Player] Using the stream resolved ahead for '" + video.id + "'");
        resolved_at = ahead->resolved_at;
        return std::move(ahead->stream);
    }
    show_player(ctx, osd_video(video, nullptr), false, "Connecting to YouTube stream...", start);
    return resolve_interruptibly(ctx.resolve, ctx.input, video.id);
}

}  // namespace

// Starts no pipeline itself: the result holds the input, position, length and speed for the caller
// to go on with. Each way of failing returns an Error whose text gives the reason, and the proxy
// is registered once nothing more can fail.
Result<SessionResult> start_background_stream(PlayerContext& ctx, const VideoItem& video, std::uint32_t start) {
    log_line("[Player] Resolving YouTube stream for '" + video.title + "' (" + video.id +
             ") seek=" + std::to_string(start) + "s, for background audio");
    ctx.proxy.release();
    Machine::Clock::duration resolved_at = ctx.machine.since_boot();
    std::optional<Resolution> stream;
    if (ctx.prefetch) ctx.prefetch->settle(video.id);
    if (auto ahead = ctx.prefetch ? ctx.prefetch->take(video.id) : std::nullopt) {
        resolved_at = ahead->resolved_at;
        stream = std::move(ahead->stream);
    } else {
        const WaitStyle style{
            "[Player] User pressed Back while the next track was being resolved; cancelling the "
            "request",
            false, std::chrono::milliseconds(20)};
        stream = ask_interruptibly(
            ctx.input, Meanwhile::Keep, [&](CancelToken* cancel) { return ctx.resolve(video.id, cancel); }, style);
        // Two levels to tell apart: an empty optional means the user stopped the wait, while a
        // Resolution that tests false means the video could not be resolved.
        if (!stream) return Error{kBackgroundStoppedText};
    }
    if (!*stream) return Error{stream->failure.reason};
    auto handle = ctx.start_proxy(**stream);
    if (!handle) return Error{"Proxy startup failed"};
    // The port is read here because the handle is moved into ctx.proxy below.
    MediaInput input((*handle)->port());
    input.live = (*stream)->is_live();
    SessionResult result =
        minimized_at(input, start, video_length(video, stream->answer.get()), ctx.settings->get().speed_percent);
    ctx.proxy.register_proxy(video.id, std::move(*handle), resolved_at, stream->answer);
    return result;
}

SessionResult play_video(PlayerContext& ctx, const VideoItem& video, std::uint32_t start, const std::string& notice,
                         PlayOrigin origin) {
    log_line(kPlayerRule);
    log_line("[Player] Resolving YouTube stream for '" + video.title + "' (" + video.id +
             ") seek=" + std::to_string(start) + "s");
    log_line(kPlayerRule);
    std::uint16_t port = 0;
    std::shared_ptr<const PlayerAnswer> answer;
    // A proxy already serving this video gives both port and answer, so nothing is resolved again
    // and playing can start at once.
    if (auto reused = ctx.proxy.reuse(video.id)) {
        log_line("[Player] Reusing active HTTP streaming proxy on 127.0.0.1:" + std::to_string(reused->port));
        port = reused->port;
        answer = reused->answer;
    } else {
        // A resolution of this very video under way is waited for rather
        // than asked again.
        if (ctx.prefetch) ctx.prefetch->settle(video.id);
        // Comes after the reuse check, which needs the old proxy, and before the new one is
        // started.
        ctx.proxy.release();
        Machine::Clock::duration resolved_at{};
        auto stream = streams_for(ctx, video, start, resolved_at);
        // Going back during the wait is an Exit, not a failure, so the run closes without a toast
        // and skips to no other video.
        if (!stream) return SessionResult{SessionEnd::Exit};
        if (!*stream) {
            log_line("[Player] Failed to resolve playable stream for '" + video.id + "'.");
            // The service's refusal stays at hand: the card resting on the
            // grid again does not ask for it again.
            if (ctx.prefetch && stream->answer) ctx.prefetch->keep(video.id, {*stream, resolved_at});
            // A video the user chose gets its reason on the screen, and the run then ends. One the
            // run went on to returns at once, and its reason is shown as a notice when the next
            // video starts.
            if (origin == PlayOrigin::Chosen) show_reason(ctx, video, stream->failure);
            return failed_with(stream->failure);
        }
        const OsdVideo screen = screen_of(ctx, video, stream->answer);
        show_player(ctx, screen, false, "Starting streaming proxy...", start);
        auto handle = ctx.start_proxy(**stream);
        if (!handle) {
            log_line("[Player] Failed to start HTTP streaming proxy: " + handle.error().message);
            show_player(ctx, screen, false, "Proxy startup failed", 0);
            // The message needs this pause to be readable, since the caller may draw another
            // screen as soon as this returns.
            ctx.machine.sleep(kFailureMessageTime);
            return failed_with(PlayFailure{"Proxy startup failed", ""});
        }
        port = (*handle)->port();
        answer = stream->answer;
        // Ownership of the proxy passes to ctx.proxy here, so it outlives this block and the
        // session below can read from it.
        ctx.proxy.register_proxy(video.id, std::move(*handle), resolved_at, answer);
    }
    show_playing(ctx, screen_of(ctx, video, answer), start, notice);
    MediaInput input(port);
    input.live = plays_live(answer);
    const SessionResult result = run_session(ctx, input, video, start, answer);
    // A minimized session leaves its sound playing from this proxy, so it must stay up; any other
    // end releases it.
    if (result.end != SessionEnd::Minimize) ctx.proxy.release();
    return result;
}

}  // namespace mirabel
