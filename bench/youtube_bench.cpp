// Answer parsing and thumbnail decoding, each beside a plain memcpy of the
// same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>

#include "base/file_io.hpp"
#include "bench_images.hpp"
#include "framebuffer/framebuffer.hpp"
#include "youtube/curl.hpp"
#include "youtube/search.hpp"
#include "youtube/thumbnail.hpp"

namespace mirabel {
namespace {

// Gives an empty string when the recording cannot be read, which both search benchmarks take as
// the signal to skip before their loops start.
std::string largest_search_page() {
    auto text = read_file(MIRABEL_FIXTURES_DIR "/innertube/search_web_test_unfiltered.json", SIZE_MAX);
    return text ? *text : std::string();
}

// The destination is allocated once, ahead of the loop, so only the copy is timed.
void copy_bytes(benchmark::State& state, const std::string& bytes) {
    std::string dst(bytes.size(), '\0');
    for (auto _ : state) {
        std::memcpy(dst.data(), bytes.data(), bytes.size());
        // Letting the pointer escape and then clobbering memory makes the compiler treat the
        // copied bytes as read; without the pair it could drop the memcpy.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_SearchPageMemcpy(benchmark::State& state) {
    const std::string page = largest_search_page();
    if (page.empty()) return state.SkipWithError("recorded answers not present");
    copy_bytes(state, page);
}
BENCHMARK(BM_SearchPageMemcpy);

// parse_json_bytes + collect_videos + find_continuation_token of a 625 KB page.
void BM_SearchPageParseAndWalk(benchmark::State& state) {
    const std::string page = largest_search_page();
    if (page.empty()) return state.SkipWithError("recorded answers not present");
    for (auto _ : state) {
        auto json = parse_json_bytes(page);
        // Declared inside the loop so that no pass sees the last one's items; its growth is
        // therefore part of the time.
        std::vector<VideoItem> videos;
        collect_videos(*json, videos);
        auto token = find_continuation_token(*json);
        benchmark::DoNotOptimize(videos.data());
        benchmark::DoNotOptimize(token);
    }
    // Counts the page once per pass, though it is parsed and then walked twice, so the rate
    // compares directly with BM_SearchPageMemcpy.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_SearchPageParseAndWalk)->Unit(benchmark::kMillisecond);

// The temporary JPEG outlives the whole call, so the reference stays valid, and its encoding is
// not timed.
void BM_ThumbnailMemcpy(benchmark::State& state) { copy_bytes(state, bench::thumbnail_jpeg()); }
BENCHMARK(BM_ThumbnailMemcpy);

void BM_ThumbnailDecode(benchmark::State& state) {
    const std::string jpeg = bench::thumbnail_jpeg();
    for (auto _ : state) {
        auto image = decode_image(jpeg);
        benchmark::DoNotOptimize(image);
    }
    // The rate is over compressed JPEG bytes, not the 57,600 pixels (320 x 180) they decode to.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jpeg.size()));
}
BENCHMARK(BM_ThumbnailDecode);

}  // namespace
}  // namespace mirabel
