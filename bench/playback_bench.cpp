// Playback against an uncooperative upstream, in one run each:
// - a 30 MiB stream relayed through the proxy from an upstream that slows
//   any single request to a tenth of its pace after 10 MiB, against the same
//   upstream unthrottled (and, for scale, the throttled one asked in one
//   request);
// - the time from A to the upstream's first media request, for a card
//   resolved ahead and for one that is not, with a player endpoint that
//   answers after 800 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "base/process.hpp"
#include "player/proxy/proxy.hpp"
#include "support/http_server.hpp"

namespace mirabel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kStream = 30u << 20;
constexpr double kPace = 40.0 * (1 << 20);  // bytes a second

double seconds_to_fetch(const std::string& url) {
    const auto t0 = Clock::now();
    (void)run_quiet({"curl", "-s", "-o", "/dev/null", url});
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_ThrottledRelayAgainstUnthrottled(benchmark::State& state) {
    test::TempDir dir;
    dir.write("stream.bin", std::string(kStream, 'p'));
    const Json paced = {{"file", dir.file("stream.bin")}, {"ranges", true}, {"rate", kPace}};
    Json throttled = paced;
    throttled["slow_after"] = 10 << 20;
    throttled["slow_rate"] = kPace / 10;
    test::LocalHttpServer upstream(Json{{"/plain", paced}, {"/throttled", throttled}});
    if (!upstream.ok()) {
        state.SkipWithError("no test server");
        return;
    }
    auto plain = *start_proxy(ResolvedStream{upstream.base() + "/plain", "", kStream, 0}, 0);
    auto slowed = *start_proxy(ResolvedStream{upstream.base() + "/throttled", "", kStream, 0}, 0);
    const auto via = [](const ProxyHandle& p) { return "http://127.0.0.1:" + std::to_string(p.port()) + "/video"; };
    double plain_s = 0, slowed_s = 0;
    for (auto _ : state) {
        plain_s += seconds_to_fetch(via(*plain));
        slowed_s += seconds_to_fetch(via(*slowed));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["unthrottled_MBps"] = kStream / (plain_s / n) / 1e6;
    state.counters["throttled_MBps"] = kStream / (slowed_s / n) / 1e6;
    state.counters["ratio"] = plain_s / slowed_s;
    // The throttled upstream asked for everything at once, as one request.
    state.counters["one_request_ratio"] = (plain_s / n) / seconds_to_fetch(upstream.base() + "/throttled");
}
BENCHMARK(BM_ThrottledRelayAgainstUnthrottled)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef MIRABEL_PLAY_DRIVER
bool have(const std::vector<std::string>& argv) {
    auto r = run_quiet(argv);
    return r && *r == 0;
}

// Plays a 2 s video with the driver; returns the milliseconds from its A to
// the upstream's first media request, or a negative number.
double a_to_first_media_ms(const test::LocalHttpServer& api, const test::LocalHttpServer& media,
                           const std::string& mode, int run) {
    const std::size_t before = media.requests().size();
    auto r = run_capture({"unshare", "--pid", "--fork", "--mount-proc", "env", "-u", "DISPLAY", "TRIMUI_SIMULATOR=1",
                          "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", MIRABEL_PLAY_DRIVER, api.base() + "/yt",
                          "bench" + std::to_string(run), "", "144", mode});
    if (!r) return -1;
    const auto at = r->out.find("PRESS A AT ");
    const auto requests = media.requests();
    if (at == std::string::npos || requests.size() <= before) return -1;
    return (requests[before]["time"].get<double>() - std::stod(r->out.substr(at + 11))) * 1000;
}

void BM_FromAToTheFirstMediaRequest(benchmark::State& state) {
    if (!have({"ffmpeg", "-version"}) || !have({"ffplay", "-version"}) ||
        !have({"unshare", "--pid", "--fork", "--mount-proc", "true"})) {
        state.SkipWithError("needs ffmpeg, ffplay and PID namespaces");
        return;
    }
    test::TempDir dir;
    if (!have({"ffmpeg",    "-loglevel", "error",      "-y",
               "-f",        "lavfi",     "-i",         "testsrc=d=2:s=320x180:r=25",
               "-f",        "lavfi",     "-i",         "sine=f=440:d=2",
               "-c:v",      "libx264",   "-preset",    "ultrafast",
               "-pix_fmt",  "yuv420p",   "-c:a",       "aac",
               "-shortest", "-movflags", "+faststart", dir.file("muxed.mp4")})) {
        state.SkipWithError("cannot make the test video");
        return;
    }
    test::LocalHttpServer media(Json{{"/m.mp4", {{"file", dir.file("muxed.mp4")}, {"ranges", true}}}});
    const Json answer = {
        {"playabilityStatus", {{"status", "OK"}}},
        {"streamingData",
         {{"formats", Json::array({{{"itag", 18},
                                    {"url", media.base() + "/m.mp4"},
                                    {"audioChannels", 2},
                                    {"contentLength", std::to_string(dir.read("muxed.mp4").size())}}})}}}};
    test::LocalHttpServer api(Json{{"/yt/youtubei/v1/player", {{"body", answer.dump()}, {"delay", 0.8}}}});
    double ahead = 0, plain = 0;
    int run = 0;
    for (auto _ : state) {
        const double resolved_ahead = a_to_first_media_ms(api, media, "prefetch", ++run);
        ahead += resolved_ahead;
        plain += a_to_first_media_ms(api, media, "press", ++run);
        state.SetIterationTime(resolved_ahead / 1000);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["resolved_ahead_ms"] = ahead / n;
    state.counters["not_resolved_ms"] = plain / n;
}
BENCHMARK(BM_FromAToTheFirstMediaRequest)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace mirabel
