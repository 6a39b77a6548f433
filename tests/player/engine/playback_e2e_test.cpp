// A generated video played end to end in simulator mode: resolution from a
// local player endpoint, the real proxy and curl, and ffmpeg/ffplay reading
// "/video" and "/audio" from the proxy, headless (SDL's dummy drivers). The
// player runs in a PID namespace of its own, since it stops media processes
// by name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <thread>

#include "base/file_io.hpp"
#include "base/process.hpp"
#include "support/hls_stream.hpp"
#include "support/http_server.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

using test::contains;

bool have(const std::vector<std::string>& argv) {
    auto r = run_quiet(argv);
    return r && *r == 0;
}

class PlaybackEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have({"ffmpeg", "-version"}) || !have({"ffplay", "-version"})) MIRABEL_CANNOT_RUN("ffmpeg/ffplay missing");
        if (!have({"unshare", "--pid", "--fork", "--mount-proc", "true"})) MIRABEL_CANNOT_RUN("no PID namespaces here");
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
    std::string size_of_long_audio() { return size_of("long_audio.m4a"); }
    // An 8 s muxed video with sound, "long.mp4".
    bool make_long_video() {
        return have({"ffmpeg",    "-loglevel", "error",      "-y",
                     "-f",        "lavfi",     "-i",         "testsrc=d=8:s=320x180:r=25",
                     "-f",        "lavfi",     "-i",         "sine=f=440:d=8",
                     "-c:v",      "libx264",   "-preset",    "ultrafast",
                     "-pix_fmt",  "yuv420p",   "-c:a",       "aac",
                     "-shortest", "-movflags", "+faststart", dir_.file("long.mp4")});
    }

    // The play driver for `id` against the web API at `base`, headless in a
    // PID namespace of its own.
    static std::vector<std::string> driver_argv(const std::string& base, const std::string& id,
                                                const std::string& duration, const std::vector<std::string>& extra) {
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
        argv.insert(argv.end(), {MIRABEL_PLAY_DRIVER, base, id, duration});
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    // Runs the player for `id`; returns its output.
    std::string play(const test::LocalHttpServer& server, const std::string& id, const std::string& duration,
                     const std::vector<std::string>& extra = {}) {
        const auto argv = driver_argv(server.base() + "/yt", id, duration, extra);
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

    // 60 s of 2 s segments of a picture with its sound apart, made at once
    // and let out by the server as a live stream's are: 24 s at once, then
    // one every 2 s, the newest 40 s listed, the end tag once the file
    // "ended" exists; `refuse_once` (a segment's name) is refused once.
    Json growing_live_routes(const std::string& refuse_once = "") {
        if (::mkdir(dir_.file("hls").c_str(), 0755) != 0) return Json();
        if (!test::make_hls_stream(dir_.file("hls"), 60)) return Json();
        const auto live = [&](const char* playlist) {
            return Json{{"hls_live",
                         {{"playlist", dir_.file(std::string("hls/") + playlist)},
                          {"initial", 12},
                          {"window", 20},
                          {"end_file", dir_.file("ended")}}}};
        };
        Json folder = {{"dir", dir_.file("hls")}};
        if (!refuse_once.empty()) folder["refuse_once"] = refuse_once;
        return Json{{"/hls/master.m3u8", {{"file", dir_.file("hls/master.m3u8")}}},
                    {"/hls/p_0.m3u8", live("p_0.m3u8")},
                    {"/hls/p_1.m3u8", live("p_1.m3u8")},
                    {"/hls/", folder}};
    }
    // A live stream's player answer, its master playlist on `server`.
    static Json live_answer(const test::LocalHttpServer& server, const std::string& id) {
        return {{"playabilityStatus", {{"status", "OK"}}},
                {"videoDetails", {{"videoId", id}, {"isLive", true}}},
                {"streamingData", {{"hlsManifestUrl", server.base() + "/hls/master.m3u8"}}}};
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
    EXPECT_TRUE(contains(out, "-f rawvideo '/tmp/mirabel-picture-")) << out;
    EXPECT_TRUE(contains(out, "[Player] Video finished naturally at ")) << out;
    EXPECT_TRUE(contains(out, "(status: 0)")) << out;
    EXPECT_TRUE(contains(out, "RESULT Finished")) << out;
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
    EXPECT_TRUE(contains(out, "[Player] Spawning pipeline: ffmpeg -y -threads 4 -re -i ")) << out;
    EXPECT_TRUE(contains(out, "RESULT Finished")) << out;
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

// A player answer with one muxed stream at `url`.
Json muxed_answer(const std::string& url, const std::string& length) {
    return {
        {"playabilityStatus", {{"status", "OK"}}},
        {"streamingData",
         {{"formats", Json::array({{{"itag", 18}, {"url", url}, {"audioChannels", 2}, {"contentLength", length}}})}}}};
}

// The first addresses die part way (cut off, then refused with 403, as
// expired ones are): the proxy keeps the refusal, the session resolves the
// video again, and it plays from where it stopped to its natural end.
TEST_F(PlaybackEndToEnd, RefusedAddressesAreRenewedAndTheVideoPlaysToItsEnd) {
    ASSERT_TRUE(make_long_video());
    const std::size_t size = dir_.read("long.mp4").size();
    const std::size_t cut = size / 4;
    test::LocalHttpServer media(Json{
        {"/g1/long.mp4", Json::array({{{"file", dir_.file("long.mp4")}, {"ranges", true}, {"cut_after", cut}},
                                      {{"status", 403}, {"body", "<html>expired</html>"}}})},
        {"/g2/long.mp4", {{"file", dir_.file("long.mp4")}, {"ranges", true}}},
    });
    ASSERT_TRUE(media.ok());
    const std::string length = std::to_string(size);
    test::LocalHttpServer api(
        Json{{"/yt/youtubei/v1/player",
              Json::array({{{"body", muxed_answer(media.base() + "/g1/long.mp4", length).dump()}},
                           {{"body", muxed_answer(media.base() + "/g2/long.mp4", length).dump()}}})}});
    ASSERT_TRUE(api.ok());

    const std::string out = play(api, "e2eRenewal", "0:08");
    EXPECT_TRUE(contains(out, "[Proxy] Upstream refused /video with HTTP 403; ending the relay")) << out;
    EXPECT_TRUE(contains(out, "[Player] Upstream refused /video with HTTP 403; resolving the stream again")) << out;
    EXPECT_TRUE(contains(out, "[Player] Stream renewed; proxy on 127.0.0.1:")) << out;
    EXPECT_TRUE(contains(out, "Auto-resuming (1/5)...")) << out;
    EXPECT_FALSE(contains(out, "Auto-resuming (2/5)...")) << out;
    EXPECT_TRUE(contains(out, "[Player] Video finished naturally at ")) << out;
    EXPECT_TRUE(contains(out, "RESULT Finished")) << out;
    EXPECT_EQ(api.requests().size(), 2u);
    // The old addresses: the answer cut short, then the refusal (the proxy's
    // one retry); the new ones brought the rest of the file.
    std::vector<int> old_statuses;
    for (const auto& a : media.answers()) {
        if (a["path"] == "/g1/long.mp4") old_statuses.push_back(a["status"].get<int>());
    }
    EXPECT_EQ(old_statuses, (std::vector<int>{206, 403}));
    EXPECT_GE(sent_for(media, "/g2/long.mp4"), size - cut);
}

// Only the video's addresses die part way while the sound plays on: the
// session hears of the cut relay from the proxy (ffmpeg would play the sound
// over a frozen picture and end "naturally"), resolves the video again and
// plays the rest of the picture from the new addresses to its natural end.
TEST_F(PlaybackEndToEnd, AVideoStreamCutWhileTheSoundPlaysOnIsRenewed) {
    ASSERT_TRUE(make_long_video());
    ASSERT_TRUE(have({"ffmpeg", "-loglevel", "error", "-y", "-i", dir_.file("long.mp4"), "-an", "-c", "copy",
                      "-movflags", "+faststart", dir_.file("long_video.mp4")}));
    ASSERT_TRUE(have({"ffmpeg", "-loglevel", "error", "-y", "-i", dir_.file("long.mp4"), "-vn", "-c", "copy",
                      "-movflags", "+faststart", dir_.file("long_audio.m4a")}));
    const std::size_t size = dir_.read("long_video.mp4").size();
    const std::size_t cut = size / 4;
    const Json video = {{"file", dir_.file("long_video.mp4")}, {"ranges", true}};
    const Json audio = {{"file", dir_.file("long_audio.m4a")}, {"ranges", true}};
    Json cut_video = video;
    cut_video["cut_after"] = cut;
    test::LocalHttpServer media(Json{
        {"/g1/video.mp4", Json::array({cut_video, {{"status", 403}, {"body", "<html>expired</html>"}}})},
        {"/g1/audio.m4a", audio},
        {"/g2/video.mp4", video},
        {"/g2/audio.m4a", audio},
    });
    ASSERT_TRUE(media.ok());
    auto answer = [&](const std::string& generation) {
        const Json formats = Json::array({{{"itag", 134},
                                           {"url", media.base() + generation + "/video.mp4"},
                                           {"mimeType", "video/mp4"},
                                           {"contentLength", std::to_string(size)}},
                                          {{"itag", 140},
                                           {"url", media.base() + generation + "/audio.m4a"},
                                           {"mimeType", "audio/mp4"},
                                           {"contentLength", size_of_long_audio()},
                                           {"audioTrack", {{"audioIsDefault", true}}}}});
        return Json{{"playabilityStatus", {{"status", "OK"}}}, {"streamingData", {{"adaptiveFormats", formats}}}};
    };
    test::LocalHttpServer api(Json{
        {"/yt/youtubei/v1/player", Json::array({{{"body", answer("/g1").dump()}}, {{"body", answer("/g2").dump()}}})}});
    ASSERT_TRUE(api.ok());

    const std::string out = play(api, "e2eVideoCut", "0:08");
    EXPECT_TRUE(contains(out, "[Proxy] Upstream refused /video with HTTP 403; ending the relay")) << out;
    EXPECT_TRUE(contains(out, "[Player] A stream stopped coming through the proxy at ")) << out;
    EXPECT_TRUE(contains(out, "[Player] Upstream refused /video with HTTP 403; resolving the stream again")) << out;
    EXPECT_TRUE(contains(out, "[Player] Video finished naturally at ")) << out;
    EXPECT_TRUE(contains(out, "RESULT Finished")) << out;
    EXPECT_EQ(api.requests().size(), 2u);
    // The rest of the picture came from the new addresses: the new frames
    // after the cut, not the old frame frozen.
    EXPECT_GT(sent_for(media, "/g2/video.mp4"), size / 4);
}

// A card resolved ahead plays without a player request after A: the first
// media request follows A, and the only player request came before it.
TEST_F(PlaybackEndToEnd, AStreamResolvedAheadStartsWithoutAPlayerRequest) {
    test::LocalHttpServer media(Json{{"/media/muxed.mp4", {{"file", dir_.file("muxed.mp4")}, {"ranges", true}}}});
    ASSERT_TRUE(media.ok());
    test::LocalHttpServer api(Json{
        {"/yt/youtubei/v1/player",
         {{"body", muxed_answer(media.base() + "/media/muxed.mp4", size_of("muxed.mp4")).dump()}, {"delay", 0.8}}}});
    ASSERT_TRUE(api.ok());
    const std::string out = play(api, "e2ePrefetch", "", {"144", "prefetch"});
    EXPECT_TRUE(contains(out, "[Player] Using the stream resolved ahead for 'e2ePrefetch'")) << out;
    EXPECT_TRUE(contains(out, "RESULT Finished")) << out;
    const auto at = out.find("PRESS A AT ");
    ASSERT_NE(at, std::string::npos) << out;
    const double pressed = std::stod(out.substr(at + 11));
    const auto player_requests = api.requests();
    ASSERT_EQ(player_requests.size(), 1u);
    EXPECT_LT(player_requests[0]["time"].get<double>(), pressed);
    const auto media_requests = media.requests();
    ASSERT_FALSE(media_requests.empty());
    EXPECT_GT(media_requests[0]["time"].get<double>(), pressed);
}

// The player endpoint as the service meets each client of the profile: the
// answer for the client named in the request's body.
Json per_client(const Json& by_client) {
    Json by_body = Json::object();
    for (const auto& [client, answer] : by_client.items()) by_body["\"clientName\":\"" + client + "\""] = answer;
    return Json{{"by_body", by_body}};
}

// A recorded answer with the addresses of its formats pointed at local
// files: every picture at `video`, every sound at `audio`, every combined
// format at `muxed` (those not given keep their recorded, dead addresses),
// and its length the stand-in media's (2 s).
Json recorded_with(const char* name, const std::pair<std::string, std::size_t>& video,
                   const std::pair<std::string, std::size_t>& audio, const std::pair<std::string, std::size_t>& muxed) {
    auto text = read_file(test::fixtures_dir() + "/innertube/" + name, SIZE_MAX);
    Json answer = Json::parse(text ? *text : "{}");
    auto point = [](Json& f, const std::pair<std::string, std::size_t>& at) {
        if (at.first.empty() || !f.contains("url")) return;
        f["url"] = at.first;
        f["contentLength"] = std::to_string(at.second);
    };
    for (auto& f : answer["streamingData"]["adaptiveFormats"]) {
        point(f, f.value("mimeType", "").starts_with("audio/") ? audio : video);
    }
    if (answer["streamingData"].contains("formats")) {
        for (auto& f : answer["streamingData"]["formats"]) point(f, muxed);
    }
    if (answer.contains("videoDetails")) answer["videoDetails"]["lengthSeconds"] = "2";
    return Json{{"body", answer.dump()}};
}

const Json kBotCheckAnswer = {
    {"body", R"({"playabilityStatus":{"status":"LOGIN_REQUIRED","reason":"Sign in to confirm you’re not a bot"}})"}};

std::vector<std::string> player_requests_by_client(const test::LocalHttpServer& api) {
    std::vector<std::string> out;
    for (const auto& r : api.requests()) {
        out.push_back(Json::parse(r["body"].get<std::string>())["context"]["client"]["clientName"]);
    }
    return out;
}

using Names = std::vector<std::string>;

// VISIONOS is asked to sign in as a bot would be: IOS is asked next, and
// its answer (the recorded one, its addresses here) plays to its end.
TEST_F(PlaybackEndToEnd, ABotCheckOfTheFirstClientPlaysTheNextClientsAnswer) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("no recorded answers");
    test::LocalHttpServer media(Json{{"/ios/video.mp4", {{"file", dir_.file("video.mp4")}, {"ranges", true}}},
                                     {"/ios/audio.m4a", {{"file", dir_.file("audio.m4a")}, {"ranges", true}}}});
    ASSERT_TRUE(media.ok());
    const Json ios =
        recorded_with("player_ios_kX3nB4PpJko.json", {media.base() + "/ios/video.mp4", dir_.read("video.mp4").size()},
                      {media.base() + "/ios/audio.m4a", dir_.read("audio.m4a").size()}, {});
    test::LocalHttpServer api(
        Json{{"/yt/youtubei/v1/player", per_client({{"VISIONOS", kBotCheckAnswer}, {"IOS", ios}})}});
    ASSERT_TRUE(api.ok());
    const std::string out = play(api, "kX3nB4PpJko", "0:02");
    EXPECT_TRUE(contains(out, "[Player] VISIONOS refused: bot check (Sign in to confirm you’re not a bot)")) << out;
    EXPECT_TRUE(contains(out, "[Player] Asking as IOS 19.28.1")) << out;
    EXPECT_TRUE(contains(out, "RESULT Finished")) << out;
    EXPECT_EQ(player_requests_by_client(api), (Names{"VISIONOS", "IOS"}));
    EXPECT_GT(sent_for(media, "/ios/video.mp4"), 0u);
}

// Only ANDROID is served, with a SABR-only answer: its combined itag 18
// plays through the proxy, said to be the one quality; nothing else of the
// answer is asked.
TEST_F(PlaybackEndToEnd, ASabrOnlyAnswerPlaysItsCombinedFormatThroughTheProxy) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("no recorded answers");
    test::LocalHttpServer media(Json{{"/android/muxed.mp4", {{"file", dir_.file("muxed.mp4")}, {"ranges", true}}}});
    ASSERT_TRUE(media.ok());
    const Json refused = {{"file", test::fixtures_dir() + "/innertube/player_unplayable_not_available_visionos.json"}};
    const Json android = recorded_with("player_android_sabr_only_it3OtbTxQk0.json", {}, {},
                                       {media.base() + "/android/muxed.mp4", dir_.read("muxed.mp4").size()});
    test::LocalHttpServer api(
        Json{{"/yt/youtubei/v1/player",
              per_client({{"VISIONOS", refused}, {"IOS", kBotCheckAnswer}, {"ANDROID", android}})}});
    ASSERT_TRUE(api.ok());
    const std::string out = play(api, "it3OtbTxQk0", "0:02");
    EXPECT_TRUE(contains(out, "[Player] VISIONOS refused: not available to this client (This video is not available)"))
        << out;
    EXPECT_TRUE(contains(out, "[Player] 360p only: ")) << out;
    EXPECT_TRUE(contains(out, "RESULT Finished")) << out;
    EXPECT_EQ(player_requests_by_client(api), (Names{"VISIONOS", "IOS", "ANDROID"}));
    for (const auto& r : media.requests()) EXPECT_EQ(r["path"], "/android/muxed.mp4");
    EXPECT_GE(sent_for(media, "/android/muxed.mp4"), dir_.read("muxed.mp4").size());
}

// The service cuts the first client's stream after 2 MB and refuses it from
// then on (addresses far from old): the renewal asks the next client, and
// the video plays on from where it stood to its end.
TEST_F(PlaybackEndToEnd, AStreamTheServiceCutsIsRenewedWithTheNextClient) {
    ASSERT_TRUE(have({"ffmpeg",     "-loglevel",
                      "error",      "-y",
                      "-f",         "lavfi",
                      "-i",         "nullsrc=s=320x180:r=25:d=6,geq=lum='random(1)*255':cb=128:cr=128",
                      "-f",         "lavfi",
                      "-i",         "sine=f=440:d=6",
                      "-c:v",       "libx264",
                      "-preset",    "ultrafast",
                      "-crf",       "30",
                      "-pix_fmt",   "yuv420p",
                      "-c:a",       "aac",
                      "-shortest",  "-movflags",
                      "+faststart", dir_.file("noise.mp4")}));
    const std::size_t size = dir_.read("noise.mp4").size();
    const std::size_t cut = 2 * 1024 * 1024;
    ASSERT_GT(size, cut + 256 * 1024);
    const Json whole = {{"file", dir_.file("noise.mp4")}, {"ranges", true}};
    Json cut_off = whole;
    cut_off["cut_after"] = cut;
    cut_off["rate"] = 600 * 1024;  // the cut comes seconds into the video
    test::LocalHttpServer media(
        Json{{"/visionos/noise.mp4", Json::array({cut_off, {{"status", 403}}})}, {"/ios/noise.mp4", whole}});
    ASSERT_TRUE(media.ok());
    const std::string length = std::to_string(size);
    test::LocalHttpServer api(
        Json{{"/yt/youtubei/v1/player",
              per_client({{"VISIONOS", {{"body", muxed_answer(media.base() + "/visionos/noise.mp4", length).dump()}}},
                          {"IOS", {{"body", muxed_answer(media.base() + "/ios/noise.mp4", length).dump()}}}})}});
    ASSERT_TRUE(api.ok());
    const std::string out = play(api, "e2eServiceCut", "0:06");
    EXPECT_TRUE(contains(out, "[Proxy] Upstream refused /video with HTTP 403; ending the relay")) << out;
    EXPECT_TRUE(contains(out, "[Player] The service cut VISIONOS's stream; asking the next client")) << out;
    EXPECT_TRUE(contains(out, "[Player] Stream renewed; proxy on 127.0.0.1:")) << out;
    EXPECT_TRUE(contains(out, "[Player] Video finished naturally at ")) << out;
    EXPECT_TRUE(contains(out, "RESULT Finished")) << out;
    EXPECT_EQ(player_requests_by_client(api), (Names{"VISIONOS", "IOS"}));
    // The pipeline starts again at the second where the cut stream stopped.
    const auto stopped = out.find("[Player] A stream stopped coming through the proxy at ");
    ASSERT_NE(stopped, std::string::npos) << out;
    const int at = std::stoi(out.substr(stopped + 54));
    EXPECT_GT(at, 0) << out;
    const auto renewed = out.find("[Player] Stream renewed; proxy on 127.0.0.1:");
    const auto spawned = out.find("[Player] Spawning pipeline: ", renewed);
    ASSERT_NE(spawned, std::string::npos) << out;
    EXPECT_TRUE(contains(out.substr(spawned, out.find('\n', spawned) - spawned), "-ss " + std::to_string(at))) << out;
}

// A refusal that belongs to the video ends with one request and the
// service's reason.
TEST_F(PlaybackEndToEnd, AVideosRefusalIsOneRequestAndItsReason) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("no recorded answers");
    const Json members = {{"file", test::fixtures_dir() + "/innertube/player_unplayable_members_only_android.json"}};
    test::LocalHttpServer api(
        Json{{"/yt/youtubei/v1/player", per_client({{"VISIONOS", members}, {"IOS", kBotCheckAnswer}})}});
    ASSERT_TRUE(api.ok());
    const std::string out = play(api, "e2eMembers0", "");
    EXPECT_TRUE(contains(out, "[Player] VISIONOS refused: members only (")) << out;
    EXPECT_TRUE(contains(out, "[Player] Not playable: This video is available to this channel's members")) << out;
    EXPECT_TRUE(contains(out, "RESULT Failed")) << out;
    EXPECT_EQ(player_requests_by_client(api), (Names{"VISIONOS"}));
}

TEST_F(PlaybackEndToEnd, UnplayableAnswerEndsAsFailed) {
    test::LocalHttpServer api(
        Json{{"/yt/youtubei/v1/player", {{"body", R"({"playabilityStatus":{"status":"LOGIN_REQUIRED"}})"}}}});
    ASSERT_TRUE(api.ok());
    const std::string out = play(api, "e2eLogin", "");
    EXPECT_TRUE(contains(out, "[Player] Playability status: \"LOGIN_REQUIRED\"")) << out;
    EXPECT_TRUE(contains(out, "[Player] Failed to resolve playable stream for 'e2eLogin'.")) << out;
    EXPECT_TRUE(contains(out, "[Player] Not playable: This video cannot be played here")) << out;
    EXPECT_TRUE(contains(out, "RESULT Failed")) << out;
}

// A live answer (isLive, its HLS master playlist on the local upstream:
// a picture variant with its sound apart, whose playlists end) plays
// through the proxy's "/live/" paths and ends naturally with the stream.
TEST_F(PlaybackEndToEnd, ALiveStreamPlaysThroughItsPlaylistsToItsEnd) {
    ASSERT_EQ(::mkdir(dir_.file("hls").c_str(), 0755), 0);
    ASSERT_TRUE(test::make_hls_stream(dir_.file("hls"), 4));
    const Json routes = test::hls_folder_routes(dir_.file("hls"), "/hls/");
    std::size_t segments = 0;
    for (const auto& [path, route] : routes.items()) segments += path.ends_with(".ts");
    ASSERT_GE(segments, 4u);
    test::LocalHttpServer server(routes);
    ASSERT_TRUE(server.ok());
    const Json answer = {
        {"playabilityStatus", {{"status", "OK"}}},
        {"videoDetails", {{"videoId", "e2eLive"}, {"isLive", true}}},
        {"streamingData",
         {{"hlsManifestUrl", server.base() + "/hls/master.m3u8"},
          // A live answer's formats have no length: they are not played.
          {"adaptiveFormats",
           Json::array({{{"itag", 134}, {"url", server.base() + "/nothing"}, {"mimeType", "video/mp4"}}})}}}};
    test::LocalHttpServer api(Json{{"/yt/youtubei/v1/player", {{"body", answer.dump()}}}});
    ASSERT_TRUE(api.ok());

    const std::string out = play(api, "e2eLive", "");
    EXPECT_TRUE(contains(out, "[Player] Stream resolved! Live stream (HLS)")) << out;
    EXPECT_TRUE(contains(out, "/live/master.m3u8")) << out;
    EXPECT_TRUE(contains(out, "[Player] Video finished naturally at ")) << out;
    EXPECT_TRUE(contains(out, "RESULT Finished")) << out;
    std::size_t fetched = 0;
    for (const auto& request : server.requests()) {
        const std::string path = request.value("path", "");
        EXPECT_NE(path, "/nothing");
        if (path.ends_with(".ts")) ++fetched;
    }
    EXPECT_EQ(fetched, segments);
}

// A live stream that grows as it plays (60 s of segments let out by the
// server as a live stream's are: 24 s at once, then one every 2 s): it plays
// from the edge, the first refusal of a segment renews the stream, Left goes
// 15 s behind the edge and Right back to it, and once the playlist gains its
// end tag the session ends naturally.
TEST_F(PlaybackEndToEnd, ALiveStreamThatGrowsPlaysSeeksRenewsAndEnds) {
    test::LocalHttpServer server(growing_live_routes("s_0_13.ts"));
    ASSERT_TRUE(server.ok());
    const Json answer = live_answer(server, "e2eGrowing");
    test::LocalHttpServer api(Json{{"/yt/youtubei/v1/player", {{"body", answer.dump()}}}});
    ASSERT_TRUE(api.ok());

    dir_.write("keys", "");
    const std::string log = dir_.file("driver.log");
    std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" > '" + log + "' 2>&1", "sh"};
    for (auto& word : driver_argv(api.base() + "/yt", "e2eGrowing", "LIVE", {"144", "keys", dir_.file("keys")})) {
        argv.push_back(std::move(word));
    }
    std::atomic<bool> done{false};
    std::thread driver([&] {
        (void)run_capture(argv);
        done = true;
    });
    const auto said = [&](const std::string& text) { return contains(dir_.read("driver.log"), text); };
    const auto video_segments = [&] {
        std::size_t n = 0;
        for (const auto& request : server.requests()) n += request.value("path", "").starts_with("/hls/s_0_");
        return n;
    };
    // Waits for an event, at most two minutes (then the checks below fail).
    const auto wait_for = [&](const std::function<bool()>& event) {
        for (int i = 0; i < 2400 && !event() && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return event();
    };
    EXPECT_TRUE(wait_for([&] { return said("Stream renewed"); })) << dir_.read("driver.log");
    // Left once the renewed stream plays: its playlist read again (the
    // window known) and its segments coming. Pressed before, it finds no
    // window to go back in (a slow, emulated player can be that late).
    const std::size_t renewed = video_segments();
    EXPECT_TRUE(wait_for([&] { return video_segments() >= renewed + 2; }));
    dir_.write("keys", "l");
    EXPECT_TRUE(wait_for([&] { return said("[Player] Live: 00:15 behind the edge"); })) << dir_.read("driver.log");
    const std::size_t behind = video_segments();
    EXPECT_TRUE(wait_for([&] { return video_segments() >= behind + 3; }));
    dir_.write("keys", "lr");
    EXPECT_TRUE(wait_for([&] { return said("[Player] Live: to the edge"); })) << dir_.read("driver.log");
    const std::size_t back = video_segments();
    EXPECT_TRUE(wait_for([&] { return video_segments() >= back + 2; }));
    dir_.write("ended", "");
    EXPECT_TRUE(wait_for([&] { return done.load(); }));
    if (!done) dir_.write("keys", "lrb");  // it did not end: leave
    driver.join();
    const std::string out = dir_.read("driver.log");
    EXPECT_TRUE(contains(out, "[Player] Stream resolved! Live stream (HLS)")) << out;
    EXPECT_TRUE(contains(out, "/live/b15/master.m3u8")) << out;
    EXPECT_TRUE(contains(out, "[Player] Video finished naturally at ")) << out;
    EXPECT_TRUE(contains(out, "RESULT Finished")) << out;
    EXPECT_GE(video_segments(), 10u);  // 20 s and more of the picture
    if (std::getenv("MIRABEL_SHOW_LIVE_LOG")) std::cout << out;
}

// A live stream whose playlist, asked again, never ends: each ask is cut at
// its time bound, and the session says why the stream ended (once ffmpeg
// ends, or once no playlist has come for 30 s while it asks again), never
// that it finished.
TEST_F(PlaybackEndToEnd, ALiveStreamWhosePlaylistNeverEndsSaysWhyItEnded) {
    ASSERT_EQ(::mkdir(dir_.file("hls").c_str(), 0755), 0);
    ASSERT_TRUE(test::make_hls_stream(dir_.file("hls"), 6));
    Json routes = test::hls_folder_routes(dir_.file("hls"), "/hls/");
    for (const std::string track : {"p_0", "p_1"}) {
        // Still being written: no end tag, no playlist type.
        std::string text = dir_.read("hls/" + track + ".m3u8");
        for (const std::string tag : {"#EXT-X-ENDLIST\n", "#EXT-X-PLAYLIST-TYPE:VOD\n"}) {
            if (const auto at = text.find(tag); at != std::string::npos) text.erase(at, tag.size());
        }
        dir_.write("open_" + track + ".m3u8", text);
        const Json open = {{"file", dir_.file("open_" + track + ".m3u8")}};
        Json endless = open;  // its first bytes, then nothing for ever
        endless["stall_after"] = 16;
        endless["stall"] = 600;
        routes["/hls/" + track + ".m3u8"] = Json::array({open, endless});
    }
    test::LocalHttpServer server(routes);
    ASSERT_TRUE(server.ok());
    test::LocalHttpServer api(Json{{"/yt/youtubei/v1/player", {{"body", live_answer(server, "e2eEndless").dump()}}}});
    ASSERT_TRUE(api.ok());
    const std::string out = play(api, "e2eEndless", "LIVE");
    EXPECT_TRUE(contains(out, "[Player] Stream resolved! Live stream (HLS)")) << out;
    EXPECT_TRUE(contains(out, ": The live stream ended: its playlist did not come whole within 10 s\n")) << out;
    EXPECT_FALSE(contains(out, "finished naturally")) << out;
    EXPECT_FALSE(contains(out, "RESULT Finished")) << out;
}

// Release 1.4.3: a live stream sent to the background goes on as sound
// from the same proxy's playlists, comes back full screen through the kept
// proxy and stops.
TEST_F(PlaybackEndToEnd, ALiveStreamGoesOnInTheBackground) {
    test::LocalHttpServer server(growing_live_routes());
    ASSERT_TRUE(server.ok());
    test::LocalHttpServer api(Json{{"/yt/youtubei/v1/player", {{"body", live_answer(server, "e2eLiveSound").dump()}}}});
    ASSERT_TRUE(api.ok());
    const std::string out = play(api, "e2eLiveSound", "LIVE", {"143", "background"});
    EXPECT_TRUE(contains(out, "RESULT Minimize")) << out;
    // Its sound from the live playlists of the proxy (on whichever port it has).
    EXPECT_TRUE(contains(out,
                         "[Player] Spawning background audio pipeline: /usr/bin/ffmpeg  -threads 2 "
                         "-err_detect ignore_err -fflags +discardcorrupt -i \"http://127.0.0.1:"))
        << out;
    EXPECT_TRUE(contains(out, "/live/listen.m3u8\" -vn")) << out;
    EXPECT_TRUE(contains(out, "[Player] Reusing active HTTP streaming proxy on 127.0.0.1:")) << out;
    EXPECT_TRUE(contains(out, "PROXY RELEASED")) << out;
    std::size_t sound = 0;
    for (const auto& request : server.requests()) sound += request.value("path", "").starts_with("/hls/s_1_");
    EXPECT_GE(sound, 2u);
}

}  // namespace
}  // namespace mirabel
