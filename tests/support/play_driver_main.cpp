// Plays one video the way the program does, against a web API base given on
// the command line: play_driver BASE VIDEO_ID DURATION [143|144 [MODE]]
// Prints the session's result as its last line. MODE "background" (release
// 1.4.3) presses B while the video plays, runs the sound in the background,
// pauses and resumes it, goes back to full screen, minimises again and
// stops. MODE "press" prints "PRESS A AT <seconds since the epoch>" and
// plays the video; MODE "prefetch" first resolves it ahead, as a selection
// resting on its card does; MODE "keys FILE" presses the keys the test
// writes to FILE; MODE "soak SECONDS" keeps the sound in the background that
// long, printing the program's memory (scripts/soak_live.sh). Run it in a
// PID namespace of its own: the firmware's processes it stops by name are
// then none of the machine's.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/spawner.hpp"
#include "framebuffer/framebuffer.hpp"
#include "graphics/text.hpp"
#include "input/input_queue.hpp"
#include "player/answer/prefetch.hpp"
#include "player/answer/resolve.hpp"
#include "player/engine/background_audio.hpp"
#include "player/engine/session.hpp"
#include "player/features/chapter_jumps.hpp"

namespace {

using namespace mirabel;

void print_result(const SessionResult& r) { log_line(std::string("RESULT ") + session_end_name(r.end)); }

// MODE "background": B while the video plays, the sound in the background,
// paused and resumed, back to full screen, minimised again, stopped.
void background_round_trip(PlayerContext& ctx, InputQueue& input, const VideoItem& video) {
    Machine& sys = real_machine();
    // Presses B until the session has ended: a press that comes before the
    // pipeline starts is discarded by the session, so one press at a guessed
    // moment could miss on a busy machine.
    auto play_then_b = [&](std::uint32_t start) {
        std::atomic<bool> playing{true};
        std::thread presser([&playing, sender = input.sender()] {
            while (playing.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                if (playing.load()) sender.send(Button::B);
            }
        });
        const SessionResult r = play_video(ctx, video, start);
        playing = false;
        presser.join();
        input.discard_all();
        return r;
    };
    MiniPlayerState m;
    BackgroundAudio audio(sys, ctx.proxy, ctx.resolve);
    SessionResult r = play_then_b(0);
    print_result(r);
    audio.start(m, r, video);
    sys.sleep(std::chrono::milliseconds(1500));
    audio.pause(m);
    audio.resume(m);
    auto [again, position] = audio.leave(m);
    log_line("BACK TO FULL SCREEN AT " + std::to_string(position));
    r = play_then_b(position);
    print_result(r);
    audio.start(m, r, again);
    sys.sleep(std::chrono::milliseconds(1000));
    audio.stop(m);
    log_line(ctx.proxy.empty() ? "PROXY RELEASED" : "PROXY KEPT");
}

// MODE "keys FILE": the letters written to FILE while the video plays are
// pressed, one each ("l" Left, "r" Right, "b" B), as the test sees fit.
void play_with_keys(PlayerContext& ctx, InputQueue& input, const VideoItem& video, const std::string& file) {
    std::atomic<bool> playing{true};
    std::thread presser([&playing, &file, sender = input.sender()] {
        std::size_t taken = 0;
        while (playing.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto keys = read_file(file, 4096);
            if (!keys) continue;
            for (; taken < keys->size(); ++taken) {
                const char k = (*keys)[taken];
                sender.send(k == 'l' ? Button::Left : k == 'r' ? Button::Right : Button::B);
            }
        }
    });
    print_result(play_video(ctx, video, 0));
    playing = false;
    presser.join();
}

// The program's resident memory in kB (VmRSS), 0 when unknown.
long resident_kb() {
    const auto status = read_file("/proc/self/status", 65536);
    if (!status) return 0;
    const auto at = status->find("VmRSS:");
    return at == std::string::npos ? 0 : std::atol(status->c_str() + at + 6);
}

// MODE "soak SECONDS" (release 1.4.3): B as soon as the video plays, then
// its sound in the background for SECONDS, the program's memory printed
// every 10 s ("SOAK RSS kB AT s"); "SOAK ENDED: why" if the sound stops on
// its own, "SOAK DONE" after the stop.
void soak(PlayerContext& ctx, InputQueue& input, const VideoItem& video, int seconds) {
    Machine& sys = real_machine();
    std::atomic<bool> playing{true};
    std::thread presser([&playing, sender = input.sender()] {
        while (playing.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (playing.load()) sender.send(Button::B);
        }
    });
    const SessionResult r = play_video(ctx, video, 0);
    playing = false;
    presser.join();
    print_result(r);
    if (r.end != SessionEnd::Minimize) return;
    MiniPlayerState m;
    BackgroundAudio audio(sys, ctx.proxy, ctx.resolve);
    audio.start(m, r, video);
    const auto start = std::chrono::steady_clock::now();
    int printed = -1;
    for (;;) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        if (elapsed.count() >= seconds) break;
        if (const auto end = audio.finished(m)) {
            log_line("SOAK ENDED: " + (end->failure.empty() ? std::string("played to its end") : end->failure));
            break;
        }
        if (elapsed.count() / 10 != printed) {
            printed = static_cast<int>(elapsed.count() / 10);
            log_line("SOAK RSS " + std::to_string(resident_kb()) + " AT " + std::to_string(elapsed.count()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (m.active) audio.stop(m);
    log_line(ctx.proxy.empty() ? "SOAK DONE" : "SOAK DONE, PROXY KEPT");
}

// MODE "press" or "prefetch": the moment of A printed, the video resolved
// ahead first for "prefetch".
void play_after_a(PlayerContext& ctx, const VideoItem& video, bool prefetched, const YouTubeHosts& hosts) {
    StreamPrefetch prefetch([&](const std::string& id) { return resolve_stream(id, hosts); }, real_machine());
    if (prefetched) {
        ctx.prefetch = &prefetch;
        (void)prefetch.request(video.id);
        while (prefetch.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::printf("PRESS A AT %.6f\n", std::chrono::duration<double>(now).count());
    std::fflush(stdout);
    print_result(play_video(ctx, video, 0));
    ctx.prefetch = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    (void)spawner::start();  // before any thread, as the program does
    std::signal(SIGPIPE, SIG_IGN);
    const YouTubeHosts hosts{argv[1], "https://t"};
    Framebuffer fb = Framebuffer::open();
    auto text = load_font(fb, {});
    if (!text) return 3;
    InputQueue input;
    VolumeControl volume(real_machine());
    ActiveProxy proxy;
    PlayerContext ctx{
        *text,
        input,
        real_machine(),
        volume,
        proxy,
        [&](const std::string& id, CancelToken* cancel) { return resolve_stream(id, hosts, real_machine(), cancel); },
        [](const ResolvedStream& s) { return start_proxy(s); },
        argc > 4 && std::string(argv[4]) == "143" ? Revision::R143 : Revision::R144};
    PlayerFeatures features;
    (void)features.add(std::make_unique<ChapterJumps>());
    ctx.features = &features;
    const VideoItem video{argv[2], "End to end", "Tests", "", argv[3], ""};
    const std::string mode = argc > 5 ? argv[5] : "";
    if (mode == "prefetch" || mode == "press") {
        play_after_a(ctx, video, mode == "prefetch", hosts);
    } else if (mode == "background") {
        background_round_trip(ctx, input, video);
    } else if (mode == "soak" && argc > 6) {
        soak(ctx, input, video, std::atoi(argv[6]));
    } else if (mode == "keys" && argc > 6) {
        play_with_keys(ctx, input, video, argv[6]);
    } else {
        print_result(play_video(ctx, video, 0));
    }
    return 0;
}
