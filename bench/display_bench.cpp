// Display and text costs at 1280x720, each to be read against the plain
// memcpy of one frame measured in the same run (BM_FrameMemcpy).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/file_io.hpp"
#include "framebuffer/framebuffer.hpp"
#include "graphics/canvas.hpp"
#include "graphics/font_check.hpp"
#include "graphics/text.hpp"

namespace mirabel {
namespace {

constexpr unsigned kW = 1280;
constexpr unsigned kH = 720;
constexpr std::size_t kFrameBytes = std::size_t{kW} * kH * 4;
const char* const kLine = "Nhạc Trẻ Mới Nhất 2025 • Sơn Tùng M-TP Official • 12 Tr lượt xem";

void BM_FrameMemcpy(benchmark::State& state) {
    std::vector<std::uint32_t> src(std::size_t{kW} * kH, 0xFF0F0F0F);
    std::vector<std::uint8_t> dst(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kFrameBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_FrameMemcpy);

void BM_Clear(benchmark::State& state) {
    Framebuffer fb = Framebuffer::in_memory(kW, kH);
    for (auto _ : state) {
        clear(canvas_of(fb), 0xFF0F0F0F);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Clear);

// Present into a mapping; the argument is the row padding in bytes.
void BM_Present(benchmark::State& state) {
    const std::uint32_t stride = kW * 4 + static_cast<std::uint32_t>(state.range(0));
    std::vector<std::uint8_t> map(std::size_t{stride} * kH);
    Framebuffer fb = Framebuffer::in_memory(kW, kH);
    for (auto _ : state) {
        copy_frame(fb.pixels.data(), kW, kH, map.data(), map.size(), stride);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Present)->Arg(0)->Arg(256);

// One line of text; arguments: size in px, glyph cache on (1) or off (0),
// and the font: the compiled-in one (0), or a CJK collection from Debian's
// fonts-wqy-zenhei (1) that lacks the line's bullet and some Vietnamese
// letters, so that the compiled-in font draws those as the fallback.
void BM_TextLine(benchmark::State& state) {
    Framebuffer fb = Framebuffer::in_memory(kW, kH);
    auto found = state.range(2) ? find_font({"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"}) : find_font({});
    if (!found || (state.range(2) && !found->fallback)) {
        state.SkipWithError("fonts-wqy-zenhei is not installed");
        return;
    }
    TextRenderer text(found->font, fb, state.range(1) ? GlyphCache::Enabled : GlyphCache::Disabled, found->fallback);
    const float size = static_cast<float>(state.range(0));
    for (auto _ : state) {
        text.draw_text(kLine, 24, 100, 0xFFFFFFFF, size);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TextLine)->ArgsProduct({{13, 18}, {1, 0}, {0, 1}});

// Start-up's font cost for the largest font of Debian's font packages the
// tests load (AR PL UKai, a 17 MB collection): reading the file, the check
// alone, and the whole load (read, check, tables); against a memcpy of as
// many bytes.
constexpr const char* kLargeFont = "/usr/share/fonts/truetype/arphic/ukai.ttc";

void BM_LargeFont(benchmark::State& state) {
    const auto bytes = read_file(kLargeFont, SIZE_MAX);
    if (!bytes) {
        state.SkipWithError("fonts-arphic-ukai is not installed");
        return;
    }
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    std::vector<std::uint8_t> copy(bytes->size());
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0: std::memcpy(copy.data(), bytes->data(), bytes->size()); break;
            case 1: benchmark::DoNotOptimize(read_file(kLargeFont, SIZE_MAX)); break;
            case 2: benchmark::DoNotOptimize(check_font(span)); break;
            default: benchmark::DoNotOptimize(find_font({kLargeFont}));
        }
        benchmark::ClobberMemory();
    }
}
// 0 memcpy, 1 read, 2 check, 3 the whole load
BENCHMARK(BM_LargeFont)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_DrawImageRounded(benchmark::State& state) {
    Framebuffer fb = Framebuffer::in_memory(kW, kH);
    std::vector<std::uint8_t> rgba(320 * 180 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 7);
    const ImageView image{rgba.data(), 320, 180};
    for (auto _ : state) {
        draw_image_rounded(canvas_of(fb), image, 50, 92, 368, 213, 8);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawImageRounded);

}  // namespace
}  // namespace mirabel
