#include "player/screen/caption_band.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <thread>

#include "base/file_io.hpp"
#include "base/process.hpp"
#include "framebuffer/framebuffer.hpp"
#include "graphics/theme.hpp"
#include "player/engine/pipeline.hpp"
#include "player/screen/layer_drawing.hpp"
#include "player/screen/layer_feed.hpp"
#include "player/screen/picture_layer.hpp"
#include "player/screen/player_display.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

constexpr std::uint32_t kBox = 0x99000000u;

struct Band {
    explicit Band(std::int32_t screen_w, std::int32_t screen_h)
        : fb(Framebuffer::in_memory(screen_w, screen_h)),
          text(*Font::load(embedded_font_bytes(), nullptr), fb),
          geometry(caption_band(screen_w, screen_h)),
          pixels(geometry.pixels(), 0xDEADBEEFu) {}
    Canvas canvas() { return Canvas{pixels.data(), geometry.width, geometry.height, {}}; }
    // Pixels of the rows [from, to) that are neither transparent nor the
    // box: the text's.
    std::size_t text_pixels(std::int32_t from, std::int32_t to) const {
        return static_cast<std::size_t>(std::count_if(pixels.begin() + from * geometry.width,
                                                      pixels.begin() + to * geometry.width,
                                                      [](std::uint32_t p) { return p != 0 && p != kBox; }));
    }
    Framebuffer fb;
    TextRenderer text;
    BandGeometry geometry;
    std::vector<std::uint32_t> pixels;
};

TEST(CaptionBand, GeometryAndLines) {
    EXPECT_EQ((std::array{caption_band(1280, 720).width, caption_band(1280, 720).height, caption_band(1280, 720).y}),
              (std::array{1280, 102, 618}));
    EXPECT_EQ((std::array{caption_band(1024, 768).width, caption_band(1024, 768).height, caption_band(1024, 768).y}),
              (std::array{1024, 108, 660}));

    Band band(1280, 720);
    const std::int32_t half = band.geometry.height / 2;
    draw_caption_band(band.text, band.canvas(), {});
    EXPECT_TRUE(std::all_of(band.pixels.begin(), band.pixels.end(), [](std::uint32_t p) { return p == 0; }));

    // One line: on its box in the lower half, the upper half left clear.
    draw_caption_band(band.text, band.canvas(), {"Xin chào thế giới"});
    EXPECT_EQ(band.text_pixels(0, half), 0u);
    EXPECT_GT(band.text_pixels(half, band.geometry.height), 100u);
    EXPECT_EQ(band.pixels[static_cast<std::size_t>(half) * 1280 + 2], 0u);  // beside the box: clear
    EXPECT_EQ(std::count(band.pixels.begin(), band.pixels.begin() + half * 1280, kBox), 0);
    EXPECT_GT(std::count(band.pixels.begin() + half * 1280, band.pixels.end(), kBox), 1000);

    // Three lines: the last two, one in each half; a line wider than the
    // band is shortened within it.
    draw_caption_band(band.text, band.canvas(), {"first", "second", std::string(400, 'W')});
    EXPECT_GT(band.text_pixels(0, half), 50u);
    EXPECT_GT(band.text_pixels(half, band.geometry.height), 50u);
    for (std::int32_t y = 0; y < band.geometry.height; ++y) {
        EXPECT_EQ(band.pixels[static_cast<std::size_t>(y) * 1280], 0u) << y;  // the left edge stays clear
    }
}

// The feed writes frame after frame to whoever opens the fifo, each the
// source's frame of its number since the fifo was opened; a reader that
// leaves is followed by the next, from frame 0 again.
TEST(LayerFeed, NumberedFramesToEachReaderInTurn) {
    test::TempDir dir;
    constexpr std::size_t kPixels = 64 * 1024;
    std::vector<std::uint8_t> frame(kPixels * 4);
    auto feed = LayerFeed::start(
        dir.file("feed-XXXXXX"), [&](std::uint64_t k) -> const auto& {
            std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(k));
            return frame;
        });
    ASSERT_TRUE(feed) << feed.error().message;
    const auto read_frames = [&](int frames) {
        std::vector<std::uint32_t> firsts;
        std::vector<std::uint32_t> got(kPixels);
        FILE* f = std::fopen((*feed)->path().c_str(), "rb");
        if (!f) return firsts;
        for (int i = 0; i < frames; ++i) {
            if (std::fread(got.data(), 4, kPixels, f) != kPixels) break;
            const bool whole = std::all_of(got.begin(), got.end(), [&](std::uint32_t p) { return p == got[0]; });
            firsts.push_back(whole ? got[0] : 0xFFFFFFFFu);
        }
        std::fclose(f);
        return firsts;
    };
    EXPECT_EQ(read_frames(3), (std::vector<std::uint32_t>{0, 0x01010101u, 0x02020202u}));
    (*feed)->restart();  // as the session does before the next pipeline
    EXPECT_EQ(read_frames(2), (std::vector<std::uint32_t>{0, 0x01010101u}));
    EXPECT_GE((*feed)->frames_written(), 4u);  // the last read may end before its write returns
    const std::string path = (*feed)->path();
    feed->reset();  // no reader now: it ends at once, and the fifo and its folder go
    EXPECT_FALSE(file_exists(path));
    EXPECT_FALSE(file_exists(path.substr(0, path.rfind('/'))));
}

// A paced feed's schedule: the first frames at once (the burst), then one
// a period, `lead` before their time; a write the reader kept waiting puts
// the schedule behind it, the next frame one period from then.
TEST(FramePace, FramesJustInTimeFollowingAReaderThatFallsBehind) {
    using namespace std::chrono;
    const FramePace::Clock::time_point t0{seconds(100)};
    FramePace pace(25, 1, milliseconds(80));
    pace.opened(t0);
    EXPECT_EQ(pace.due(0), t0 - milliseconds(120));
    EXPECT_EQ(pace.due(3), t0);
    EXPECT_EQ(pace.due(28), t0 + seconds(1));
    pace.written(3, t0 + milliseconds(1), microseconds(500));  // taken at once: on schedule
    EXPECT_EQ(pace.due(4), t0 + milliseconds(40));
    // The reader stopped for two seconds (a pause): frame 4 went in late.
    pace.written(4, t0 + seconds(2), seconds(2) - milliseconds(40));
    EXPECT_EQ(pace.due(5), t0 + seconds(2) + milliseconds(40));
    EXPECT_EQ(pace.due(6), t0 + seconds(2) + milliseconds(80));
    // A write that waited less than half a frame leaves the schedule.
    pace.written(5, t0 + seconds(2) + milliseconds(60), milliseconds(19));
    EXPECT_EQ(pace.due(6), t0 + seconds(2) + milliseconds(80));
}

// A paced feed writes no frame before it is due: with its clock standing
// still the reader finds the burst and the lead and nothing more, one
// frame more for each period the clock moves on. Each frame is made when
// it goes (the source is asked then, not ahead).
TEST(LayerFeed, APacedFeedWritesEachFrameWhenItIsDue) {
    using namespace std::chrono;
    test::TempDir dir;
    std::atomic<std::int64_t> now_ms{0};
    std::atomic<std::uint64_t> asked{0};
    std::vector<std::uint8_t> frame(1000);
    auto feed = LayerFeed::start(
        dir.file("feed-XXXXXX"),
        [&](std::uint64_t k) -> const auto& {
            asked = k + 1;
            std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(k));
            return frame;
        },
        FramePace(25, 1, milliseconds(40)), [&] { return FramePace::Clock::time_point{milliseconds(now_ms.load())}; });
    ASSERT_TRUE(feed) << feed.error().message;
    const int fd = ::open((*feed)->path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> got;
    const auto read_until = [&](std::size_t bytes) {
        std::uint8_t buffer[4096];
        while (got.size() < bytes) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            got.insert(got.end(), buffer, buffer + n);
        }
    };
    read_until(3000);  // frames 0 (the burst), 1 (its time) and 2 (the lead) are due at once
    EXPECT_EQ(asked.load(), 3u);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);  // nothing more while the clock stands
    now_ms = 40;
    read_until(4000);
    EXPECT_EQ(got[3999], 3);
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    EXPECT_EQ(asked.load(), 4u);
    ::close(fd);
}

// What changes shows in the frames made after it, whatever the
// program's clock says: the info display asked from the time of the last
// frame made is in one of the next two frames the pipeline reads (one may
// be on its way already).
TEST(PictureLayer, AChangeShowsInTheNextFramesMade) {
    test::TempDir dir;
    Framebuffer fb = Framebuffer::in_memory(1280, 720);
    TextRenderer text(*Font::load(embedded_font_bytes(), nullptr), fb);
    PlayerDisplay display(600, {});
    display.set_info(InfoText{"A video", "A channel", "720p", 100, "keys", "", {}});
    auto layer = PictureLayer::start(text, display, dir.file("layer-XXXXXX"));
    ASSERT_TRUE(layer) << layer.error().message;
    const LayerGeometry g = info_layer(1280, 720);
    (*layer)->starting(g, 10, 100);
    const auto size = static_cast<std::size_t>(g.area.width) * static_cast<std::size_t>(g.area.height);
    std::vector<std::uint8_t> frame(size * 5 / 2);
    FILE* f = std::fopen((*layer)->input().fifo.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The alpha plane's pixel in the info display's box, near its top.
    const auto info_shown = [&] { return frame[size * 3 / 2 + 12 * 1280 + 320] != 0; };
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(std::fread(frame.data(), 1, frame.size(), f), frame.size());
        EXPECT_FALSE(info_shown());
    }
    EXPECT_GE((*layer)->made_ms(), 10000u + 40);
    display.show_info((*layer)->made_ms() + 1, 100);
    int reads = 0;
    while (reads < 4 && std::fread(frame.data(), 1, frame.size(), f) == frame.size()) {
        ++reads;
        if (info_shown()) break;
    }
    EXPECT_TRUE(info_shown());
    EXPECT_LE(reads, 2);
    std::fclose(f);
}

// ffmpeg reads the band from the fifo and lays it over the picture: the
// band's transparent part shows the picture, its box darkens it, its text
// is white.
TEST(LayerFeed, FfmpegLaysTheBandOverThePicture) {
    test::TempDir dir;
    Band band(640, 360);
    draw_caption_band(band.text, band.canvas(), {"Hello"});
    fill_rect(band.canvas(), 10, 4, 32, 16, kTheme.accent);  // a colour, in the band's clear half
    std::vector<std::uint8_t> frame;
    to_yuva420p(band.pixels.data(), band.geometry.width, band.geometry.height, frame);
    auto feed = LayerFeed::start(
        dir.file("feed-XXXXXX"), [&](std::uint64_t) -> const auto& { return frame; });
    ASSERT_TRUE(feed);
    const LayerInput layer{(*feed)->path(), band.geometry.width, band.geometry.height, band.geometry.y, 4};
    std::vector<std::string> argv = {
        "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=0x2040C0:s=640x360:r=10:d=1"};
    for (const auto& arg : layer_input_args(layer)) argv.push_back(arg);
    for (const auto& arg : layer_graph_args("scale=640:360", layer, 1)) argv.push_back(arg);
    argv.insert(argv.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra"});
    argv.push_back(dir.file("frame.raw"));
    const auto run = run_capture(argv);
    ASSERT_TRUE(run && run->exit_status == 0) << (run ? run->err : run.error().message);
    const std::string raw = dir.read("frame.raw");
    ASSERT_EQ(raw.size(), 640u * 360 * 4);
    const auto pixel = [&](std::int32_t x, std::int32_t y) {
        const auto* p = reinterpret_cast<const unsigned char*>(raw.data()) + (y * 640 + x) * 4;
        return std::array<int, 3>{p[2], p[1], p[0]};  // red, green, blue
    };
    const auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
        for (int i = 0; i < 3; ++i) {
            if (std::abs(a[i] - b[i]) > 24) return false;
        }
        return true;
    };
    EXPECT_TRUE(near(pixel(10, 10), {0x20, 0x40, 0xC0}));                    // above the band
    EXPECT_TRUE(near(pixel(2, band.geometry.y + 20), {0x20, 0x40, 0xC0}));   // the band's clear part
    EXPECT_TRUE(near(pixel(24, band.geometry.y + 12), {0xFF, 0x00, 0x33}));  // the colour, as drawn
    // In the band's lower half: the box's pixels darker than the picture,
    // some of the text's near white.
    int dark = 0, white = 0;
    for (std::int32_t y = band.geometry.y + band.geometry.height / 2; y < 360; ++y) {
        for (std::int32_t x = 200; x < 440; ++x) {
            const auto c = pixel(x, y);
            if (c[2] < 0x70) ++dark;
            if (c[0] > 0xD0 && c[1] > 0xD0 && c[2] > 0xD0) ++white;
        }
    }
    EXPECT_GT(dark, 100);
    EXPECT_GT(white, 10);
}

}  // namespace
}  // namespace mirabel
