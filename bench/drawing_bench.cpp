// What drawing over the playing picture costs, as ffmpeg's CPU time (the
// children's user and system time, plus this process's for the band's
// writer) per second of video, in one run:
// - 720p H.264 decoded, scaled and converted for the panel as the device
//   pipeline does, with the caption band laid over it (its fifo fed by the
//   real caption feed, one caption showing throughout) against without;
// - the same 720p read at its own pace (as the handheld's pipeline plays,
//   held back by its sound) with the program's own layer as it plays on
//   the handheld (25 frames a second, each made just in time by the
//   feed's pace, the info display showing throughout, its times redrawn
//   each second) against without;
// - 720p against 360p through the same pipeline, for what the handheld's
//   cores must manage at each quality.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "base/process.hpp"
#include "framebuffer/framebuffer.hpp"
#include "graphics/text.hpp"
#include "player/engine/pipeline.hpp"
#include "player/screen/caption_band.hpp"
#include "player/screen/layer_drawing.hpp"
#include "player/screen/layer_feed.hpp"
#include "player/screen/picture_layer.hpp"
#include "player/screen/player_display.hpp"
#include "player/screen/player_texts.hpp"
#include "support/http_server.hpp"

namespace mirabel {
namespace {

constexpr int kClipSeconds = 10;

double cpu_seconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of one run of `argv` (and of this process meanwhile).
double cpu_of(const std::vector<std::string>& argv) {
    const double children = cpu_seconds(RUSAGE_CHILDREN), self = cpu_seconds(RUSAGE_SELF);
    auto r = run_quiet(argv);
    if (!r || *r != 0) return -1;
    return cpu_seconds(RUSAGE_CHILDREN) - children + cpu_seconds(RUSAGE_SELF) - self;
}

bool make_clip(const std::string& path, const char* size) {
    auto r = run_quiet({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        std::string("testsrc2=s=") + size + ":r=30:d=" + std::to_string(kClipSeconds), "-c:v",
                        "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", path});
    return r && *r == 0;
}

// The device pipeline's picture half, into nothing; `real_time`: read at
// the clip's own pace, as the handheld's pipeline plays (its sound's
// output holds it back).
std::vector<std::string> decode_args(const std::string& clip, const std::optional<LayerInput>& layer,
                                     bool real_time = false) {
    const std::string filter = "scale=1280:720:flags=fast_bilinear";
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-threads", "1"};
    if (real_time) argv.push_back("-re");
    argv.insert(argv.end(), {"-i", clip});
    if (layer) {
        const auto input = layer_input_args(*layer);
        argv.insert(argv.end(), input.begin(), input.end());
        const auto graph = layer_graph_args(filter, *layer, 1);
        argv.insert(argv.end(), graph.begin(), graph.end());
    } else {
        argv.insert(argv.end(), {"-map", "0:v:0", "-vf", filter});
    }
    argv.insert(argv.end(), {"-pix_fmt", "bgra", "-vsync", "2", "-f", "rawvideo", "-y", "/dev/null"});
    return argv;
}

void BM_CaptionBandOverTheDecodedPicture(benchmark::State& state) {
    test::TempDir dir;
    if (!make_clip(dir.file("720.mp4"), "1280x720") || !make_clip(dir.file("360.mp4"), "640x360")) {
        state.SkipWithError("no libx264 here");
        return;
    }
    Framebuffer fb = Framebuffer::in_memory(1280, 720);
    TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
    const BandGeometry band = caption_band(1280, 720);
    std::vector<std::uint32_t> pixels(band.pixels());
    draw_caption_band(text, Canvas{pixels.data(), band.width, band.height, {}},
                      {"A caption of a usual length, on two lines", "as automatic captions often are"});
    std::vector<std::uint8_t> frame;
    to_yuva420p(pixels.data(), band.width, band.height, frame);
    auto feed = LayerFeed::start(
        dir.file("feed-XXXXXX"), [&](std::uint64_t) -> const auto& { return frame; });
    if (!feed) {
        state.SkipWithError("no fifo");
        return;
    }
    const LayerInput layer{(*feed)->path(), band.width, band.height, band.y, 4};
    double plain = 0, with_band = 0, low = 0;
    for (auto _ : state) {
        plain += cpu_of(decode_args(dir.file("720.mp4"), std::nullopt));
        with_band += cpu_of(decode_args(dir.file("720.mp4"), layer));
        low += cpu_of(decode_args(dir.file("360.mp4"), std::nullopt));
    }
    const double n = static_cast<double>(state.iterations()) * kClipSeconds;
    state.counters["cpu_ms_per_s_720p"] = plain / n * 1000;
    state.counters["cpu_ms_per_s_720p_band"] = with_band / n * 1000;
    state.counters["cpu_ms_per_s_360p"] = low / n * 1000;
    state.counters["band_ratio"] = with_band / plain;
    state.counters["720p_over_360p"] = plain / low;
}
BENCHMARK(BM_CaptionBandOverTheDecodedPicture)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_InfoLayerAt25FpsOverTheDecodedPicture(benchmark::State& state) {
    test::TempDir dir;
    if (!make_clip(dir.file("720.mp4"), "1280x720")) {
        state.SkipWithError("no libx264 here");
        return;
    }
    Framebuffer fb = Framebuffer::in_memory(1280, 720);
    TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
    PlayerDisplay display(600, {{0, "Intro"}, {120, "The middle"}, {400, "The end"}});
    display.set_info(
        InfoText{"A video of a usual title's length", "A channel", "720p", 100, player_hints(true), "", {}});
    display.show_info(0, 100 * 100);  // 300 s: throughout
    auto layer = PictureLayer::start(text, display, dir.file("layer-XXXXXX"));
    if (!layer) {
        state.SkipWithError("no fifo");
        return;
    }
    double plain = 0, with_layer = 0;
    for (auto _ : state) {
        plain += cpu_of(decode_args(dir.file("720.mp4"), std::nullopt, true));
        (*layer)->starting(info_layer(1280, 720), 0, 100);
        with_layer += cpu_of(decode_args(dir.file("720.mp4"), (*layer)->input(), true));
    }
    const double n = static_cast<double>(state.iterations()) * kClipSeconds;
    state.counters["cpu_ms_per_s_720p"] = plain / n * 1000;
    state.counters["cpu_ms_per_s_720p_info_layer"] = with_layer / n * 1000;
    state.counters["info_layer_ratio"] = with_layer / plain;
}
BENCHMARK(BM_InfoLayerAt25FpsOverTheDecodedPicture)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirabel
