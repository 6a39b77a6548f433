// The battery, as CPU time per minute, in one run: every process the
// program starts counted with it (curl, ffmpeg, ffplay, aplay), each figure
// against its limit measured in the same run.
// - the grid at rest: the program on its grid (the simulator's screen in
//   memory, offline) until Menu ends it, a run of 24 s less one of 4 s
//   (start-up and the way out cancel), as a share of one core;
// - 360p playback: a 20 s 640x360 video played through the program's proxy
//   and pipeline (the play driver), against the same pipeline command
//   reading the same file directly (on the desktop ffplay draws it);
// - background audio with the panel not drawn: the play driver's sound in
//   the background from the separate sound stream (it draws no screen while
//   the sound goes on), a soak of 40 s less one of 10 s, against ffmpeg
//   alone decoding the same sound into the same aplay, 40 s of it less 10 s
//   (each start cancels). The machine
//   has no sound card: aplay is a stand-in that takes the samples at their
//   pace (48 kHz stereo), the same for both.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <string>

#include "base/process.hpp"
#include "support/http_server.hpp"

namespace mirabel {
namespace {

using Clock = std::chrono::steady_clock;

// The CPU seconds of every child reaped so far (and of theirs).
double children_cpu() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    const auto s = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return s(u.ru_utime) + s(u.ru_stime);
}

// The CPU and wall seconds of `argv`'s run (every process of it reaped),
// and its output.
struct Cost {
    double cpu = -1;
    double wall = 0;
    std::string out;
    double per_minute() const { return wall > 0 && cpu >= 0 ? cpu * 60.0 / wall : -1; }
};
Cost cost_of(const std::vector<std::string>& argv) {
    const double cpu0 = children_cpu();
    const auto t0 = Clock::now();
    auto r = run_capture(argv);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!r) return {};
    return {children_cpu() - cpu0, wall, r->out + r->err};
}

bool have(const std::vector<std::string>& argv) {
    auto r = run_quiet(argv);
    return r && *r == 0;
}

// An aplay that takes 48 kHz stereo samples at their pace and drops them.
void write_aplay(test::TempDir& dir) {
    dir.write("bin/aplay",
              "#!/bin/sh\nexec python3 -c 'import sys, time\nt = time.monotonic()\nn = 0\n"
              "while True:\n    b = sys.stdin.buffer.read(19200)\n    if not b: break\n    n += len(b)\n"
              "    d = t + n / 192000 - time.monotonic()\n    if d > 0: time.sleep(d)'\n");
    ::chmod(dir.file("bin/aplay").c_str(), 0755);
}

bool make_media(test::TempDir& dir) {
    const std::vector<std::string> base = {"ffmpeg", "-loglevel", "error", "-y"};
    const auto make = [&](std::vector<std::string> rest) {
        std::vector<std::string> argv = base;
        argv.insert(argv.end(), rest.begin(), rest.end());
        return have(argv);
    };
    return make({"-f",        "lavfi",     "-i",         "testsrc=d=20:s=640x360:r=30",
                 "-f",        "lavfi",     "-i",         "sine=f=440:d=20",
                 "-c:v",      "libx264",   "-preset",    "veryfast",
                 "-pix_fmt",  "yuv420p",   "-c:a",       "aac",
                 "-shortest", "-movflags", "+faststart", dir.file("muxed.mp4")}) &&
           make({"-f", "lavfi", "-i", "testsrc=d=60:s=640x360:r=30", "-c:v", "libx264", "-preset", "veryfast",
                 "-pix_fmt", "yuv420p", "-movflags", "+faststart", dir.file("video.mp4")}) &&
           make({"-f", "lavfi", "-i", "sine=f=440:d=60", "-c:a", "aac", "-movflags", "+faststart",
                 dir.file("audio.m4a")}) &&
           make({"-i", dir.file("audio.m4a"), "-t", "10", "-c", "copy", dir.file("audio10.m4a")}) &&
           make({"-i", dir.file("audio.m4a"), "-t", "40", "-c", "copy", dir.file("audio40.m4a")});
}

std::string size_of(test::TempDir& dir, const char* name) { return std::to_string(dir.read(name).size()); }

}  // namespace

namespace {

// The namespace's first process: runs the command and reaps every process
// left to it, so that the CPU time of a pipeline whose shell was ended
// before its children is counted too.
constexpr const char* kReaper =
    "import os, sys\n"
    "pid = os.fork()\n"
    "if pid == 0:\n    os.execvp(sys.argv[1], sys.argv[1:])\n"
    "while True:\n    try:\n        os.wait()\n    except ChildProcessError:\n        break\n";

// The program's runs: in a PID namespace of their own, headless, with the
// stand-ins first on PATH.
std::vector<std::string> headless(const test::TempDir& dir, std::vector<std::string> argv) {
    const char* path = std::getenv("PATH");
    std::vector<std::string> out = {"unshare",
                                    "--pid",
                                    "--fork",
                                    "--mount-proc",
                                    "python3",
                                    "-c",
                                    kReaper,
                                    "env",
                                    "-C",
                                    dir.path(),
                                    "-u",
                                    "DISPLAY",
                                    "-u",
                                    "WAYLAND_DISPLAY",
                                    "TRIMUI_SIMULATOR=1",
                                    "SDL_VIDEODRIVER=dummy",
                                    "SDL_AUDIODRIVER=dummy",
                                    "MIRABEL_SERVICE_HOSTS=http://127.0.0.1",
                                    "PATH=" + dir.file("bin") + ":" + (path ? path : "/usr/bin:/bin")};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

// The pipeline the program logged, reading `file` in place of the proxy's
// `path`; "" when none was logged.
std::string logged_pipeline(const std::string& out, const std::string& line, const char* path,
                            const std::string& file) {
    const auto at = out.find(line);
    if (at == std::string::npos) return "";
    const auto end = out.find('\n', at);
    const std::string cmd = out.substr(at + line.size(), end == std::string::npos ? end : end - at - line.size());
    return std::regex_replace(cmd, std::regex("\"http://127\\.0\\.0\\.1:[0-9]+/" + std::string(path) + "\""),
                              "'" + file + "'");
}

// aplay and killall; with `offline` a curl that fails as a refused
// connection would (the grid: nothing leaves the machine).
void write_stand_ins(test::TempDir& dir, bool offline) {
    write_aplay(dir);
    dir.write("bin/killall", "#!/bin/sh\nexit 0\n");
    ::chmod(dir.file("bin/killall").c_str(), 0755);
    if (!offline) return;
    dir.write("bin/curl", "#!/bin/sh\nexit 7\n");
    ::chmod(dir.file("bin/curl").c_str(), 0755);
}

#if defined(MIRABEL_PLAY_DRIVER) && defined(MIRABEL_PROGRAM)
// The grid at rest: CPU seconds a second of the program on its grid.
double grid_share() {
    const auto rest = [&](int seconds) {
        test::TempDir home;
        write_stand_ins(home, true);
        // Menu on the grid ends the program (the terminal reader takes a line).
        return cost_of(
            headless(home, {"sh", "-c", "{ sleep " + std::to_string(seconds) + "; printf 'm\\n'; sleep 5; } | \"$0\"",
                            MIRABEL_PROGRAM}));
    };
    const Cost short_run = rest(4);
    const Cost long_run = rest(24);
    if (short_run.cpu < 0 || long_run.cpu < 0) return -1;
    return (long_run.cpu - short_run.cpu) / (long_run.wall - short_run.wall);
}

Json player_answer(test::TempDir& dir, const test::LocalHttpServer& media) {
    return {{"playabilityStatus", {{"status", "OK"}}},
            {"streamingData",
             {{"formats", Json::array({{{"itag", 18},
                                        {"url", media.base() + "/muxed.mp4"},
                                        {"audioChannels", 2},
                                        {"contentLength", size_of(dir, "muxed.mp4")}}})},
              {"adaptiveFormats", Json::array({{{"itag", 134},
                                                {"url", media.base() + "/video.mp4"},
                                                {"mimeType", "video/mp4"},
                                                {"contentLength", size_of(dir, "video.mp4")}},
                                               {{"itag", 140},
                                                {"url", media.base() + "/audio.m4a"},
                                                {"mimeType", "audio/mp4"},
                                                {"contentLength", size_of(dir, "audio.m4a")},
                                                {"audioTrack", {{"audioIsDefault", true}}}}})}}}};
}

void BM_BatteryCpuPerMinute(benchmark::State& state) {
    if (!have({"ffmpeg", "-version"}) || !have({"ffplay", "-version"}) || !have({"python3", "--version"}) ||
        !have({"unshare", "--pid", "--fork", "--mount-proc", "true"})) {
        state.SkipWithError("needs ffmpeg, ffplay, python3 and PID namespaces");
        return;
    }
    test::TempDir dir;
    write_stand_ins(dir, false);
    if (!make_media(dir)) {
        state.SkipWithError("cannot make the test media");
        return;
    }
    const auto ranged = [&](const char* name) { return Json{{"file", dir.file(name)}, {"ranges", true}}; };
    test::LocalHttpServer media(Json{
        {"/muxed.mp4", ranged("muxed.mp4")}, {"/video.mp4", ranged("video.mp4")}, {"/audio.m4a", ranged("audio.m4a")}});
    for (auto _ : state) {
        const double grid = grid_share();
        state.counters["a_grid_core_percent"] = grid * 100;
        // 360p from its combined format (itag 18), as the service offers it.
        Json muxed_only = player_answer(dir, media);
        muxed_only["streamingData"].erase("adaptiveFormats");
        test::LocalHttpServer api(Json{{"/yt/youtubei/v1/player", {{"body", muxed_only.dump()}}}});
        const Cost played =
            cost_of(headless(dir, {MIRABEL_PLAY_DRIVER, api.base() + "/yt", "bench360", "0:20", "144"}));
        const std::string alone_cmd =
            logged_pipeline(played.out, "[Player] Spawning pipeline: ", "video", dir.file("muxed.mp4"));
        const Cost alone = cost_of(headless(dir, {"sh", "-c", alone_cmd}));
        state.counters["b_playback_cpu_s_per_min"] = played.per_minute();
        state.counters["b_limit_cpu_s_per_min"] = alone.per_minute();
        state.counters["b_ratio"] = played.per_minute() / alone.per_minute();
        // The sound in the background, from the separate sound stream.
        Json separate = player_answer(dir, media);
        separate["streamingData"].erase("formats");
        test::LocalHttpServer adaptive(Json{{"/yt/youtubei/v1/player", {{"body", separate.dump()}}}});
        // The sound going on: a soak of 40 s less one of 10 s (the start in
        // full screen and the way there cancel).
        const auto soak = [&](int seconds) {
            return cost_of(headless(dir, {MIRABEL_PLAY_DRIVER, adaptive.base() + "/yt", "benchbg", "1:00", "143",
                                          "soak", std::to_string(seconds)}));
        };
        const Cost short_soak = soak(10);
        const Cost listened = soak(40);
        const auto sound_alone = [&](const char* file) {
            return cost_of(headless(dir, {"sh", "-c",
                                          logged_pipeline(listened.out, "[Player] Spawning background audio pipeline: ",
                                                          "audio", dir.file(file))}));
        };
        const std::string sound_cmd =
            logged_pipeline(listened.out, "[Player] Spawning background audio pipeline: ", "audio", "");
        const Cost short_sound = sound_alone("audio10.m4a");
        const Cost sound = sound_alone("audio40.m4a");
        const double steady = (listened.cpu - short_soak.cpu) * 60.0 / (listened.wall - short_soak.wall);
        const double limit = (sound.cpu - short_sound.cpu) * 60.0 / (sound.wall - short_sound.wall);
        state.counters["d_background_cpu_s_per_min"] = steady;
        state.counters["d_background_with_start_cpu_s_per_min"] = listened.per_minute();
        state.counters["d_limit_cpu_s_per_min"] = limit;
        state.counters["d_limit_with_start_cpu_s_per_min"] = sound.per_minute();
        state.counters["d_ratio"] = steady / limit;
        // Whether the background asks the proxy for the sound alone.
        state.counters["d_sound_stream_only"] = listened.out.find("/audio\" -vn") != std::string::npos ? 1 : 0;
        if (alone_cmd.empty() || sound_cmd.empty()) {
            const std::string& out = alone_cmd.empty() ? played.out : listened.out;
            state.SkipWithError(
                ("a pipeline was not logged: " + out.substr(out.size() > 1500 ? out.size() - 1500 : 0)).c_str());
        }
    }
}
BENCHMARK(BM_BatteryCpuPerMinute)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
#endif

}  // namespace
}  // namespace mirabel
