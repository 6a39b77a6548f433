// Whole frames of the interface at 1280x720, to be read against the plain
// memcpy of one frame (BM_FrameMemcpy), and the program's start-up to its
// first grid frame.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/file_io.hpp"
#include "base/process.hpp"
#include "bench_images.hpp"
#include "framebuffer/framebuffer.hpp"
#include "storage/files.hpp"
#include "ui/screens.hpp"
#include "youtube/thumbnail.hpp"

namespace mirabel {
namespace {

struct FixedStatus final : StatusSource {
    std::string clock_text() override { return "21:45"; }
    int battery_percent() override { return 87; }
};

std::vector<VideoItem> six_videos() {
    std::vector<VideoItem> v;
    for (int i = 0; i < 6; ++i) {
        const std::string id = "benchvid00" + std::to_string(i);
        v.push_back({id, "Nhạc Trẻ Mới Nhất 2025 – Tuyển Tập Những Bài Hát Hay Nhất", "Sơn Tùng M-TP Official",
                     "12 Tr lượt xem", "12:36", "https://i.ytimg.com/vi/" + id + "/mqdefault.jpg"});
    }
    return v;
}

void frames(benchmark::State& state, ScreenMode mode) {
    Framebuffer fb = Framebuffer::in_memory(1280, 720);
    TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
    AppState app;
    SharedState shared;
    shared.region->set("VI");
    app.videos = six_videos();
    app.screen = mode;
    app.toast.set("Added to Favorites", 60);
    const auto image = std::make_shared<const Thumbnail>(*decode_image(bench::thumbnail_jpeg()));
    for (const auto& v : app.videos) shared.thumbnails->with([&](auto& c) { c.insert(v.thumbnail_url, image); });
    FixedStatus status;
    for (auto _ : state) {
        draw_screen(text, app, shared, status, Clock::now());
        benchmark::ClobberMemory();
    }
}

void BM_DrawGridSixThumbnails(benchmark::State& state) { frames(state, ScreenMode::Grid); }
void BM_DrawGridWithSearchDialog(benchmark::State& state) { frames(state, ScreenMode::Search); }
void BM_DrawGridWithSettingsDialog(benchmark::State& state) { frames(state, ScreenMode::Settings); }
// The Details screen with a long description (the bound's 64 KiB of
// words, times and links): its first frame (the text wrapped) and a frame
// after a scroll (the lines kept).
AppState details_with_long_description() {
    AppState app;
    app.videos = six_videos();
    app.screen = ScreenMode::Details;
    DetailsState& d = app.details;
    d.info.title = app.videos[0].title;
    d.info.channel = app.videos[0].author;
    std::string& text = d.info.description;
    while (text.size() + 200 < kMaxDescriptionBytes) {
        text += "0:42 Nhạc Trẻ Mới Nhất https://example.com/a-link and a sentence of ordinary words to wrap.\n";
    }
    return app;
}

void details_frames(benchmark::State& state, bool first) {
    Framebuffer fb = Framebuffer::in_memory(1280, 720);
    TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
    SharedState shared;
    FixedStatus status;
    AppState app = details_with_long_description();
    for (auto _ : state) {
        if (first) app.details.layout = {};
        app.details.scroll = (app.details.scroll + 1) % 20;
        draw_screen(text, app, shared, status, Clock::now());
        benchmark::ClobberMemory();
    }
}

void BM_DrawDetailsLongDescriptionFirst(benchmark::State& state) { details_frames(state, true); }
void BM_DrawDetailsLongDescriptionScrolled(benchmark::State& state) { details_frames(state, false); }
BENCHMARK(BM_DrawDetailsLongDescriptionFirst);
BENCHMARK(BM_DrawDetailsLongDescriptionScrolled);

BENCHMARK(BM_DrawGridSixThumbnails);
BENCHMARK(BM_DrawGridWithSearchDialog);
BENCHMARK(BM_DrawGridWithSettingsDialog);

// From process start to the first grid frame, with a cached feed and cached
// thumbnails, measured as a whole run that exits on the first frame's Menu
// (so it is an upper bound: the shutdown is included).
void BM_StartToFirstGridFrame(benchmark::State& state) {
    const std::string dir = "/tmp/mirabel-bench-start";
    std::filesystem::remove_all(dir);
    (void)make_directories(dir + "/cache");
    (void)make_directories(dir + "/bin");
    const auto videos = six_videos();
    save_home_feed(videos, dir);
    const std::string jpeg = bench::thumbnail_jpeg();
    for (const auto& v : videos) (void)write_file_atomic(dir + "/cache/" + v.id + ".jpg", jpeg);
    for (const char* tool : {"curl", "killall"}) {
        (void)write_file_atomic(dir + "/bin/" + tool, "#!/bin/sh\nexit 7\n");
        ::chmod((dir + "/bin/" + tool).c_str(), 0755);
    }
    const std::string program = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/mirabel";
    for (auto _ : state) {
        (void)run_quiet({"sh", "-c", "cd \"$1\" && printf 'm\\n' | PATH=\"$1/bin:$PATH\" TRIMUI_SIMULATOR=1 \"$2\"",
                         "sh", dir, program});
    }
}
BENCHMARK(BM_StartToFirstGridFrame)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirabel
