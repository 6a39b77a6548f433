// The simulator's picture: the desktop pipeline, run by a real ffmpeg,
// writes the frames the panel would show into the picture's fifo, and the
// reader hands each whole one to the window, at the simulator profile's
// size: the Smart Pro's 1280x720 filled, the Brick's 1024x768 with the
// 16:9 picture between black bars.
#include "player/screen/sim_picture.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "player/engine/pipeline.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

bool picture_tool_ok(const std::vector<std::string>& argv) {
    const auto r = run_quiet(argv);
    return r && *r == 0;
}

// What the window was handed last.
struct SeenWindow {
    std::mutex mutex;
    std::vector<std::uint32_t> frame;
    unsigned width = 0;
    unsigned height = 0;
    std::uint32_t at(unsigned x, unsigned y) {
        std::lock_guard lock(mutex);
        return frame.empty() ? 0 : frame[static_cast<std::size_t>(y) * width + x] & 0x00FFFFFF;
    }
};

// Each colour within a few steps of what it should be (the scaler and the
// picture's YUV round trip move them a little).
bool colour_near(std::uint32_t got, std::uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>((got >> shift) & 0xFF);
        const int b = static_cast<int>((want >> shift) & 0xFF);
        if (a - b > 24 || b - a > 24) return false;
    }
    return true;
}

TEST(SimPicture, ARealPipelinePlaysIntoTheWindowAtTheProfilesSize) {
    if (!picture_tool_ok({"ffmpeg", "-version"}) || !picture_tool_ok({"ffplay", "-version"}))
        MIRABEL_CANNOT_RUN("ffmpeg/ffplay missing");
    test::TempDir dir;
    // One second: the left half red, the right half blue, with sound.
    const std::string clip = dir.file("halves.mp4");
    ASSERT_TRUE(picture_tool_ok({"ffmpeg",
                                 "-v",
                                 "error",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "color=c=red:s=160x90:r=10:d=1",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "color=c=blue:s=160x90:r=10:d=1",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine=duration=1",
                                 "-filter_complex",
                                 "[0:v][1:v]hstack[v]",
                                 "-map",
                                 "[v]",
                                 "-map",
                                 "2:a",
                                 "-c:v",
                                 "mpeg4",
                                 "-q:v",
                                 "2",
                                 "-c:a",
                                 "aac",
                                 "-shortest",
                                 "-y",
                                 clip}));
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    struct Case {
        const char* screen;
        unsigned width, height;
        unsigned top;  // the picture's first row
    };
    for (const Case& c : {Case{"1280x720", 1280, 720, 0}, Case{"1024x768", 1024, 768, 96}}) {
        SeenWindow window;
        auto picture = SimPicture::start(dir.file("picture-XXXXXX"), c.width, c.height,
                                         [&](const std::uint32_t* pixels, unsigned w, unsigned h) {
                                             std::lock_guard lock(window.mutex);
                                             window.frame.assign(pixels, pixels + static_cast<std::size_t>(w) * h);
                                             window.width = w;
                                             window.height = h;
                                         });
        ASSERT_TRUE(picture) << picture.error().message;
        const VideoFilter vf = video_filter_for(std::string(c.screen));
        ASSERT_EQ(vf.screen_w, static_cast<int>(c.width));
        const std::string command = pipeline_command(MediaInput::of_file(clip), false, vf.filter, 0, false, 100,
                                                     std::nullopt, (*picture)->path());
        const auto ran = run_quiet({"sh", "-c", command});
        ASSERT_TRUE(ran && *ran == 0) << command;
        // Its ten frames, each whole (a piece of one would never be shown).
        ASSERT_TRUE((*picture)->wait_for_writers(1, std::chrono::seconds(10)));
        const std::uint64_t frames = (*picture)->frames();
        // The last frame, as a capture of the panel would give it (a pause
        // draws over it), is what the window was handed last.
        std::vector<std::uint32_t> captured(static_cast<std::size_t>(c.width) * c.height);
        ASSERT_TRUE((*picture)->copy_last(captured));
        EXPECT_TRUE(captured == window.frame);
        std::vector<std::uint32_t> wrong_size(16);
        EXPECT_FALSE((*picture)->copy_last(wrong_size));
        picture->reset();  // the reader has ended: what the window holds stays
        EXPECT_GE(frames, 8u) << c.screen;
        EXPECT_LE(frames, 11u) << c.screen;
        ASSERT_EQ(window.width, c.width);
        ASSERT_EQ(window.height, c.height);
        const unsigned middle = c.top + (c.height - 2 * c.top) / 2;
        EXPECT_TRUE(colour_near(window.at(c.width / 4, middle), 0xFF0000))
            << std::hex << window.at(c.width / 4, middle);
        EXPECT_TRUE(colour_near(window.at(c.width * 3 / 4, middle), 0x0000FF))
            << std::hex << window.at(c.width * 3 / 4, middle);
        if (c.top > 0) {
            EXPECT_EQ(window.at(c.width / 4, c.top / 2), 0u) << c.screen;  // the bar above
            EXPECT_EQ(window.at(c.width / 4, c.height - c.top / 2), 0u) << c.screen;
        }
    }
    ::unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace mirabel
