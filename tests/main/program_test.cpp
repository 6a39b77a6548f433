// The real program binary, run headless in simulator mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "program_runner.hpp"
#include "test_util.hpp"

extern "C" {
#include "stb_image.h"
}

namespace mirabel {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::pair<int, int> image_size(const std::string& path) {
    int w = 0, h = 0, n = 0;
    if (!stbi_info(path.c_str(), &w, &h, &n)) return {0, 0};
    return {w, h};
}

TEST(Program, ScreenshotModeWritesTheLastPathAndTheDefaultSettings) {
    test::TempDir dir;
    auto r = test::run_program({dir.path()}, {"--screenshot", "first.png", "--screenshot", "shot.png"});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->exit_status, 0) << r->out;
    EXPECT_TRUE(contains(r->out, "[Native] Active region loaded from settings: VI\n"));
    EXPECT_TRUE(contains(r->out, "[Framebuffer] Notice: Could not open /dev/fb0 (Forced simulator mode). "
                                 "Initializing Desktop Simulator mode.\n"));
    EXPECT_TRUE(contains(r->out, "[Native] Rendering screenshot to: shot.png\n"));
    EXPECT_TRUE(contains(r->out, "[Native] Screenshot saved successfully: shot.png\n"));
    EXPECT_FALSE(contains(r->out, "session ended gracefully"));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"cache", "settings.json", "shot.png"}));
    EXPECT_EQ(dir.read("settings.json"), "{\n  \"region\": \"VI\"\n}");
    EXPECT_EQ(image_size(dir.file("shot.png")), std::make_pair(1280, 720));
}

TEST(Program, BrickProfileAndAKeptRegion) {
    test::TempDir dir;
    dir.write("settings.json", R"({"region":"JP","extra":1})");
    auto r = test::run_program({dir.path(), {"TRIMUI_DEVICE=BRICK"}}, {"--screenshot", "shot.jpg"});
    ASSERT_TRUE(r);
    EXPECT_TRUE(contains(r->out, "[Native] Active region loaded from settings: JP\n"));
    EXPECT_EQ(dir.read("settings.json"), R"({"region":"JP","extra":1})");  // a usable file is left alone
    EXPECT_EQ(image_size(dir.file("shot.jpg")), std::make_pair(1024, 768));
}

TEST(Program, FailedScreenshotIsReported) {
    test::TempDir dir;
    auto r = test::run_program({dir.path()}, {"--screenshot", "shot.bmp"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0);
    EXPECT_TRUE(contains(r->out, "[Native] Failed to save screenshot: "));
    EXPECT_FALSE(test::TempDir().path().empty());
}

// The interactive run ends on Menu through the shutdown sequence. A
// recording killall stands in for the real one, so nothing on this machine
// is signalled.
TEST(Program, MenuEndsTheSessionThroughTheShutdownSequence) {
    test::TempDir dir;
    dir.write("bin/killall", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/killall.log\"\n");
    ::chmod(dir.file("bin/killall").c_str(), 0755);
    auto r = test::run_program({dir.path(), {}, "m\n", dir.file("bin")}, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0) << r->out;
    const std::string tail = "=== Native MIRABEL session ended gracefully ===\n";
    ASSERT_GE(r->out.size(), tail.size());
    EXPECT_EQ(r->out.substr(r->out.size() - tail.size()), tail);
    EXPECT_EQ(dir.read("bin/killall.log"), "-CONT keymon\n-CONT MainUI\n");
}

}  // namespace
}  // namespace mirabel
