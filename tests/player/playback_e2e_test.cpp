// A generated video played end to end in simulator mode: resolution from a
// local player endpoint, the real proxy and curl, and ffmpeg/ffplay reading
// "/video" and "/audio" from the proxy, headless (SDL's dummy drivers). The
// player runs in a PID namespace of its own, since it stops media processes
// by name.
#include <gtest/gtest.h>

#include "base/process.hpp"
#include "support/http_server.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool have(const std::vector<std::string>& argv) {
    auto r = run_quiet(argv);
    return r && *r == 0;
}

class PlaybackEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have({"ffmpeg", "-version"}) || !have({"ffplay", "-version"})) GTEST_SKIP() << "ffmpeg/ffplay missing";
        if (!have({"unshare", "--pid", "--fork", "--mount-proc", "true"})) GTEST_SKIP() << "no PID namespaces here";
        const std::string src = "testsrc=d=2:s=320x180:r=25";
        ASSERT_TRUE(have({"ffmpeg", "-loglevel", "error",     "-y",        "-f",         "lavfi",
                          "-i",     src,         "-f",        "lavfi",     "-i",         "sine=f=440:d=2",
                          "-c:v",   "libx264",   "-preset",   "ultrafast", "-pix_fmt",   "yuv420p",
                          "-c:a",   "aac",       "-shortest", "-movflags", "+faststart", dir_.file("muxed.mp4")}));
        ASSERT_TRUE(have({"ffmpeg", "-loglevel", "error", "-y", "-i", dir_.file("muxed.mp4"), "-an", "-c", "copy",
                          "-movflags", "+faststart", dir_.file("video.mp4")}));
        ASSERT_TRUE(have({"ffmpeg", "-loglevel", "error", "-y", "-i", dir_.file("muxed.mp4"), "-vn", "-c", "copy",
                          "-movflags", "+faststart", dir_.file("audio.m4a")}));
    }

    std::string size_of(const std::string& name) { return std::to_string(dir_.read(name).size()); }

    // Runs the player for `id`; returns its output.
    std::string play(const test::LocalHttpServer& server, const std::string& id, const std::string& duration,
                     const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {"unshare",
                                         "--pid",
                                         "--fork",
                                         "--mount-proc",
                                         "env",
                                         "-u",
                                         "DISPLAY",
                                         "TRIMUI_SIMULATOR=1",
                                         "SDL_VIDEODRIVER=dummy",
                                         "SDL_AUDIODRIVER=dummy"};
        const std::string emulator = MIRABEL_TEST_EMULATOR;
        if (!emulator.empty()) argv.push_back(emulator);
        argv.insert(argv.end(), {MIRABEL_PLAY_DRIVER, server.base() + "/yt", id, duration});
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto r = run_capture(argv);
        EXPECT_TRUE(r);
        return r ? r->out : "";
    }

    // Body bytes the upstream sent for a path.
    static std::size_t sent_for(const test::LocalHttpServer& server, const std::string& path) {
        std::size_t total = 0;
        for (const auto& a : server.answers()) {
            if (a["path"] == path) total += a["sent"].get<std::size_t>();
        }
        return total;
    }

    test::TempDir dir_;
};

TEST_F(PlaybackEndToEnd, SeparateVideoAndAudioStreamsPlayThroughTheProxy) {
    test::LocalHttpServer server(Json{
        {"/media/video.mp4", {{"file", dir_.file("video.mp4")}, {"ranges", true}}},
        {"/media/audio.m4a", {{"file", dir_.file("audio.m4a")}, {"ranges", true}}},
        {"/yt/youtubei/v1/player", {{"body", "placeholder"}}},
    });
    ASSERT_TRUE(server.ok());
    // A player answer in the recorded shape, its addresses on the local upstream.
    const Json answer = {{"playabilityStatus", {{"status", "OK"}}},
                         {"streamingData",
                          {{"adaptiveFormats", Json::array({{{"itag", 134},
                                                             {"url", server.base() + "/media/video.mp4"},
                                                             {"mimeType", "video/mp4"},
                                                             {"contentLength", size_of("video.mp4")}},
                                                            {{"itag", 140},
                                                             {"url", server.base() + "/media/audio.m4a"},
                                                             {"mimeType", "audio/mp4"},
                                                             {"contentLength", size_of("audio.m4a")},
                                                             {"audioTrack", {{"audioIsDefault", true}}}}})}}}};
    test::LocalHttpServer api(Json{{"/yt/youtubei/v1/player", {{"body", answer.dump()}}}});
    ASSERT_TRUE(api.ok());

    const std::string out = play(api, "e2eSeparate", "");
    EXPECT_TRUE(contains(
        out, "[Player] Stream resolved! Video clen=" + size_of("video.mp4") + ", Audio clen=" + size_of("audio.m4a")))
        << out;
    EXPECT_TRUE(contains(out, "| ffplay -autoexit")) << out;
    EXPECT_TRUE(contains(out, "[Player] Video finished naturally at ")) << out;
    EXPECT_TRUE(contains(out, "(status: 0)")) << out;
    EXPECT_TRUE(contains(out, "RESULT NextVideo")) << out;
    // Every byte of both streams came from the upstream, through the proxy's curl.
    EXPECT_GE(sent_for(server, "/media/video.mp4"), dir_.read("video.mp4").size());
    EXPECT_GE(sent_for(server, "/media/audio.m4a"), dir_.read("audio.m4a").size());
    for (const auto& request : server.requests()) EXPECT_EQ(request["headers"]["User-Agent"], "Mozilla/5.0");
}

TEST_F(PlaybackEndToEnd, MuxedStreamPlaysFromVideoAlone) {
    test::LocalHttpServer server(Json{
        {"/media/muxed.mp4", {{"file", dir_.file("muxed.mp4")}, {"ranges", true}}},
    });
    ASSERT_TRUE(server.ok());
    const Json answer = {{"playabilityStatus", {{"status", "OK"}}},
                         {"streamingData",
                          {{"formats", Json::array({{{"itag", 18},
                                                     {"url", server.base() + "/media/muxed.mp4"},
                                                     {"audioChannels", 2},
                                                     {"contentLength", size_of("muxed.mp4")}}})},
                           {"adaptiveFormats", Json::array({{{"itag", 134}, {"url", server.base() + "/nothing"}}})}}}};
    test::LocalHttpServer api(Json{{"/yt/youtubei/v1/player", {{"body", answer.dump()}}}});
    ASSERT_TRUE(api.ok());

    const std::string out = play(api, "e2eMuxed", "");
    EXPECT_TRUE(contains(out, "Audio clen=0")) << out;
    EXPECT_TRUE(contains(out, "[Player] Spawning pipeline: ffplay -autoexit")) << out;
    EXPECT_TRUE(contains(out, "RESULT NextVideo")) << out;
    EXPECT_GE(sent_for(server, "/media/muxed.mp4"), dir_.read("muxed.mp4").size());
}

// Release 1.4.3: B sends the video to background audio from the same proxy,
// which full screen then reuses, until the sound is stopped.
TEST_F(PlaybackEndToEnd, BackgroundAudioRoundTripKeepsTheProxyUntilStopped) {
    for (const bool separate : {true, false}) {
        test::LocalHttpServer media(Json{
            {"/media/video.mp4", {{"file", dir_.file(separate ? "video.mp4" : "muxed.mp4")}, {"ranges", true}}},
            {"/media/audio.m4a", {{"file", dir_.file("audio.m4a")}, {"ranges", true}}},
        });
        ASSERT_TRUE(media.ok());
        Json formats = Json::array({{{"itag", 134},
                                     {"url", media.base() + "/media/video.mp4"},
                                     {"contentLength", size_of(separate ? "video.mp4" : "muxed.mp4")}}});
        if (separate) {
            formats.push_back(
                {{"itag", 140}, {"url", media.base() + "/media/audio.m4a"}, {"contentLength", size_of("audio.m4a")}});
        }
        const Json answer = {{"playabilityStatus", {{"status", "OK"}}},
                             {"streamingData", {{"adaptiveFormats", formats}}}};
        test::LocalHttpServer api(Json{{"/yt/youtubei/v1/player", {{"body", answer.dump()}}}});
        ASSERT_TRUE(api.ok());

        const std::string out = play(api, "e2eBackground", "10:00", {"143", "background"});
        EXPECT_TRUE(contains(out, "[Player] User pressed B: Returning to selection list (with background audio)"))
            << out;
        const auto first = out.find("RESULT Minimize");
        ASSERT_NE(first, std::string::npos) << out;
        EXPECT_NE(out.find("RESULT Minimize", first + 1), std::string::npos) << out;  // minimised twice
        const std::string audio_path = separate ? "/audio\" -vn" : "/video\" -vn";
        EXPECT_TRUE(contains(out, "[Player] Spawning background audio pipeline: /usr/bin/ffmpeg -ss ")) << out;
        EXPECT_TRUE(contains(out, audio_path)) << out;
        EXPECT_TRUE(contains(out, "[Player] Reusing active HTTP streaming proxy on 127.0.0.1:")) << out;
        EXPECT_TRUE(contains(out, "BACK TO FULL SCREEN AT ")) << out;
        EXPECT_TRUE(contains(out, "[Proxy] Listener terminated on port")) << out;
        EXPECT_TRUE(contains(out, "PROXY RELEASED")) << out;
        // Only one resolution: the second session reused the proxy.
        EXPECT_EQ(api.requests().size(), 1u);
        // The audio-only pipeline read its stream through the proxy.
        EXPECT_GT(sent_for(media, separate ? "/media/audio.m4a" : "/media/video.mp4"), 0u);
    }
}

TEST_F(PlaybackEndToEnd, UnplayableAnswerEndsAsCompleted) {
    test::LocalHttpServer api(
        Json{{"/yt/youtubei/v1/player", {{"body", R"({"playabilityStatus":{"status":"LOGIN_REQUIRED"}})"}}}});
    ASSERT_TRUE(api.ok());
    const std::string out = play(api, "e2eLogin", "");
    EXPECT_TRUE(contains(out, "[Player] Playability status: \"LOGIN_REQUIRED\"")) << out;
    EXPECT_TRUE(contains(out, "[Player] Failed to resolve playable stream for 'e2eLogin'.")) << out;
    EXPECT_TRUE(contains(out, "RESULT Completed")) << out;
}

}  // namespace
}  // namespace mirabel
