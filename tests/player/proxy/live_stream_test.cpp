// A live stream through the proxy: the paths it serves under "/live/", the
// status curl writes after a playlist, and ffmpeg playing an HLS stream of
// the tests' server (a variant with its sound apart, as the service sends
// it) from the proxy alone, with real curl.
#include "player/proxy/live_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/process.hpp"
#include "player/proxy/proxy.hpp"
#include "support/fake_machine.hpp"
#include "support/fixed_trust.hpp"
#include "support/hls_stream.hpp"
#include "support/http_server.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

TEST(LiveStream, ThePathsServed) {
    using K = LivePath::Kind;
    const std::pair<const char*, LivePath> cases[] = {
        {"/live/master.m3u8", {K::Master}},
        {"/live/video.m3u8", {K::Playlist, false}},
        {"/live/audio.m3u8?x=1", {K::Playlist, true}},
        {"/live/video/2680.ts", {K::Segment, false, 2680}},
        {"/live/audio/7.m4s", {K::Segment, true, 7}},
        {"/live/audio/map.mp4", {K::Map, true}},
        {"/live/b15/master.m3u8", {K::Master, false, 0, 15}},
        {"/live/b90/audio.m3u8", {K::Playlist, true, 0, 90}},
        {"/live/listen.m3u8", {K::Master, false, 0, 0, true}},
        {"/live/b30/listen.m3u8", {K::Master, false, 0, 30, true}},
        {"/live/b0/master.m3u8", {}},
        {"/live/bx/master.m3u8", {}},
        {"/live/b15", {}},
        {"/live/video/-1.ts", {}},
        {"/live/video/1.mp4", {}},
        {"/live/video/../master.m3u8", {}},
        {"/live/subtitles.m3u8", {}},
        {"/video", {}},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(parse_live_path(path), want) << path;
}

TEST(LiveStream, TheStatusAfterThePlaylist) {
    EXPECT_EQ(split_fetched_text("#EXTM3U\n#EXT-X-ENDLIST\n\n200").body, "#EXTM3U\n#EXT-X-ENDLIST\n");
    EXPECT_EQ(split_fetched_text("#EXTM3U\n\n200").status, 200);
    EXPECT_EQ(split_fetched_text("Forbidden\n403").status, 403);
    EXPECT_EQ(split_fetched_text("\n000").status, 0);  // no answer at all
    EXPECT_EQ(split_fetched_text("truncated").status, 0);
}

// A hostile master playlist cannot point the stream elsewhere: a variant on
// the loopback, a link-local or private address, or in plain http is not
// asked (a segment there is refused by the proxy, as every upstream is).
TEST(LiveStream, AddressesOffTheServicesHostsAreNotAsked) {
    const test::FixedTrust trust;
    for (const char* variant : {"http://127.0.0.1:9999/v.m3u8", "https://169.254.169.254/v.m3u8",
                                "https://10.0.0.1/v.m3u8", "http://manifest.googlevideo.com/v.m3u8"}) {
        test::FakeMachine sys;
        LiveStream live(sys, [] { return LiveStream::Clock::time_point{}; });
        sys.captures = {CapturedOutput{
            0, std::string("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=640x360\n") + variant + "\n\n200", ""}};
        int refused = 0;
        testing::internal::CaptureStdout();
        const auto text = live.playlist({LivePath::Kind::Playlist},
                                        "https://manifest.googlevideo.com/api/manifest/hls_variant/x", 0, 0, refused);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(text) << variant;
        EXPECT_EQ(sys.commands.size(), 1u) << variant;  // the master playlist only
    }
}

// A playlist that has not grown for 30 s has gone off air: from then on it
// is served as ended (ffmpeg ends) and the stream says so.
TEST(LiveStream, APlaylistThatStopsGrowingGoesOffAir) {
    test::FakeMachine sys;
    LiveStream::Clock::time_point now{};
    LiveStream live(sys, [&] { return now; });
    const auto media = [](int newest) {
        std::string text =
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(newest - 2) + "\n";
        for (int i = newest - 2; i <= newest; ++i)
            text += "#EXTINF:2,\nhttps://cdn.example/" + std::to_string(i) + ".ts\n";
        return CapturedOutput{0, text + "\n200", ""};
    };
    sys.captures = {
        CapturedOutput{
            0, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=640x360\nhttps://cdn.example/v.m3u8\n\n200", ""},
        media(10),
        media(11),
        media(11),
        media(11),
        CapturedOutput{
            0, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=640x360\nhttps://cdn.example/v.m3u8\n\n200", ""},
        media(12)};
    int refused = 0;
    const auto ended = [&] {
        const auto text = live.playlist({LivePath::Kind::Playlist}, "https://cdn.example/m.m3u8", 0, 0, refused);
        return text && text->ends_with("#EXT-X-ENDLIST\n");
    };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ended());
    now += std::chrono::seconds(2);
    EXPECT_FALSE(ended());  // grown
    now += std::chrono::seconds(29);
    EXPECT_FALSE(ended());  // 29 s without a new segment
    EXPECT_FALSE(live.off_air());
    now += std::chrono::seconds(1);
    EXPECT_TRUE(ended());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(live.off_air());
    EXPECT_TRUE(test::contains(log, "[Proxy] Live stream off air: its playlist has not grown for 30 s\n")) << log;
    // Renewed addresses (a new generation) are a stream of their own.
    testing::internal::CaptureStdout();
    const auto renewed = live.playlist({LivePath::Kind::Playlist}, "https://cdn.example/m.m3u8", 0, 1, refused);
    (void)testing::internal::GetCapturedStdout();
    ASSERT_TRUE(renewed);
    EXPECT_FALSE(renewed->ends_with("#EXT-X-ENDLIST\n"));
    EXPECT_FALSE(live.off_air());
}

// A playlist that did not come is kept as the reason the stream ended
// (said by the player when ffmpeg's reload then ends it), until the next
// one comes: one cut at its time bound (an answer that never ends), one too
// large, refused, unreadable or refused for its certificate.
TEST(LiveStream, WhyThePlaylistDidNotComeIsKeptUntilTheNextComes) {
    test::FakeMachine sys;
    LiveStream live(sys);
    const CapturedOutput master{
        0, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=640x360\nhttps://cdn.example/v.m3u8\n\n200", ""};
    const CapturedOutput media{0, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nhttps://cdn.example/1.ts\n\n200", ""};
    const CapturedOutput endless{28, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nhttps://cdn.ex", ""};
    const CapturedOutput unreadable{0, "no playlist\n200", ""};
    sys.captures = {master, media, endless, media, unreadable};
    int refused = 0;
    const auto ask = [&] {
        return live.playlist({LivePath::Kind::Playlist}, "https://cdn.example/m.m3u8", 0, 0, refused);
    };
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ask());
    EXPECT_EQ(live.failure(), "");
    EXPECT_FALSE(ask());
    EXPECT_EQ(live.failure(), "The live stream ended: its playlist did not come whole within 10 s");
    EXPECT_TRUE(ask());
    EXPECT_EQ(live.failure(), "");
    EXPECT_FALSE(ask());
    EXPECT_TRUE(live.failure().starts_with("The live stream ended: its playlist could not be read ("))
        << live.failure();
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(live_playlist_failure(0, true, 200, ""), "The live stream ended: its playlist was too large");
    EXPECT_EQ(live_playlist_failure(22, false, 403, ""),
              "The live stream ended: the service refused its playlist (HTTP 403)");
    EXPECT_EQ(live_playlist_failure(7, false, 0, ""), "The live stream ended: its playlist did not come (curl 7)");
    EXPECT_EQ(live_playlist_failure(60, false, 0, "curl: (60) SSL certificate problem: certificate has expired"),
              "Could not reach YouTube securely: the certificate has expired");
}

// An encoder that restarts numbers its segments from a lower media
// sequence: a new window, numbered on for ffmpeg after a discontinuity
// (the segments of the old window still served a while), never off air.
TEST(LiveStream, AMediaSequenceStartingAgainLowerIsANewWindow) {
    test::FakeMachine sys;
    LiveStream::Clock::time_point now{};
    LiveStream live(sys, [&] { return now; });
    const auto media = [](int first, int last) {
        std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
        for (int i = first; i <= last; ++i) text += "#EXTINF:2,\nhttps://cdn.example/" + std::to_string(i) + ".ts\n";
        return CapturedOutput{0, text + "\n200", ""};
    };
    sys.captures = {
        CapturedOutput{
            0, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=640x360\nhttps://cdn.example/v.m3u8\n\n200", ""},
        media(500, 502), media(0, 1), media(0, 2), media(1, 3)};
    int refused = 0;
    const auto read = [&] {
        auto text = live.playlist({LivePath::Kind::Playlist}, "https://cdn.example/m.m3u8", 0, 0, refused);
        return text ? *text : text.error().message;
    };
    testing::internal::CaptureStdout();
    EXPECT_TRUE(test::contains(read(), "#EXT-X-MEDIA-SEQUENCE:500\n"));
    now += std::chrono::seconds(20);
    const std::string restarted = read();
    EXPECT_TRUE(test::contains(restarted,
                               "#EXT-X-MEDIA-SEQUENCE:503\n#EXT-X-DISCONTINUITY\n#EXTINF:2.000,\n"
                               "video/503.ts\n#EXTINF:2.000,\nvideo/504.ts\n"))
        << restarted;
    EXPECT_EQ(live.segment_url({LivePath::Kind::Segment, false, 503}), "https://cdn.example/0.ts");
    EXPECT_EQ(live.segment_url({LivePath::Kind::Segment, false, 502}), "https://cdn.example/502.ts");
    now += std::chrono::seconds(20);
    EXPECT_TRUE(test::contains(read(), "#EXT-X-DISCONTINUITY\n#EXTINF:2.000,\nvideo/503.ts\n"));
    now += std::chrono::seconds(20);
    const std::string on = read();  // the new window moves on as a window does
    EXPECT_TRUE(test::contains(on, "#EXT-X-MEDIA-SEQUENCE:504\n#EXTINF:2.000,\nvideo/504.ts\n")) << on;
    EXPECT_EQ(live.segment_url({LivePath::Kind::Segment, false, 506}), "https://cdn.example/3.ts");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(live.off_air());
    EXPECT_FALSE(test::contains(on, "#EXT-X-ENDLIST"));
    EXPECT_TRUE(
        test::contains(log, "[Proxy] Live stream: its media sequence started again at 0, read as a new window\n"))
        << log;
}

// Addresses renewed while ffmpeg plays: the segments it read of the last
// playlist are still served until the next playlist comes, when the new
// master names the same variant; another variant starts afresh.
TEST(LiveStream, RenewedAddressesOfTheSameVariantServeTheSegmentsAlreadyListed) {
    const auto master = [](const char* resolution) {
        return CapturedOutput{0,
                              std::string("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=") + resolution +
                                  "\nhttps://cdn.example/v.m3u8\n\n200",
                              ""};
    };
    const CapturedOutput media{
        0, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:8\n#EXTINF:2,\nhttps://cdn.example/8.ts\n\n200",
        ""};
    for (const auto& [renewed, served] :
         {std::pair{"640x360", "https://cdn.example/8.ts"}, std::pair{"1280x720", ""}}) {
        test::FakeMachine sys;
        LiveStream live(sys);
        sys.captures = {master("640x360"), media, master(renewed)};
        int refused = 0;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(live.playlist({LivePath::Kind::Playlist}, "https://cdn.example/m1.m3u8", 0, 0, refused));
        ASSERT_TRUE(live.playlist({LivePath::Kind::Master}, "https://cdn.example/m2.m3u8", 0, 1, refused));
        (void)testing::internal::GetCapturedStdout();
        EXPECT_EQ(live.segment_url({LivePath::Kind::Segment, false, 8}), served) << renewed;
        // The height that plays is the variant's, what the player's menu
        // and display say.
        EXPECT_EQ(live.variant_height(), std::string(renewed) == "640x360" ? 360u : 720u) << renewed;
    }
    test::FakeMachine none;
    EXPECT_EQ(LiveStream(none).variant_height(), 0u);  // no master read yet
}

// Background audio of a stream whose variants carry their own sound reads
// the lowest variant, and the picture goes back to the chosen one after;
// with a sound rendition it reads the rendition as the picture does.
TEST(LiveStream, BackgroundAudioListensToTheLowestVariantWhenTheSoundIsMuxed) {
    const CapturedOutput muxed{
        0,
        "#EXTM3U\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.2\"\n"
        "https://cdn.example/360.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=150000,RESOLUTION=256x144,CODECS=\"avc1.42c00b,mp4a.40.5\"\n"
        "https://cdn.example/144.m3u8\n\n200",
        ""};
    const auto media = [](const char* name) {
        return CapturedOutput{0,
                              std::string("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:8\n#EXTINF:2,\n"
                                          "https://cdn.example/") +
                                  name + "/8.ts\n\n200",
                              ""};
    };
    test::FakeMachine sys;
    LiveStream live(sys);
    sys.captures = {muxed, media("144"), media("360")};
    int refused = 0;
    const std::string url = "https://cdn.example/master.m3u8";
    testing::internal::CaptureStdout();
    const auto listen = live.playlist({.kind = LivePath::Kind::Master, .listen = true}, url, 360, 0, refused);
    ASSERT_TRUE(listen);
    EXPECT_TRUE(test::contains(*listen, "BANDWIDTH=150000,RESOLUTION=256x144")) << *listen;
    ASSERT_TRUE(live.playlist({LivePath::Kind::Playlist}, url, 360, 0, refused));
    EXPECT_EQ(live.segment_url({LivePath::Kind::Segment, false, 8}), "https://cdn.example/144/8.ts");
    EXPECT_EQ(live.variant_height(), 144u);
    // Full screen again: the chosen variant.
    const auto master = live.playlist({LivePath::Kind::Master}, url, 360, 0, refused);
    ASSERT_TRUE(master);
    EXPECT_TRUE(test::contains(*master, "BANDWIDTH=900000,RESOLUTION=640x360")) << *master;
    EXPECT_EQ(live.segment_url({LivePath::Kind::Segment, false, 8}), "");  // nothing of the other variant
    ASSERT_TRUE(live.playlist({LivePath::Kind::Playlist}, url, 360, 0, refused));
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(live.segment_url({LivePath::Kind::Segment, false, 8}), "https://cdn.example/360/8.ts");

    // With a sound rendition, the same master as the picture's.
    const CapturedOutput rendition{
        0,
        "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",DEFAULT=YES,URI=\"https://cdn.example/a.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.2\",AUDIO=\"a\"\n"
        "https://cdn.example/360.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=150000,RESOLUTION=256x144,CODECS=\"avc1.42c00b,mp4a.40.5\",AUDIO=\"a\"\n"
        "https://cdn.example/144.m3u8\n\n200",
        ""};
    test::FakeMachine sys2;
    LiveStream apart(sys2);
    sys2.captures = {rendition};
    testing::internal::CaptureStdout();
    const auto heard = apart.playlist({.kind = LivePath::Kind::Master, .listen = true}, url, 360, 0, refused);
    const auto seen = apart.playlist({LivePath::Kind::Master}, url, 360, 0, refused);
    (void)testing::internal::GetCapturedStdout();
    ASSERT_TRUE(heard && seen);
    EXPECT_EQ(*heard, *seen);
    EXPECT_TRUE(test::contains(*heard, "URI=\"audio.m3u8\"")) << *heard;
}

bool runs(const std::vector<std::string>& argv) {
    auto r = run_quiet(argv);
    return r && *r == 0;
}

// What ffmpeg made of the proxy's stream: its streams' kinds and length.
struct Played {
    int status = -1;
    std::string streams;
    double seconds = 0;
};
Played play_through(std::uint16_t port, test::TempDir& out) {
    Played p;
    const auto run = run_capture({"ffmpeg", "-loglevel", "error", "-y", "-i",
                                  "http://127.0.0.1:" + std::to_string(port) + "/live/master.m3u8", "-map", "0:v",
                                  "-map", "0:a", "-c", "copy", "-f", "matroska", out.file("out.mkv")});
    if (!run) return p;
    p.status = run->exit_status;
    const auto probed = run_capture({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type:format=duration",
                                     "-of", "csv=p=0", out.file("out.mkv")});
    if (!probed || probed->exit_status != 0) return p;
    const std::string& text = probed->out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (line == "video" || line == "audio") {
            p.streams += (p.streams.empty() ? "" : ",") + line;
        } else if (!line.empty()) {
            p.seconds = std::atof(line.c_str());
        }
        at = end + 1;
    }
    return p;
}

// A 6 s stream of the tests' server behind a running proxy; the file named
// `refuse` is refused.
class LiveProxy : public ::testing::Test {
protected:
    void serve(const std::string& refuse = "") {
        if (!runs({"ffmpeg", "-version"})) MIRABEL_CANNOT_RUN("ffmpeg missing");
        ASSERT_TRUE(test::make_hls_stream(media_.path(), 6));
        routes_ = test::hls_folder_routes(media_.path(), "/hls/", refuse);
        server_ = std::make_unique<test::LocalHttpServer>(routes_);
        ASSERT_TRUE(server_->ok());
        ResolvedStream live;
        live.live_url = server_->base() + "/hls/master.m3u8";
        auto proxy = start_proxy(live, 0);
        ASSERT_TRUE(proxy);
        proxy_ = std::move(*proxy);
    }
    test::TempDir media_, out_;
    Json routes_;
    std::unique_ptr<test::LocalHttpServer> server_;
    std::unique_ptr<ProxyHandle> proxy_;
};

TEST_F(LiveProxy, FfmpegPlaysTheStreamFromTheProxyAlone) {
    ASSERT_NO_FATAL_FAILURE(serve());
    if (IsSkipped()) return;
    const Played played = play_through(proxy_->port(), out_);
    EXPECT_EQ(played.status, 0);
    EXPECT_EQ(played.streams, "video,audio");
    EXPECT_NEAR(played.seconds, 6.0, 0.5);
    // The service was asked for every segment once, by the proxy, never
    // by ffmpeg itself.
    std::vector<std::string> segments, made;
    for (const auto& request : server_->requests()) {
        const std::string path = request.value("path", "");
        if (path.ends_with(".ts")) segments.push_back(path);
        EXPECT_FALSE(test::contains(request.dump(), "Lavf/")) << path;
    }
    for (const auto& [path, route] : routes_.items()) {
        if (path.ends_with(".ts")) made.push_back(path);
    }
    std::sort(segments.begin(), segments.end());
    EXPECT_EQ(segments, made);
    EXPECT_EQ(proxy_->source()->cuts(), 0u);
}

// A refused playlist is kept as the stream's refusal (the player renews
// the addresses) and counted as a cut.
TEST_F(LiveProxy, ARefusedPlaylistIsKeptForThePlayer) {
    ASSERT_NO_FATAL_FAILURE(serve("p_1.m3u8"));
    if (IsSkipped()) return;
    (void)play_through(proxy_->port(), out_);
    const auto refusal = proxy_->source()->refusal();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, (UpstreamRefusal{403, "/live/audio.m3u8"}));
    EXPECT_GE(proxy_->source()->cuts(), 1u);
}

}  // namespace
}  // namespace mirabel
