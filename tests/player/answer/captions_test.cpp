#include "player/answer/captions.hpp"

#include <gtest/gtest.h>

#include "base/file_io.hpp"
#include "support/fixed_trust.hpp"
#include "support/http_server.hpp"
#include "support/peak_memory.hpp"
#include "support/tls_cases.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

// A track of automatic captions as the service writes json3: a window
// event first, words arriving in segments, a line break appended, the next
// line starting while the first still shows.
constexpr const char* kAutomatic = R"({"wireMagic":"pb3","pens":[{}],
 "wsWinStyles":[{},{"mhModeHint":2,"juJustifCode":0,"sdScrollDir":3}],
 "wpWinPositions":[{},{"apPoint":6,"ahHorPos":20,"avVerPos":100,"rcRows":2,"ccCols":40}],
 "events":[
  {"tStartMs":0,"dDurationMs":9000,"id":1,"wpWinPosId":1,"wsWinStyleId":1},
  {"tStartMs":160,"dDurationMs":4000,"wWinId":1,"segs":[{"utf8":"hello","acAsrConf":0},{"utf8":" everyone","tOffsetMs":400,"acAsrConf":0}]},
  {"tStartMs":2150,"dDurationMs":2010,"wWinId":1,"aAppend":1,"segs":[{"utf8":"\n"}]},
  {"tStartMs":2160,"dDurationMs":3000,"wWinId":1,"segs":[{"utf8":"welcome "},{"utf8":"back","tOffsetMs":300}]},
  {"tStartMs":5200,"dDurationMs":1000,"wWinId":1,"segs":[]},
  {"tStartMs":6000,"dDurationMs":1500,"segs":[{"utf8":"  "}]}
 ]})";

// An uploader's own track: cues with line breaks, other scripts, one
// written out of order.
constexpr const char* kOwn = R"({"events":[
  {"tStartMs":1000,"dDurationMs":2000,"segs":[{"utf8":"Xin chào\nthế giới"}]},
  {"tStartMs":7000,"dDurationMs":1000,"segs":[{"utf8":"最後"}]},
  {"tStartMs":4000,"dDurationMs":2000,"segs":[{"utf8":"こんにちは\n\nМир\nthird line"}]}
 ]})";

TEST(Captions, Json3CuesAndTheLinesShownAtEachTime) {
    const auto automatic = read_json3_captions(kAutomatic);
    ASSERT_TRUE(automatic) << automatic.error().message;
    EXPECT_EQ(*automatic, (std::vector<Cue>{{160, 4160, {"hello everyone"}}, {2160, 5160, {"welcome back"}}}));
    const auto own = read_json3_captions(kOwn);
    ASSERT_TRUE(own);
    ASSERT_EQ(own->size(), 3u);
    EXPECT_EQ((*own)[1], (Cue{4000, 6000, {"こんにちは", "Мир", "third line"}}));
    const struct {
        const std::vector<Cue>* cues;
        std::uint32_t ms;
        std::vector<std::string> lines;
    } cases[] = {
        {&*automatic, 0, {}},
        {&*automatic, 160, {"hello everyone"}},
        {&*automatic, 3000, {"hello everyone", "welcome back"}},  // overlapping: both, the later below
        {&*automatic, 4160, {"welcome back"}},
        {&*automatic, 5160, {}},
        {&*own, 1500, {"Xin chào", "thế giới"}},
        {&*own, 3000, {}},
        {&*own, 4000, {"Мир", "third line"}},  // two lines at most: the last
        {&*own, 7999, {"最後"}},
    };
    for (const auto& c : cases) EXPECT_EQ(caption_lines_at(*c.cues, c.ms), c.lines) << c.ms;
}

// Automatic captions as the viewer sees them: each word from the time it
// is spoken (its tOffsetMs), the lines rolling up two at a time; a word
// written out of order shows with the one before it; an uploader's track
// shows whole lines at once.
TEST(Captions, AutomaticCaptionsRevealTheirWordsAsTheyAreSpoken) {
    const auto automatic = read_json3_captions(kAutomatic);
    ASSERT_TRUE(automatic);
    const auto own = read_json3_captions(kOwn);
    ASSERT_TRUE(own);
    const auto words = read_json3_captions(R"({"events":[
      {"tStartMs":1000,"dDurationMs":5000,"segs":[{"utf8":"one"},{"utf8":" two","tOffsetMs":500},
        {"utf8":" three","tOffsetMs":1500},{"utf8":" early","tOffsetMs":1200},{"utf8":" four","tOffsetMs":2000}]},
      {"tStartMs":4000,"dDurationMs":3000,"segs":[{"utf8":"next"},{"utf8":" line","tOffsetMs":300}]},
      {"tStartMs":5000,"dDurationMs":3000,"segs":[{"utf8":"third"},{"utf8":" one","tOffsetMs":600}]}]})");
    ASSERT_TRUE(words);
    const struct {
        const std::vector<Cue>* cues;
        std::uint32_t ms;
        std::vector<std::string> lines;
    } cases[] = {
        {&*automatic, 160, {"hello"}},
        {&*automatic, 559, {"hello"}},
        {&*automatic, 560, {"hello everyone"}},
        {&*automatic, 2160, {"hello everyone", "welcome"}},
        {&*automatic, 2460, {"hello everyone", "welcome back"}},
        {&*automatic, 4160, {"welcome back"}},
        {&*words, 1000, {"one"}},
        {&*words, 1500, {"one two"}},
        {&*words, 2499, {"one two"}},
        {&*words, 2500, {"one two three early"}},
        {&*words, 3000, {"one two three early four"}},
        {&*words, 4000, {"one two three early four", "next"}},
        {&*words, 5000, {"next line", "third"}},  // two lines: the oldest rolls off
        {&*words, 5600, {"next line", "third one"}},
        {&*own, 1000, {"Xin chào", "thế giới"}},
    };
    for (const auto& c : cases) EXPECT_EQ(caption_words_at(*c.cues, c.ms), c.lines) << c.ms;
    // The lines of the cues stay whole for every other use.
    EXPECT_EQ(caption_lines_at(*words, 1000), (std::vector<std::string>{"one two three early four"}));
}

TEST(Captions, DamagedFilesAreErrorsAndDamagedEventsAreSkipped) {
    for (const char* damaged : {"", "{\"events\":[{\"tStartMs\":0,", "[]", "{\"events\":{}}", "{\"wireMagic\":\"pb3\"}",
                                "\xEF\xBB\xBF{\"events\":[]}"}) {
        EXPECT_FALSE(read_json3_captions(damaged)) << damaged;
    }
    const auto skipped = read_json3_captions(R"({"events":[1,"x",{"segs":[{"utf8":"no time"}]},
        {"tStartMs":-5,"dDurationMs":10,"segs":[{"utf8":"negative"}]},
        {"tStartMs":0,"segs":[{"utf8":"no length"}]},
        {"tStartMs":0,"dDurationMs":10,"segs":[{"utf8":5},{"x":"y"},7]},
        {"tStartMs":4294967290,"dDurationMs":4294967295,"segs":[{"utf8":"at the end of time"}]},
        {"tStartMs":10,"dDurationMs":10,"segs":[{"utf8":"kept"}]}]})");
    ASSERT_TRUE(skipped);
    EXPECT_EQ(*skipped, (std::vector<Cue>{{10, 20, {"kept"}}, {4294967290u, 4294967295u, {"at the end of time"}}}));
    // A line past its bound is cut between characters.
    std::string long_line;
    for (int i = 0; i < 200; ++i) long_line += "ấ";
    const auto cut =
        read_json3_captions(R"({"events":[{"tStartMs":0,"dDurationMs":1,"segs":[{"utf8":")" + long_line + "\"}]}]}");
    ASSERT_TRUE(cut);
    EXPECT_LE(cut->front().lines.front().size(), kMaxCaptionLineBytes);
    EXPECT_EQ(long_line.rfind(cut->front().lines.front(), 0), 0u);
}

// The track each language setting picks from the recorded answers.
TEST(Captions, TheTrackForALanguage) {
    const std::string dir = test::fixtures_dir();
    if (dir.empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    const struct {
        const char* file;
        const char* language;
        const char* url_ends;  // nothing chosen when null
        bool translated;
    } cases[] = {
        {"player_visionos_Kn56bMZ9OE8.json", "en", "&lang=en&fmt=json3", false},
        {"player_visionos_Kn56bMZ9OE8.json", "en-GB", "&lang=en-GB&fmt=json3", false},
        {"player_visionos_Kn56bMZ9OE8.json", "ja", "&kind=asr&lang=ja&fmt=json3", false},
        {"player_visionos_Kn56bMZ9OE8.json", "vi", "&lang=en&fmt=json3&tlang=vi", true},
        {"player_visionos_Kn56bMZ9OE8.json", "xx", nullptr, false},
        {"player_visionos_Kn56bMZ9OE8.json", "off", nullptr, false},
        {"player_visionos_M4gD1WSo5mA.json", "en", "&lang=en&fmt=json3", false},
        {"player_visionos_cV5TjZCJkuA.json", "en", "&kind=asr&lang=en&fmt=json3", false},
        {"player_visionos_cV5TjZCJkuA.json", "de", "&kind=asr&lang=en&fmt=json3&tlang=de", true},
        {"player_visionos_live_X4VbdwhkE10.json", "en", nullptr, false},
        // Fifteen uploader's tracks, Arabic first, the service's default
        // English: a language family takes its own track, a translation is
        // made from the default, into the family's offered code.
        {"player_ios_kX3nB4PpJko.json", "zh-Hans", "&lang=zh&fmt=json3", false},
        {"player_ios_kX3nB4PpJko.json", "zh-CN", "&lang=zh&fmt=json3", false},
        {"player_ios_kX3nB4PpJko.json", "pt-BR", "&lang=pt&fmt=json3", false},
        {"player_ios_kX3nB4PpJko.json", "es-419", "&lang=es&fmt=json3", false},
        {"player_ios_kX3nB4PpJko.json", "en", "&key=yt8&lang=en&fmt=json3", false},
        {"player_ios_kX3nB4PpJko.json", "vi", "&key=yt8&lang=en&fmt=json3&tlang=vi", true},
        {"player_ios_kX3nB4PpJko.json", "zh-TW", "&key=yt8&lang=en&fmt=json3&tlang=zh-Hant", true},
        {"player_ios_kX3nB4PpJko.json", "uk-UA", "&key=yt8&lang=en&fmt=json3&tlang=uk", true},
    };
    for (const auto& c : cases) {
        const auto text = read_file(dir + "/innertube/" + c.file, SIZE_MAX);
        ASSERT_TRUE(text) << c.file;
        const PlayerAnswer answer = read_player_answer(*parse_json_text(*text));
        const auto chosen = choose_captions(answer, c.language);
        ASSERT_EQ(chosen.has_value(), c.url_ends != nullptr) << c.file << " " << c.language;
        if (!chosen) continue;
        EXPECT_TRUE(chosen->url.ends_with(c.url_ends)) << chosen->url;
        EXPECT_TRUE(chosen->url.starts_with("https://www.youtube.com/api/timedtext?")) << chosen->url;
        EXPECT_EQ(chosen->translated, c.translated) << c.file << " " << c.language;
    }
}

// The families languages are matched by, and the choice among tracks of
// one family: the exact code, then the uploader's kin before an automatic
// track; a translation from the default track, else an uploader's, else
// the automatic one.
TEST(Captions, LanguageFamiliesAndTheTrackTranslatedFrom) {
    const std::pair<const char*, const char*> families[] = {
        {"en", "en"},         {"en-GB", "en"},           {"pt-BR", "pt"},           {"PT", "pt"},
        {"es-419", "es"},     {"zh", "zh-hans"},         {"zh-Hans", "zh-hans"},    {"zh-CN", "zh-hans"},
        {"zh-SG", "zh-hans"}, {"zh-Hans-HK", "zh-hans"}, {"zh-Hant", "zh-hant"},    {"zh-TW", "zh-hant"},
        {"zh-HK", "zh-hant"}, {"zh-MO", "zh-hant"},      {"zh-Hant-TW", "zh-hant"}, {"fil", "fil"},
    };
    for (const auto& [code, family] : families) EXPECT_EQ(caption_language_family(code), family) << code;

    const auto track = [](const char* code, bool automatic) {
        return CaptionTrack{
            std::string("https://t.example/api/timedtext?v=x&lang=") + code + (automatic ? "&kind=asr" : ""), code,
            code, automatic};
    };
    const struct {
        std::vector<CaptionTrack> tracks;
        std::optional<std::size_t> default_caption;
        const char* language;
        const char* url_ends;  // nothing chosen when null
    } cases[] = {
        {{track("pt", true), track("pt-PT", false), track("pt-BR", false)},
         std::nullopt,
         "pt-BR",
         "lang=pt-BR&fmt=json3"},
        {{track("pt-BR", true), track("pt-PT", false)}, std::nullopt, "pt-BR", "lang=pt-PT&fmt=json3"},
        {{track("zh-Hans", true), track("zh", false)}, std::nullopt, "zh-Hans", "lang=zh&fmt=json3"},
        {{track("zh-TW", false)}, std::nullopt, "zh-Hant", "lang=zh-TW&fmt=json3"},
        {{track("zh-TW", false), track("ar", false)}, std::nullopt, "zh-Hans", "lang=zh-TW&fmt=json3&tlang=zh-Hans"},
        {{track("ar", false), track("en", false), track("en", true)}, 1, "de", "lang=en&fmt=json3&tlang=de"},
        {{track("ar", true), track("en", false)}, std::nullopt, "de", "lang=en&fmt=json3&tlang=de"},
        {{track("ar", true), track("en", false)}, 7, "de", "lang=en&fmt=json3&tlang=de"},  // no such track
        {{track("ar", true)}, std::nullopt, "de", "kind=asr&fmt=json3&tlang=de"},
        {{track("ar", true)}, std::nullopt, "xx", nullptr},
    };
    for (const auto& c : cases) {
        PlayerAnswer answer;
        answer.captions = c.tracks;
        answer.default_caption = c.default_caption;
        answer.translation_languages = {"de", "zh-Hans", "en"};
        const auto chosen = choose_captions(answer, c.language);
        ASSERT_EQ(chosen.has_value(), c.url_ends != nullptr) << c.language;
        if (!chosen) continue;
        EXPECT_TRUE(chosen->url.ends_with(c.url_ends)) << c.language << ": " << chosen->url;
    }
}

// The service names the default track of the default sound track; a track
// without a web address is not counted.
TEST(Captions, TheServicesDefaultTrack) {
    const Json answer = Json::parse(R"({"captions":{"playerCaptionsTracklistRenderer":{
        "captionTracks":[{"baseUrl":"file:///x","languageCode":"ar"},
                         {"baseUrl":"https://t.example/a?lang=ar","languageCode":"ar"},
                         {"baseUrl":"https://t.example/a?lang=en","languageCode":"en"}],
        "audioTracks":[{"defaultCaptionTrackIndex":1},{"defaultCaptionTrackIndex":2}],
        "defaultAudioTrackIndex":1}}})");
    const PlayerAnswer read = read_player_answer(answer);
    ASSERT_EQ(read.captions.size(), 2u);
    EXPECT_EQ(read.default_caption, 1u);
    Json first = answer;
    first["captions"]["playerCaptionsTracklistRenderer"].erase("defaultAudioTrackIndex");
    EXPECT_EQ(read_player_answer(first).default_caption, 0u);
    first["captions"]["playerCaptionsTracklistRenderer"]["audioTracks"][0]["defaultCaptionTrackIndex"] = 0;
    EXPECT_EQ(read_player_answer(first).default_caption, std::nullopt);  // the track left out
    first["captions"]["playerCaptionsTracklistRenderer"]["audioTracks"][0]["defaultCaptionTrackIndex"] = -1;
    EXPECT_EQ(read_player_answer(first).default_caption, std::nullopt);
}

// The chosen track through curl from the tests' server: read whole; a
// refusal, a track past its bound and a page that is not json3 are errors.
TEST(Captions, FetchedThroughCurl) {
    std::string huge = R"({"events":[)";
    while (huge.size() <= kMaxCaptionBytes) huge += R"({"tStartMs":0,"dDurationMs":1,"segs":[{"utf8":"x"}]},)";
    huge += "{}]}";
    test::LocalHttpServer server(Json{{"/api/timedtext", {{"body", kAutomatic}}},
                                      {"/gone", {{"status", 404}, {"body", "{\"events\":[]}"}}},
                                      {"/huge", {{"body", huge}}},
                                      {"/html", {{"body", "<html>no</html>"}}}});
    ASSERT_TRUE(server.ok());
    const auto cues = fetch_captions(server.base() + "/api/timedtext?v=x&lang=en&fmt=json3");
    ASSERT_TRUE(cues) << cues.error().message;
    EXPECT_EQ(cues->size(), 2u);
    EXPECT_EQ(server.requests().front().value("path", "").rfind("/api/timedtext", 0), 0u);
    for (const char* path : {"/gone", "/huge", "/html"}) EXPECT_FALSE(fetch_captions(server.base() + path)) << path;
    EXPECT_FALSE(fetch_captions("-K /etc/passwd"));
}

// Over https: the right certificate brings the track; each wrong one is
// refused with the line the player shows.
TEST(Captions, AWrongCertificateIsSaidWithItsReason) {
    const test::TestCertificates certs;
    ASSERT_TRUE(certs.ok());
    const test::FixedTrust trust({certs.authority(), {"127.0.0.1"}, {}});
    for (const auto& c : test::tls_cases()) {
        test::LocalHttpServer server(Json{{"*", {{"body", kAutomatic}}}}, certs.pair(c.cert));
        ASSERT_TRUE(server.ok()) << c.cert;
        const auto cues = fetch_captions(server.base() + "/api/timedtext?v=x&lang=en&fmt=json3");
        EXPECT_EQ(static_cast<bool>(cues), !c.reason) << c.cert;
        if (c.reason) {
            EXPECT_EQ(cues.error().message, "Could not reach YouTube securely: " + *c.reason);
        }
        (void)take_secure_failure();
    }
}

// A track as large as tracks may be, made of the smallest objects, costs
// what its cues do: the reader walks the text without building its tree
// (peak resident memory measured in a child).
// Not built under the sanitizers: their allocator has other costs.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(Json3Captions, ATrackOfSmallObjectsCostsWhatItsCuesDo) {
    const std::size_t size = kMaxCaptionBytes - 64;
    const auto peak = test::peak_memory_of(
        [&] {
            std::string text = R"({"events":[)";
            for (int i = 0; text.size() + 200 < size; ++i) {
                text += R"({"tStartMs":)" + std::to_string(i) +
                        R"(,"dDurationMs":1,"segs":[{"utf8":"a"},{},{},{}]},{},{},)";
            }
            return text + "{}]}";
        },
        [](const std::string& text) {
            const auto read = read_json3_captions(text);
            if (!read || read->size() != kMaxCues) ::_exit(3);
        });
    ASSERT_TRUE(peak) << "the track was not read whole, or the child failed";
    std::cout << "4 MB caption track: reading it added " << *peak / 1024 << " KiB at its peak ("
              << static_cast<double>(*peak) / size << " times the track)\n";
    EXPECT_LE(*peak, 8 * size);
}
#endif

}  // namespace
}  // namespace mirabel
