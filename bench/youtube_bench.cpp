// Answer parsing and thumbnail decoding, each beside a plain memcpy of the
// same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>

#include "base/file_io.hpp"
#include "framebuffer/framebuffer.hpp"
#include "youtube/curl.hpp"
#include "youtube/search.hpp"
#include "youtube/thumbnail.hpp"

namespace mirabel {
namespace {

std::string largest_search_page() {
    auto text = read_file(MIRABEL_FIXTURES_DIR "/innertube/search_web_test_unfiltered.json");
    return text ? *text : std::string();
}

void copy_bytes(benchmark::State& state, const std::string& bytes) {
    std::string dst(bytes.size(), '\0');
    for (auto _ : state) {
        std::memcpy(dst.data(), bytes.data(), bytes.size());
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
        std::vector<VideoItem> videos;
        collect_videos(*json, videos);
        auto token = find_continuation_token(*json);
        benchmark::DoNotOptimize(videos.data());
        benchmark::DoNotOptimize(token);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_SearchPageParseAndWalk)->Unit(benchmark::kMillisecond);

std::string thumbnail_jpeg() {
    // A 320x180 picture with some detail, encoded as the image host would.
    std::vector<std::uint32_t> px(320 * 180);
    for (std::size_t i = 0; i < px.size(); ++i) {
        const std::uint32_t x = i % 320, y = static_cast<std::uint32_t>(i / 320);
        px[i] = 0xFF000000u | ((x * 255 / 320) << 16) | ((y * 255 / 180) << 8) | ((x ^ y) & 0xFF);
    }
    return *encode_image(px.data(), 320, 180, "thumb.jpg");
}

void BM_ThumbnailMemcpy(benchmark::State& state) { copy_bytes(state, thumbnail_jpeg()); }
BENCHMARK(BM_ThumbnailMemcpy);

void BM_ThumbnailDecode(benchmark::State& state) {
    const std::string jpeg = thumbnail_jpeg();
    for (auto _ : state) {
        auto image = decode_image(jpeg);
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jpeg.size()));
}
BENCHMARK(BM_ThumbnailDecode);

}  // namespace
}  // namespace mirabel
