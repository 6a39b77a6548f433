#include "player/answer/resolve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "storage/records.hpp"
#include "support/http_server.hpp"
#include "test_util.hpp"
#include "youtube/curl.hpp"

namespace mirabel {
namespace {

TEST(PlayerRequest, BodyAndHeaders) {
    const std::string body = player_body("abc\"def");
    EXPECT_EQ(body, std::string(R"({"contentCheckOk":true,"context":{"client":{"clientName":"VISIONOS",)"
                                R"("clientVersion":"1.02","deviceMake":"Apple","deviceModel":"RealityDevice17,1",)"
                                R"("gl":"US","hl":"en","osName":"visionOS","osVersion":"26.5.23O471",)"
                                R"("userAgent":")") +
                        kPlayerUserAgent + R"(","visitorData":")" + kVisitorData +
                        R"("}},"playbackContext":{"contentPlaybackContext":{"html5Preference":"HTML5_PREF_WANTS",)"
                        R"("signatureTimestamp":20717}},"racyCheckOk":true,"videoId":"abc\"def"})");
    EXPECT_EQ(std::string(kPlayerUserAgent).size(), 116u);
    const std::string visitor = kVisitorData;
    EXPECT_EQ(visitor.size(), 516u);
    EXPECT_EQ(visitor.back(), '=');
    EXPECT_EQ(visitor.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(player_headers(),
              (std::vector<std::string>{"Content-Type: application/json", "X-YouTube-Client-Name: 101",
                                        "X-YouTube-Client-Version: 1.02", "Origin: https://www.youtube.com",
                                        std::string("User-Agent: ") + kPlayerUserAgent}));
}

struct Choice {
    const char* name;
    const char* answer;
    std::optional<ResolvedStream> want;
};

const Choice kPreferenceCases[] = {
    {"combined format with sound wins",
     R"({"streamingData":{"formats":[{"url":"https://m","audioChannels":2,"contentLength":"77"}],
         "adaptiveFormats":[{"url":"https://v","itag":134}]}})",
     ResolvedStream{"https://m", "", 77, 0}},
    {"combined without audioChannels is passed over",
     R"({"streamingData":{"formats":[{"url":"https://m"},{"url":"https://n","audioChannels":1.5}],
         "adaptiveFormats":[{"url":"https://v","itag":160}]}})",
     ResolvedStream{"https://v", "", 0, 0}},
    {"preference order, not array order",
     R"({"streamingData":{"adaptiveFormats":[{"url":"https://136","itag":136},{"url":"https://135","itag":135},
         {"url":"https://a","itag":140,"contentLength":"+12"}]}})",
     ResolvedStream{"https://135", "https://a", 0, 12}},
    {"any video/mp4 when no known itag",
     R"({"streamingData":{"adaptiveFormats":[{"url":"https://w","mimeType":"video/webm"},
         {"url":"https://x","mimeType":"video/mp4; codecs=\"avc1\"","contentLength":"5"}]}})",
     ResolvedStream{"https://x", "", 5, 0}},
    {"the default track wins over an earlier dub",
     R"({"streamingData":{"adaptiveFormats":[{"url":"https://v","itag":134},
         {"url":"https://dub","itag":140,"audioTrack":{"isAutoDubbed":true}},
         {"url":"https://orig","itag":140,"audioTrack":{"audioIsDefault":true}},
         {"url":"https://later","itag":140}]}})",
     ResolvedStream{"https://v", "https://orig", 0, 0}},
    {"without a default the last non-dub",
     R"({"streamingData":{"adaptiveFormats":[{"url":"https://v","itag":134},{"url":"https://a1","itag":140},
         {"url":"https://a2","itag":140},{"url":"https://dub","itag":140,"audioTrack":{"isAutoDubbed":true}}]}})",
     ResolvedStream{"https://v", "https://a2", 0, 0}},
    {"only dubs: the first one",
     R"({"streamingData":{"adaptiveFormats":[{"url":"https://v","itag":134},
         {"url":"https://d1","itag":140,"audioTrack":{"isAutoDubbed":true}},
         {"url":"https://d2","itag":140,"audioTrack":{"isAutoDubbed":true}}]}})",
     ResolvedStream{"https://v", "https://d1", 0, 0}},
    {"any audio/ without itag 140",
     R"({"streamingData":{"adaptiveFormats":[{"url":"https://v","itag":134},
         {"url":"https://o","mimeType":"audio/webm; codecs=\"opus\""}]}})",
     ResolvedStream{"https://v", "https://o", 0, 0}},
    {"length as a number counts 0",
     R"({"streamingData":{"adaptiveFormats":[{"url":"https://v","itag":134,"contentLength":500}]}})",
     ResolvedStream{"https://v", "", 0, 0}},
    {"addresses that are not web addresses are never taken",
     R"({"streamingData":{"formats":[{"url":"-o/tmp/x","audioChannels":2}],
         "adaptiveFormats":[{"url":"file:///etc/passwd","itag":134},{"url":"https://v","itag":135},
         {"url":"--config=/x","itag":140}]}})",
     ResolvedStream{"https://v", "", 0, 0}},
    {"signatureCipher only", R"({"streamingData":{"adaptiveFormats":[{"signatureCipher":"s=x","itag":134}]}})",
     std::nullopt},
    {"no streaming data", R"({"playabilityStatus":{"status":"LOGIN_REQUIRED"}})", std::nullopt},
    {"empty adaptive formats", R"({"streamingData":{"adaptiveFormats":[]}})", std::nullopt},
    {"negative itag", R"({"streamingData":{"adaptiveFormats":[{"url":"https://v","itag":-134}]}})", std::nullopt},
};

TEST(ChooseStreams, PreferenceOrder) {
    const auto& cases = kPreferenceCases;
    for (const auto& c : cases) {
        const auto got = choose_streams(Json::parse(c.answer));
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (!got) continue;
        EXPECT_EQ(got->video_url, c.want->video_url) << c.name;
        EXPECT_EQ(got->audio_url, c.want->audio_url) << c.name;
        EXPECT_EQ(got->video_length, c.want->video_length) << c.name;
        EXPECT_EQ(got->audio_length, c.want->audio_length) << c.name;
    }
}

// The itag of the format whose address was chosen.
std::optional<std::int64_t> itag_of(const Json& answer, const std::string& url) {
    for (const char* list : {"formats", "adaptiveFormats"}) {
        const auto& sd = answer["streamingData"];
        if (!sd.contains(list)) continue;
        for (const auto& f : sd[list]) {
            if (f.value("url", "") == url) return f["itag"].get<std::int64_t>();
        }
    }
    return std::nullopt;
}

TEST(ChooseStreams, RecordedPlayerAnswers) {
    const std::string dir = test::fixtures_dir();
    if (dir.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    struct Case {
        const char* file;
        std::optional<std::int64_t> video_itag;
        std::uint64_t video_length;
        std::optional<std::int64_t> audio_itag;
        std::uint64_t audio_length;
        const char* audio_track;  // the chosen track's id, when it has one
    };
    const Case cases[] = {
        {"player_android_it3OtbTxQk0.json", 18, 5275695, std::nullopt, 0, nullptr},
        {"player_tvhtml5_M4gD1WSo5mA.json", 18, 21007463, std::nullopt, 0, nullptr},
        {"player_ios_kX3nB4PpJko.json", 134, 30019612, 140, 15162359, "en.4"},
        {"player_visionos_Kn56bMZ9OE8.json", 134, 10979814, 140, 4916143, "en.4"},
        {"player_visionos_M4gD1WSo5mA.json", 134, 5543772, 140, 11664965, nullptr},
        {"player_visionos_cV5TjZCJkuA.json", 134, 6020319, 140, 7020704, "en-US.4"},
        {"player_visionos_live_X4VbdwhkE10.json", 134, 0, 140, 0, nullptr},
        {"player_web_signaturecipher_K4DyBUG242c.json", std::nullopt, 0, std::nullopt, 0, nullptr},
        {"player_unplayable_error_nonexistent_web.json", std::nullopt, 0, std::nullopt, 0, nullptr},
        {"player_unplayable_geo_tvembedded.json", std::nullopt, 0, std::nullopt, 0, nullptr},
        {"player_unplayable_live_offline.json", std::nullopt, 0, std::nullopt, 0, nullptr},
        {"player_unplayable_login_required_age_web.json", std::nullopt, 0, std::nullopt, 0, nullptr},
        {"player_unplayable_login_required_private_android.json", std::nullopt, 0, std::nullopt, 0, nullptr},
        {"player_unplayable_login_required_private_web.json", std::nullopt, 0, std::nullopt, 0, nullptr},
        {"player_unplayable_not_available_visionos.json", std::nullopt, 0, std::nullopt, 0, nullptr},
    };
    for (const auto& c : cases) {
        const auto text = read_file(dir + "/innertube/" + c.file, SIZE_MAX);
        ASSERT_TRUE(text) << c.file;
        const Json answer = *parse_json_bytes(*text);
        const auto got = choose_streams(answer);
        ASSERT_EQ(got.has_value(), c.video_itag.has_value()) << c.file;
        if (!got) continue;
        EXPECT_EQ(itag_of(answer, got->video_url), c.video_itag) << c.file;
        EXPECT_EQ(got->video_length, c.video_length) << c.file;
        EXPECT_EQ(got->has_separate_audio(), c.audio_itag.has_value()) << c.file;
        if (c.audio_itag) {
            EXPECT_EQ(itag_of(answer, got->audio_url), c.audio_itag) << c.file;
        }
        EXPECT_EQ(got->audio_length, c.audio_length) << c.file;
        if (c.audio_track) {
            for (const auto& f : answer["streamingData"]["adaptiveFormats"]) {
                if (f.value("url", "") == got->audio_url) {
                    EXPECT_EQ(f["audioTrack"]["id"], c.audio_track) << c.file;
                }
            }
        }
    }
}

// Each quality setting against the recorded answers: the highest H.264
// picture at or below it (the lowest above when none), the sound as with
// "auto"; an answer with a combined format takes the adaptive picture.
TEST(ChooseStreams, TheQualitySettingAgainstRecordedAnswers) {
    const std::string dir = test::fixtures_dir();
    if (dir.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    struct Case {
        const char* file;
        // The video itag for 144p, 240p, 360p, 480p, 720p, 1080p.
        std::array<std::int64_t, 6> itags;
    };
    const Case cases[] = {
        // 144 360 720 1080 only: 240p falls to 144p, 480p to 360p.
        {"player_visionos_M4gD1WSo5mA.json", {160, 160, 134, 134, 136, 137}},
        {"player_visionos_cV5TjZCJkuA.json", {160, 133, 134, 135, 136, 137}},
        {"player_visionos_live_X4VbdwhkE10.json", {160, 133, 134, 135, 136, 137}},
        // AV1 pictures of each height are passed over.
        {"player_ios_kX3nB4PpJko.json", {160, 133, 134, 135, 136, 137}},
        // Two H.264 pictures of 144 lines (160, 597): the lower bitrate. Up
        // to 720p only: 1080p takes 720p.
        {"player_android_it3OtbTxQk0.json", {597, 133, 134, 135, 136, 136}},
        // A combined format (18) and adaptive 134, 136, 137, 160.
        {"player_tvhtml5_M4gD1WSo5mA.json", {160, 160, 134, 134, 136, 137}},
    };
    for (const auto& c : cases) {
        const auto text = read_file(dir + "/innertube/" + c.file, SIZE_MAX);
        ASSERT_TRUE(text) << c.file;
        const Json json = *parse_json_bytes(*text);
        const PlayerAnswer answer = read_player_answer(json);
        const auto automatic = choose_streams(answer);
        ASSERT_TRUE(automatic) << c.file;
        for (std::size_t i = 0; i < c.itags.size(); ++i) {
            const auto got = choose_streams(answer, preference_for_quality(kQualities[i]));
            ASSERT_TRUE(got) << c.file << " " << kQualities[i];
            EXPECT_EQ(itag_of(json, got->video_url), c.itags[i]) << c.file << " " << kQualities[i];
            EXPECT_EQ(itag_of(json, got->audio_url), 140) << c.file << " " << kQualities[i];
            if (automatic->has_separate_audio()) {
                EXPECT_EQ(got->audio_url, automatic->audio_url) << c.file;
            }
        }
        EXPECT_EQ(choose_streams(answer, preference_for_quality("auto")), automatic) << c.file;
    }
    // Without any H.264 picture a quality is "auto".
    PlayerAnswer vp9;
    StreamFormat f;
    f.itag = 243;
    f.mime_type = "video/webm; codecs=\"vp9\"";
    f.height = 360;
    f.url = "https://243";
    vp9.adaptive_formats.push_back(f);
    EXPECT_EQ(choose_streams(vp9, preference_for_quality("720p")), choose_streams(vp9));
}

// A live answer plays through its HLS playlists (with the quality's
// height for the variant), never its segment addresses as files; one
// without a playlist says it cannot be played.
TEST(ChooseStreams, ALiveAnswerPlaysThroughItsPlaylists) {
    const std::string dir = test::fixtures_dir();
    if (dir.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const auto text = read_file(dir + "/innertube/player_visionos_live_X4VbdwhkE10.json", SIZE_MAX);
    ASSERT_TRUE(text);
    auto answer = std::make_shared<PlayerAnswer>(read_player_answer(*parse_json_bytes(*text)));
    const Resolution live = resolution_of(answer, preference_for_quality("720p"));
    ASSERT_TRUE(live);
    EXPECT_TRUE(live->is_live());
    EXPECT_TRUE(live->live_url.starts_with("https://manifest.googlevideo.com/api/manifest/hls_variant/"))
        << live->live_url;
    EXPECT_EQ(live->live_height, 720u);
    EXPECT_TRUE(live->video_url.empty());
    EXPECT_FALSE(live->has_separate_audio());
    answer->hls_url.clear();
    const Resolution none = resolution_of(answer);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.failure.reason, "This live stream cannot be played");
}

// What the user reads for each recorded refusal: the service's own words,
// the error screen's second line or the first message beside them.
TEST(PlayerAnswer, RecordedRefusalsGiveTheServicesReason) {
    const std::string dir = test::fixtures_dir();
    if (dir.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    struct Case {
        const char* file;
        const char* status;
        const char* reason;
        const char* detail;
    };
    const Case cases[] = {
        {"player_unplayable_not_available_visionos.json", "UNPLAYABLE", "This video is not available", ""},
        {"player_unplayable_login_required_private_android.json", "LOGIN_REQUIRED", "This video is private",
         "If the owner of this video has granted you access, please sign in."},
        {"player_unplayable_login_required_private_web.json", "LOGIN_REQUIRED", "Private video",
         "Sign in if you've been granted access to this video"},
        {"player_unplayable_login_required_age_web.json", "LOGIN_REQUIRED", "Sign in to confirm your age",
         "This video may be inappropriate for some users."},
        {"player_unplayable_members_only_android.json", "UNPLAYABLE",
         "This video is available to this channel's members on level: Magnificent Members (or any higher priced "
         "level).",
         ""},
        {"player_unplayable_live_offline.json", "LIVE_STREAM_OFFLINE", "This live event will begin in 18 hours.", ""},
        {"player_unplayable_error_nonexistent_web.json", "ERROR", "Video unavailable", ""},
        {"player_unplayable_geo_tvembedded.json", "UNPLAYABLE",
         "The uploader has not made this video available in your country", ""},
        {"player_unplayable_music_premium_android.json", "UNPLAYABLE",
         "This video is only available to Music Premium members", ""},
        // Playable for its client, but with no address this player takes.
        {"player_web_signaturecipher_K4DyBUG242c.json", "OK", kNoFormatsText, ""},
    };
    for (const auto& c : cases) {
        const auto text = read_file(dir + "/innertube/" + c.file, SIZE_MAX);
        ASSERT_TRUE(text) << c.file;
        const auto answer = std::make_shared<const PlayerAnswer>(read_player_answer(*parse_json_bytes(*text)));
        EXPECT_EQ(answer->playability.status, c.status) << c.file;
        const Resolution r = resolution_of(answer);
        ASSERT_FALSE(r) << c.file;
        EXPECT_EQ(r.failure.reason, c.reason) << c.file;
        EXPECT_EQ(r.failure.detail, c.detail) << c.file;
        EXPECT_EQ(r.answer, answer) << c.file;
    }
}

// The rest of the answer is kept for what comes after the first frame:
// the length, live or upcoming, the channel, the caption tracks and the
// HLS address; formats keep their size and picture.
TEST(PlayerAnswer, RecordedAnswersKeepDetailsFormatsAndTracks) {
    const std::string dir = test::fixtures_dir();
    if (dir.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const auto read = [&](const char* file) {
        return read_player_answer(*parse_json_bytes(*read_file(dir + "/innertube/" + file, SIZE_MAX)));
    };
    const PlayerAnswer vod = read("player_visionos_cV5TjZCJkuA.json");
    EXPECT_EQ(vod.details.length_seconds, 434u);
    EXPECT_EQ(vod.details.channel_id, "UCsTcErHg8oDvUnTzoqsYeNw");
    EXPECT_FALSE(vod.details.is_live);
    EXPECT_EQ(vod.adaptive_formats.size(), 79u);
    ASSERT_EQ(vod.captions.size(), 1u);
    EXPECT_EQ(vod.captions[0].language_code, "en");
    EXPECT_TRUE(vod.captions[0].automatic);
    EXPECT_FALSE(vod.hls_url.empty());
    const auto f134 = std::find_if(vod.adaptive_formats.begin(), vod.adaptive_formats.end(),
                                   [](const StreamFormat& f) { return f.itag == 134; });
    ASSERT_NE(f134, vod.adaptive_formats.end());
    EXPECT_EQ(f134->height, 360);
    EXPECT_EQ(f134->content_length, 6020319u);
    EXPECT_TRUE(f134->bitrate.has_value());

    const PlayerAnswer live = read("player_visionos_live_X4VbdwhkE10.json");
    EXPECT_TRUE(live.details.is_live);
    EXPECT_EQ(live.details.length_seconds, 0u);
    EXPECT_FALSE(live.hls_url.empty());

    const PlayerAnswer upcoming = read("player_unplayable_live_offline.json");
    EXPECT_TRUE(upcoming.details.is_upcoming);
    EXPECT_TRUE(upcoming.formats.empty());

    // A signatureCipher entry has no address this player may hand to curl.
    const PlayerAnswer cipher = read("player_web_signaturecipher_K4DyBUG242c.json");
    ASSERT_FALSE(cipher.adaptive_formats.empty());
    for (const auto& f : cipher.adaptive_formats) EXPECT_TRUE(f.url.empty());
}

// A preference other than the default changes the choice: the first itag
// of the preference that the answer has wins.
TEST(ChooseStreams, ThePreferenceDecides) {
    PlayerAnswer answer;
    for (std::int64_t itag : {134, 136, 140}) {
        StreamFormat f;
        f.itag = itag;
        f.url = "https://" + std::to_string(itag);
        answer.adaptive_formats.push_back(f);
    }
    EXPECT_EQ(choose_streams(answer)->video_url, "https://134");
    StreamPreference hd;
    hd.video_itags = {137, 136, 134};
    EXPECT_EQ(choose_streams(answer, hd)->video_url, "https://136");
    EXPECT_EQ(choose_streams(answer, hd)->audio_url, "https://140");
}

TEST(ResolveStream, ThroughCurlAgainstALocalEndpoint) {
    const std::string dir = test::fixtures_dir();
    const std::string answer =
        R"({"playabilityStatus":{"status":"OK"},"streamingData":{"adaptiveFormats":[
            {"url":"https://v","itag":134,"contentLength":"1000"},{"url":"https://a","itag":140,"contentLength":"20"}]}})";
    test::LocalHttpServer server(Json{
        {"/ok/youtubei/v1/player", {{"body", answer}, {"status", 500}}},
        {"/login/youtubei/v1/player", {{"body", R"({"playabilityStatus":{"status":"LOGIN_REQUIRED"}})"}}},
        {"/html/youtubei/v1/player", {{"body", "<html>no</html>"}}},
    });
    ASSERT_TRUE(server.ok());
    testing::internal::CaptureStdout();
    const auto stream = resolve_stream("vid", YouTubeHosts{server.base() + "/ok", "https://t"});
    const auto login = resolve_stream("vid", YouTubeHosts{server.base() + "/login", "https://t"});
    const auto html = resolve_stream("vid", YouTubeHosts{server.base() + "/html", "https://t"});
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stream);  // an HTTP error status does not decide: the answer parses
    EXPECT_EQ(stream->video_url, "https://v");
    EXPECT_EQ(stream->audio_length, 20u);
    EXPECT_FALSE(login);
    EXPECT_EQ(login.failure.reason, kNoFormatsText);
    EXPECT_FALSE(html);
    EXPECT_EQ(html.failure.reason, kNoConnectionText);
    EXPECT_NE(log.find("[Player] Curl output size: " + std::to_string(answer.size()) + " bytes, exit status: 0\n"),
              std::string::npos);
    EXPECT_NE(log.find("[Player] Playability status: \"OK\"\n"), std::string::npos);
    EXPECT_NE(log.find("[Player] Stream resolved! Video clen=1000, Audio clen=20\n"), std::string::npos);
    EXPECT_NE(log.find("[Player] Playability status: \"LOGIN_REQUIRED\"\n"), std::string::npos);
    EXPECT_NE(log.find("[Player] JSON parse error: "), std::string::npos);
    const auto request = server.requests().at(0);
    EXPECT_EQ(request["method"], "POST");
    EXPECT_EQ(request["path"], "/ok/youtubei/v1/player?prettyPrint=false");
    EXPECT_EQ(request["body"], player_body("vid"));
    EXPECT_EQ(request["headers"]["X-YouTube-Client-Name"], "101");
    EXPECT_EQ(request["headers"]["Origin"], "https://www.youtube.com");
    EXPECT_EQ(request["headers"]["User-Agent"], kPlayerUserAgent);
}

// The service as the chain meets it: one route of the player endpoint that
// answers each client by its name in the request's body.
Json player_route(const Json& by_client) {
    Json by_body = Json::object();
    for (const auto& [client, answer] : by_client.items()) by_body["\"clientName\":\"" + client + "\""] = answer;
    return Json{{"/youtubei/v1/player", {{"by_body", by_body}}}};
}

Json recorded(const char* name) { return Json{{"file", test::fixtures_dir() + "/innertube/" + name}}; }

Json answer_text(const char* text) { return Json{{"body", text}}; }

constexpr const char* kBotCheck =
    R"({"playabilityStatus":{"status":"LOGIN_REQUIRED","reason":"Sign in to confirm you’re not a bot"}})";

std::vector<std::string> clients_asked(const test::LocalHttpServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
        out.push_back(Json::parse(r["body"].get<std::string>())["context"]["client"]["clientName"]);
    }
    return out;
}

using Names = std::vector<std::string>;

Names names_of(const std::vector<ProfileClient>& clients) {
    Names out;
    for (const auto& c : clients) out.push_back(c.name);
    return out;
}

struct ChainFixture {
    test::TempDir dir;
    std::int64_t now = 1'800'000'000;
    ClientChain chain{dir.path(), [this] { return now; }};
};

TEST(ResolveChain, ABotCheckAsksTheNextClientWhichPlaysAndLeadsTheNextVideo) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("no recorded answers");
    test::LocalHttpServer server(
        player_route({{"VISIONOS", answer_text(kBotCheck)}, {"IOS", recorded("player_ios_kX3nB4PpJko.json")}}));
    ASSERT_TRUE(server.ok());
    ChainFixture f;
    testing::internal::CaptureStdout();
    const auto first =
        resolve_stream("kX3nB4PpJko", YouTubeHosts{server.base(), "https://t"}, real_machine(), nullptr, {}, &f.chain);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(first) << log;
    EXPECT_EQ(first->client, "IOS");
    EXPECT_TRUE(first->has_separate_audio());
    EXPECT_EQ(clients_asked(server), (Names{"VISIONOS", "IOS"}));
    // The first try is today's request, byte for byte.
    EXPECT_EQ(server.requests().at(0)["body"], player_body("kX3nB4PpJko"));
    EXPECT_EQ(server.requests().at(1)["headers"]["X-YouTube-Client-Name"], "5");
    EXPECT_NE(log.find("[Player] Asking as VISIONOS 1.02\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[Player] VISIONOS refused: bot check (Sign in to confirm you’re not a bot); the client's "
                       "refusal\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[Player] Asking as IOS 19.28.1\n"), std::string::npos) << log;

    // The next video starts with the client that worked, presenting the
    // visitor data its answer handed out.
    testing::internal::CaptureStdout();
    const auto second =
        resolve_stream("kX3nB4PpJko", YouTubeHosts{server.base(), "https://t"}, real_machine(), nullptr, {}, &f.chain);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(second);
    EXPECT_EQ(clients_asked(server), (Names{"VISIONOS", "IOS", "IOS"}));
    const Json body = Json::parse(server.requests().at(2)["body"].get<std::string>());
    EXPECT_EQ(body["context"]["client"]["visitorData"], "CgtTUDBnYm50STdBdyj858O5BjIKCgJERRIEEgAgIjoMCAEgjfjugcT_vJhn");
}

TEST(ResolveChain, AVideosRefusalEndsAtOnceWithTheServicesReason) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("no recorded answers");
    struct Case {
        Json answer;
        const char* said;
    };
    const Case cases[] = {
        {recorded("player_unplayable_members_only_android.json"),
         "This video is available to this channel's members on level: Magnificent Members (or any higher priced "
         "level)."},
        {recorded("player_unplayable_login_required_age_web.json"), "Sign in to confirm your age"},
        {answer_text(
             R"({"playabilityStatus":{"status":"UNPLAYABLE","reason":"This content isn’t available, try again later."}})"),
         kRateLimitText},
    };
    for (const auto& c : cases) {
        test::LocalHttpServer server(player_route({{"VISIONOS", c.answer}, {"IOS", answer_text(kBotCheck)}}));
        ASSERT_TRUE(server.ok());
        ChainFixture f;
        testing::internal::CaptureStdout();
        const auto r =
            resolve_stream("vid", YouTubeHosts{server.base(), "https://t"}, real_machine(), nullptr, {}, &f.chain);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(r);
        EXPECT_EQ(r.failure.reason, c.said);
        EXPECT_EQ(clients_asked(server), (Names{"VISIONOS"})) << c.said;
        EXPECT_EQ(f.chain.order().front().name, "VISIONOS") << "a refusal of the video is no client's fault";
    }
}

TEST(ResolveChain, ASabrOnlyAnswerPlaysItsCombinedFormatAlone) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("no recorded answers");
    test::LocalHttpServer server(player_route({{"VISIONOS", recorded("player_unplayable_not_available_visionos.json")},
                                               {"IOS", answer_text(kBotCheck)},
                                               {"ANDROID", recorded("player_android_sabr_only_it3OtbTxQk0.json")}}));
    ASSERT_TRUE(server.ok());
    ChainFixture f;
    testing::internal::CaptureStdout();
    const auto r = resolve_stream("it3OtbTxQk0", YouTubeHosts{server.base(), "https://t"}, real_machine(), nullptr,
                                  preference_for_quality("720p"), &f.chain);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r) << log;
    EXPECT_EQ(r->client, "ANDROID");
    EXPECT_FALSE(r->has_separate_audio());
    const Json answer = test::recorded_answer("player_android_sabr_only_it3OtbTxQk0.json");
    EXPECT_EQ(itag_of(answer, r->video_url), 18);
    EXPECT_NE(r->video_url, answer["streamingData"]["serverAbrStreamingUrl"].get<std::string>());
    EXPECT_EQ(single_quality_note(*r.answer), "360p only");
    EXPECT_TRUE(offered_heights(*r.answer).empty());
    EXPECT_NE(log.find("[Player] 360p only: "), std::string::npos) << log;
    EXPECT_EQ(clients_asked(server), (Names{"VISIONOS", "IOS", "ANDROID"}));
    for (const auto& req : server.requests()) EXPECT_EQ(req["path"], "/youtubei/v1/player?prettyPrint=false");
    // Both refused clients wait at the back, the longest refused first.
    EXPECT_EQ(names_of(f.chain.order()), (Names{"ANDROID", "VISIONOS", "IOS"}));
}

TEST(ResolveChain, ANonSabrAndroidAnswerIsTrustedForItsCombinedFormatOnly) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("no recorded answers");
    PlayerAnswer answer = read_player_answer(test::recorded_answer("player_android_it3OtbTxQk0.json"));
    EXPECT_FALSE(offered_heights(answer).empty());
    keep_trusted(answer, builtin_service_profile().clients.at(2));
    EXPECT_TRUE(offered_heights(answer).empty());
    const auto r = resolution_of(std::make_shared<const PlayerAnswer>(answer), preference_for_quality("1080p"));
    ASSERT_TRUE(r);
    EXPECT_EQ(single_quality_note(answer), "360p only");
    EXPECT_FALSE(r->has_separate_audio());
}

TEST(ResolveChain, ARenewalAfterACutAsksTheNextClientAndAfterTheLastNone) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("no recorded answers");
    test::LocalHttpServer server(player_route({{"VISIONOS", recorded("player_visionos_M4gD1WSo5mA.json")},
                                               {"IOS", recorded("player_ios_kX3nB4PpJko.json")},
                                               {"ANDROID", recorded("player_android_it3OtbTxQk0.json")}}));
    ASSERT_TRUE(server.ok());
    ChainFixture f;
    const YouTubeHosts hosts{server.base(), "https://t"};
    testing::internal::CaptureStdout();
    const auto ios = resolve_stream(renewal_ask("vid", "VISIONOS"), hosts, real_machine(), nullptr, {}, &f.chain);
    const auto android = resolve_stream(renewal_ask("vid", "IOS"), hosts, real_machine(), nullptr, {}, &f.chain);
    const auto none = resolve_stream(renewal_ask("vid", "ANDROID"), hosts, real_machine(), nullptr, {}, &f.chain);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ios && android);
    EXPECT_EQ(ios->client, "IOS");
    EXPECT_EQ(android->client, "ANDROID");
    EXPECT_FALSE(none);
    EXPECT_EQ(none.failure.reason, kStoppedServingText);
    EXPECT_EQ(clients_asked(server), (Names{"IOS", "ANDROID"}));
    EXPECT_EQ(Json::parse(server.requests().at(0)["body"].get<std::string>())["videoId"], "vid");
    EXPECT_NE(log.find("[Player] The service cut VISIONOS's stream; asking the next client\n"), std::string::npos);
}

}  // namespace
}  // namespace mirabel
