/*
 * Checks the text forms of the stored records in both directions: settings, video lists, watch
 * history, past searches and downloads. The reading tests run tables of JSON texts through the
 * parsers, where an empty optional as the wanted result means the whole text is refused. The
 * writing tests compare the serializers' output byte for byte, then often parse it again and
 * expect equal values, so a change to a key, its order or its white space has to be made on both
 * sides. Most work on strings alone; two settings tests also save into a temporary directory, to
 * see what a save keeps of the file already there.
 */
#include "storage/records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <tuple>

#include "storage/files.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

// Has no channel id and keeps the default kind, so its written record ends at thumbnail_url. The
// exact texts expected below depend on that.
const VideoItem kVideo{"dQw4w9WgXcQ", "Title", "Channel", "1.2M views", "3:33", "https://i.ytimg.com/vi/x/hq.jpg"};

// An empty region means that the parse as a whole must fail, not that the settings read with a
// blank region.
struct ConfigCase {
    const char* name;
    std::string text;
    std::optional<std::string> region;
};

TEST(RecordReading, SettingsFollowTheReadingRules) {
    // An object must hold "region" exactly once and as text. An array gives the record's fields by
    // position, so ["FR"] reads as region FR, while ["FR","DE"] has one field too many and is
    // refused. Nothing but white space may stand around the value.
    const std::vector<ConfigCase> cases = {
        {"indented", "{\n  \"region\": \"US\"\n}", "US"},
        {"extra key with a number", R"({"region":"US","volume":7})", "US"},
        {"extra key with nested value", R"({"x":{"y":[1,2,{"z":null}]},"region":"JP"})", "JP"},
        {"four-space indentation and trailing newline", "{\n    \"region\": \"KR\"\n}\n", "KR"},
        {"surrounding white space", " \t\r\n{\"region\":\"GB\"}  \n", "GB"},
        {"any text is accepted", R"({"region":"Mars"})", "Mars"},
        {"record as array", R"(["FR"])", "FR"},
        {"region is a number", R"({"region":5})", std::nullopt},
        {"region is null", R"({"region":null})", std::nullopt},
        {"missing key", R"({"country":"US"})", std::nullopt},
        {"repeated key", R"({"region":"US","region":"JP"})", std::nullopt},
        {"array with two texts", R"(["FR","DE"])", std::nullopt},
        {"array with a number", R"([1])", std::nullopt},
        {"trailing text", R"({"region":"US"} x)", std::nullopt},
        {"two values", R"({"region":"US"}{"region":"US"})", std::nullopt},
        {"invalid UTF-8 in a string", "{\"region\":\"U\xff\"}", std::nullopt},
        {"invalid UTF-8 outside strings", "{\"region\":\"US\"}\xc3", std::nullopt},
        {"truncated", R"({"region":"US")", std::nullopt},
        {"empty file", "", std::nullopt},
        {"not an object", R"("US")", std::nullopt},
        {"nested too deep", std::string(200, '[') + std::string(200, ']'), std::nullopt},
        // Only the record's own keys count: other members are skipped
        // whatever they hold.
        {"repeated extra key", R"({"region":"US","note":1,"note":2})", "US"},
        {"extra key nested past any depth limit",
         R"({"x":)" + std::string(5000, '[') + std::string(5000, ']') + R"(,"region":"JP"})", "JP"},
        {"extra key with a number out of range", R"({"n":1e400,"region":"JP"})", "JP"},
        {"region given as a container", R"({"region":{"a":"US"}})", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{\"region\":\"US\"}", std::nullopt},
        {"NUL and more text after the value", std::string("{\"region\":\"US\"}\0{", 16), std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parse_config(c.text);
        if (c.region) {
            // An ASSERT leaves the test body at once, which keeps the next line from reading
            // through an empty optional; the cases after it do not run then. The EXPECT lines let
            // the loop go on.
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(got->region, *c.region) << c.name;
        } else {
            EXPECT_FALSE(got) << c.name;
        }
    }
}

// The parse is all or nothing: an unusable record gives an empty optional, not a list without that
// record. An empty list is a good result with count 0, so callers can tell the two apart.
TEST(RecordReading, VideoListsFollowTheReadingRules) {
    const std::string full = R"({"id":"a","title":"t","author":"au","views":"v","duration":"d","thumbnail_url":"u"})";
    struct Case {
        const char* name;
        std::string text;
        int count;  // -1: unusable
    };
    // Three kinds of key behave differently. The six main fields must each be there once, as text.
    // An unknown key may hold anything and even be repeated. "channel_id" lies between: it may be
    // missing, a value that is no text is ignored, but giving it twice refuses the list.
    const std::vector<Case> cases = {
        {"empty list", "[]", 0},
        {"one object", "[" + full + "]", 1},
        {"keys in any order and an extra key",
         R"([{"thumbnail_url":"u","duration":"d","views":"v","author":"au","title":"t","id":"a","x":[true]}])", 1},
        {"record as array of six texts", R"([["a","t","au","v","d","u"]])", 1},
        {"mixed forms", "[" + full + R"(,["b","t","au","v","d","u"]])", 2},
        {"missing thumbnail_url", R"([{"id":"a","title":"t","author":"au","views":"v","duration":"d"}])", -1},
        {"array with five texts", R"([["a","t","au","v","d"]])", -1},
        {"non-text field", R"([{"id":1,"title":"t","author":"au","views":"v","duration":"d","thumbnail_url":"u"}])",
         -1},
        {"repeated key in one record",
         R"([{"id":"a","id":"b","title":"t","author":"au","views":"v","duration":"d","thumbnail_url":"u"}])", -1},
        {"top level object", full, -1},
        {"repeated extra key in a record",
         R"([{"id":"a","x":1,"x":{"y":2},"title":"t","author":"au","views":"v","duration":"d","thumbnail_url":"u"}])",
         1},
        {"repeated key in an extra member",
         R"([{"id":"a","x":{"k":1,"k":2},"title":"t","author":"au","views":"v",)"
         R"("duration":"d","thumbnail_url":"u"}])",
         1},
        {"same key in two records", "[" + full + "," + full + "]", 2},
        {"record field holding an array",
         R"([{"id":["a"],"title":"t","author":"au","views":"v","duration":"d",)"
         R"("thumbnail_url":"u"}])",
         -1},
        {"with a channel id",
         R"([{"id":"a","title":"t","author":"au","views":"v","duration":"d",)"
         R"("thumbnail_url":"u","channel_id":"UCsXVk37bltHxD1rDPwtNM8Q"}])",
         1},
        {"channel id that is no text (ignored)",
         R"([{"id":"a","title":"t","author":"au","views":"v","duration":"d","thumbnail_url":"u","channel_id":7}])", 1},
        {"channel id given twice",
         R"([{"id":"a","title":"t","author":"au","views":"v","duration":"d","thumbnail_url":"u",)"
         R"("channel_id":"UCa","channel_id":"UCb"}])",
         -1},
        {"byte-order mark", "\xEF\xBB\xBF[]", -1},
        {"trailing comma", "[" + full + ",]", -1},
    };
    for (const auto& c : cases) {
        auto got = parse_videos(c.text);
        if (c.count < 0) {
            EXPECT_FALSE(got) << c.name;
        } else {
            ASSERT_TRUE(got) << c.name;
            // The cast avoids comparing signed with unsigned: count is an int because -1 marks a
            // refusal, and the branch above has already taken the negative values.
            EXPECT_EQ(static_cast<int>(got->size()), c.count) << c.name;
        }
    }
    // The table compares only sizes, so this pins which position fills which field: id, title,
    // author, views, duration, thumbnail_url. Reordering the fields would otherwise pass
    // unnoticed.
    auto one = parse_videos(R"([["a","t","au","v","d","u"]])");
    ASSERT_TRUE(one);
    EXPECT_EQ((*one)[0], (VideoItem{"a", "t", "au", "v", "d", "u"}));
}

TEST(RecordReading, HistoryFollowsTheReadingRules) {
    // Position and total must be whole numbers from 0 up, but size alone refuses nothing:
    // 99999999999 is held at 4294967295, the largest 32-bit value, and 1e400, which no double can
    // hold, reads as 0. The card's texts are optional: one of another type is left empty, while
    // one given twice refuses the list.
    const std::tuple<const char*, std::string, std::optional<WatchEntry>> cases[] = {
        {"object", R"([{"id":"a","title":"t","author":"x","position":45,"total":90,"extra":{"deep":[1]}}])",
         WatchEntry{"a", "t", "x", 45, 90}},
        {"array form", R"([["a","t","x",45,90]])", WatchEntry{"a", "t", "x", 45, 90}},
        {"past 32 bits", R"([["a","t","x",99999999999,1e400]])", WatchEntry{"a", "t", "x", UINT32_MAX, 0}},
        {"negative position", R"([["a","t","x",-1,90]])", std::nullopt},
        {"fractional position", R"([["a","t","x",4.5,90]])", std::nullopt},
        {"position as text", R"([["a","t","x","45",90]])", std::nullopt},
        {"missing total", R"([{"id":"a","title":"t","author":"x","position":45}])", std::nullopt},
        {"repeated field", R"([{"id":"a","id":"a","title":"t","author":"x","position":45,"total":9}])", std::nullopt},
        {"not a list", R"({"id":"a","title":"t","author":"x","position":45,"total":90})", std::nullopt},
        {"the card's texts",
         R"([{"id":"a","title":"t","author":"x","position":45,"total":90,"views":"9 views","duration":"1:30",)"
         R"("thumbnail_url":"https://i.ytimg.com/vi/a/mqdefault.jpg","channel_id":"UCsXVk37bltHxD1rDPwtNM8Q"}])",
         WatchEntry{"a", "t", "x", 45, 90, "9 views", "1:30", "https://i.ytimg.com/vi/a/mqdefault.jpg",
                    "UCsXVk37bltHxD1rDPwtNM8Q"}},
        {"a card text that is no text is skipped",
         R"([{"id":"a","title":"t","author":"x","position":45,"total":90,"views":9,"duration":["1:30"]}])",
         WatchEntry{"a", "t", "x", 45, 90}},
        {"a card text given twice",
         R"([{"id":"a","title":"t","author":"x","position":45,"total":90,"views":"1","views":"2"}])", std::nullopt},
    };
    for (const auto& [name, text, want] : cases) {
        const auto got = parse_history(text);
        if (!want) {
            EXPECT_FALSE(got) << name;
            // Needed before the lines below, since want is empty here and must not be
            // dereferenced.
            continue;
        }
        // The size is looked at only once got is known to hold a list, and front() relies on both.
        ASSERT_TRUE(got && got->size() == 1) << name;
        EXPECT_EQ(got->front(), *want) << name;
    }
    // The first entry needs escapes for a quote and a line break. The second has an empty duration
    // between two filled texts, so a writer that leaves empty texts out must still have each
    // remaining one read into its own field.
    const std::vector<WatchEntry> written = {{"a\"b", "ti\ntle", "", 1, 2}, {"c", "d", "e", 0, 0, "v", "", "u", "c"}};
    EXPECT_EQ(parse_history(serialize_history(written)), written);
}

TEST(RecordReading, SearchHistoryFollowsTheReadingRules) {
    // The outer array is the list and each element must be a record. So [["cats"]] holds one
    // record in array form, while ["cats"] holds a bare text and is refused.
    const std::tuple<const char*, std::string, std::optional<std::vector<std::string>>> cases[] = {
        {"objects", R"([{"query":"cats","at":{"x":1}},{"query":"đà lạt"}])",
         std::vector<std::string>{"cats", "đà lạt"}},
        {"array form", R"([["cats"]])", std::vector<std::string>{"cats"}},
        {"empty", "[]", std::vector<std::string>{}},
        {"a query that is no text", R"([{"query":7}])", std::nullopt},
        {"no query", R"([{"q":"cats"}])", std::nullopt},
        {"bare texts", R"(["cats"])", std::nullopt},
        {"cut", R"([{"query":"ca)", std::nullopt},
    };
    // Whole optionals are compared, so a refused text and a wanted list go through the same line;
    // no separate check for an empty result is needed.
    for (const auto& [name, text, want] : cases) EXPECT_EQ(parse_searches(text), want) << name;
    // The empty query is there on purpose: it is a text like the others and must come back as an
    // entry, not vanish from the list.
    const std::vector<std::string> written = {"a \"quoted\" one", "ứng dụng", ""};
    EXPECT_EQ(parse_searches(serialize_searches(written)), written);
}

TEST(RecordReading, DownloadQueueFollowsTheReadingRules) {
    // Holds the members without braces, so each case can put its own state and reason after them
    // inside one object.
    const std::string card = R"("id":"a","title":"t","author":"x","views":"v","duration":"4:00","thumbnail_url":"u")";
    const std::string numbers = R"("seconds":240,"video_done":10485760,"video_length":20000000,"audio_done":0,)"
                                R"("audio_length":3000000)";
    // audio_done is not set here although the text gives it as 0; the comparison therefore also
    // relies on a new entry starting from zero.
    DownloadEntry paused;
    paused.video = {"a", "t", "x", "v", "4:00", "u"};
    paused.state = DownloadEntry::State::Paused;
    paused.reason = "card full";
    paused.seconds = 240;
    paused.video_done = 10485760;
    paused.video_length = 20000000;
    paused.audio_length = 3000000;
    // Unlike the other lists, a download has no array form: six texts that parse_videos would take
    // as a video are refused here. The state must be a known word, and the reason must be present
    // even when there is nothing to say.
    const std::tuple<const char*, std::string, std::optional<DownloadEntry>> cases[] = {
        {"paused", "[{" + card + R"(,"state":"paused","reason":"card full",)" + numbers + "}]", paused},
        {"an unknown state", "[{" + card + R"(,"state":"resting","reason":"",)" + numbers + "}]", std::nullopt},
        {"a negative count", "[{" + card + R"(,"state":"paused","reason":"","seconds":-1)" + numbers.substr(14) + "}]",
         std::nullopt},
        {"no reason", "[{" + card + R"(,"state":"paused",)" + numbers + "}]", std::nullopt},
        {"the array form", R"([["a","t","x","v","4:00","u"]])", std::nullopt},
    };
    for (const auto& [name, text, want] : cases) {
        const auto got = parse_downloads(text);
        if (!want) {
            EXPECT_FALSE(got) << name;
            continue;
        }
        ASSERT_TRUE(got && got->size() == 1) << name;
        EXPECT_EQ(got->front(), *want) << name;
    }
    // A copy of the paused entry, so its reason and byte counts stay set in the Done state; the
    // round trip must keep them and not clear them because the download has ended.
    DownloadEntry done = paused;
    done.state = DownloadEntry::State::Done;
    done.video.channel_id = "UCsXVk37bltHxD1rDPwtNM8Q";
    // The default entry checks that fields still at their defaults are written in a form the
    // reader accepts, since the reader refuses a record that lacks its reason.
    const std::vector<DownloadEntry> written = {paused, done, DownloadEntry{}};
    EXPECT_EQ(parse_downloads(serialize_downloads(written)), written);
}

TEST(RecordWriting, SettingsAreThreeIndentedLines) {
    // The other members keep their defaults and are left out of the text. There is no line break
    // after the closing brace.
    EXPECT_EQ(serialize_config(AppConfig{"VI"}), "{\n  \"region\": \"VI\"\n}");
}

// The downloads' limit is written only when set and read only when it is
// one of the offered limits; the region's save keeps it.
TEST(RecordWriting, TheDownloadLimitBesideTheRegion) {
    EXPECT_EQ(serialize_config(AppConfig{"GB", 4}), "{\n  \"region\": \"GB\",\n  \"download_limit_gb\": 4\n}");
    // A limit that is not offered, is negative or is text reads as 0, the same as no limit given.
    // It never costs the region, which is checked for every case.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {R"({"region":"GB","download_limit_gb":8})", 8},
        {R"({"region":"GB","download_limit_gb":3})", 0},
        {R"({"region":"GB","download_limit_gb":"8"})", 0},
        {R"({"region":"GB","download_limit_gb":-2})", 0},
        {R"({"region":"GB"})", 0},
    };
    for (const auto& [text, gb] : cases) {
        const auto config = parse_config(text);
        ASSERT_TRUE(config) << text;
        EXPECT_EQ(config->region, "GB") << text;
        EXPECT_EQ(config->download_limit_gb, gb) << text;
    }
    test::TempDir dir;
    ASSERT_TRUE(save_config(AppConfig{"GB", 16}, dir.path()));
    // This save is given only a region, so the 16 can still be there afterwards only if the save
    // carries over what the first one stored. The order of the two saves matters.
    ASSERT_TRUE(save_settings("US", dir.path()));
    EXPECT_EQ(load_download_limit(dir.path()), 16u);
    EXPECT_EQ(load_settings(dir.path()), "US");
}

// Members of settings.json this program does not know (a later version's)
// are kept as they are, in their order, through every save of the value.
TEST(RecordWriting, UnknownSettingsSurviveEverySave) {
    // The known keys stand between unknown ones, so the test also shows that taking them out
    // leaves the rest in order.
    const char* file = R"({"zoom":1.5,"region":"JP","caption_style":{"lang":"vi","size":[1,2]},"download_limit_gb":2})";
    const auto config = parse_config(file);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->region, "JP");
    EXPECT_EQ(config->download_limit_gb, 2u);
    AppConfig changed = *config;
    changed.download_limit_gb = 0;
    // The region moves to the front, and the limit, now 0, is not written at all. The unknown
    // members follow in their old order, with zoom before caption_style, and nested values are
    // indented anew.
    EXPECT_EQ(
        serialize_config(changed),
        "{\n  \"region\": \"JP\",\n  \"zoom\": 1.5,\n  \"caption_style\": {\n    \"lang\": \"vi\",\n    \"size\": [\n"
        "      1,\n      2\n    ]\n  }\n}");
    test::TempDir dir;
    dir.write("settings.json", file);
    ASSERT_TRUE(save_settings("US", dir.path()));
    // The raw file is parsed here instead of going through a loader, because the unknown members
    // have to be compared too.
    const auto again = parse_config(dir.read("settings.json"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->region, "US");
    EXPECT_EQ(again->download_limit_gb, 2u);
    EXPECT_EQ(again->others, config->others);
}

// The player's settings: read when they hold one of their values, else
// their default with a line saying so; written only when not the default.
TEST(RecordWriting, ThePlayersSettingsBesideTheRegion) {
    // The members text starts with a comma because it is put right after the region. Speed is held
    // in percent, while the file has a factor: 1.5 is read as 150 and 0.75 as 75.
    struct Case {
        const char* members;
        const char* quality;
        std::uint32_t speed;
        const char* captions;
        std::size_t fallbacks;
    };
    // Each value that cannot be used adds one fallback, and a missing one adds none. In the case
    // with speed 1.3 and captions "e", quality is absent, so the count is 2 and not 3.
    const Case cases[] = {
        {"", "auto", 100, "off", 0},
        {R"(,"quality":"720p","speed":1.5,"captions":"en")", "720p", 150, "en", 0},
        {R"(,"quality":"1080p","speed":0.75,"captions":"zh-Hans")", "1080p", 75, "zh-Hans", 0},
        {R"(,"quality":"auto","speed":1,"captions":"off")", "auto", 100, "off", 0},
        {R"(,"quality":"4k","speed":3,"captions":"english please")", "auto", 100, "off", 3},
        {R"(,"quality":720,"speed":"fast","captions":["en"])", "auto", 100, "off", 3},
        {R"(,"speed":1.3,"captions":"e")", "auto", 100, "off", 2},
        {R"(,"speed":2.0,"captions":"es-419")", "auto", 200, "es-419", 0},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"region":"GB")") + c.members + "}";
        const auto config = parse_config(text);
        ASSERT_TRUE(config) << text;
        EXPECT_EQ(config->region, "GB") << text;
        EXPECT_EQ(config->quality, c.quality) << text;
        EXPECT_EQ(config->speed_percent, c.speed) << text;
        EXPECT_EQ(config->captions, c.captions) << text;
        EXPECT_EQ(config->fallbacks.size(), c.fallbacks) << text;
        // A value read back as its default is not written again.
        const auto again = parse_config(serialize_config(*config));
        ASSERT_TRUE(again) << text;
        EXPECT_EQ(std::tie(again->quality, again->speed_percent, again->captions),
                  std::tie(config->quality, config->speed_percent, config->captions))
            << text;
        // A refused value such as "4k" must not be kept like an unknown member. If it were written
        // back, the second parse would note it again.
        EXPECT_TRUE(again->fallbacks.empty()) << text;
    }
    AppConfig set{"VI"};
    set.quality = "480p";
    set.speed_percent = 125;
    set.captions = "vi";
    // 125 percent is written as the factor 1.25, and the keys come in a fixed order after the
    // region.
    EXPECT_EQ(serialize_config(set),
              "{\n  \"region\": \"VI\",\n  \"quality\": \"480p\",\n  \"speed\": 1.25,\n  \"captions\": \"vi\"\n}");
    EXPECT_EQ(parse_config(R"({"region":"GB","quality":"4k"})")->fallbacks,
              std::vector<std::string>{"settings.json: quality \"4k\" is not one of its values; auto is used"});
    // Ties the two together: each name in kQualities must be its height followed by "p", so "720p"
    // has to give 720. "auto" has no height and gives 0, which is why it is checked apart.
    for (const char* q : kQualities) EXPECT_EQ(std::to_string(quality_height(q)) + "p", q);
    EXPECT_EQ(quality_height("auto"), 0u);
}

// The interface's language: "vi" or "en" (the default, not written);
// anything else reads as English with a line saying so.
TEST(RecordWriting, TheInterfaceLanguage) {
    EXPECT_EQ(parse_config(R"({"region":"VI"})")->language, Language::English);
    const auto vi = parse_config(R"({"region":"VI","language":"vi"})");
    ASSERT_TRUE(vi);
    EXPECT_EQ(vi->language, Language::Vietnamese);
    EXPECT_EQ(serialize_config(*vi), "{\n  \"region\": \"VI\",\n  \"language\": \"vi\"\n}");
    EXPECT_EQ(serialize_config(*parse_config(R"({"region":"VI","language":"en"})")), "{\n  \"region\": \"VI\"\n}");
    // These are pieces of JSON, not plain texts: a text that is no interface language, a number
    // and an array. Each leaves the settings readable and adds exactly one note.
    for (const char* odd : {R"("fr")", "1", R"(["vi"])"}) {
        const auto config = parse_config(std::string(R"({"region":"VI","language":)") + odd + "}");
        ASSERT_TRUE(config) << odd;
        EXPECT_EQ(config->language, Language::English) << odd;
        ASSERT_EQ(config->fallbacks.size(), 1u) << odd;
        // Only the end is compared, because the note is expected to differ with the refused value.
        EXPECT_TRUE(config->fallbacks[0].ends_with("is not one of its values; en is used")) << config->fallbacks[0];
    }
    // Names are known for more languages than the interface offers: "fr" has one here, though as
    // the interface's language it was refused above.
    EXPECT_EQ(language_autonym("vi"), "Tiếng Việt");
    EXPECT_EQ(language_autonym("fr"), "Français");
    EXPECT_EQ(language_autonym("es-419"), "es-419");  // not known: its code
}

// The sponsor segments' groups, by the service's categories: a group takes
// its first category's value; a value that is not one is noted; unknown
// categories are kept; the defaults are not written.
TEST(RecordWriting, SegmentGroupsByCategory) {
    using A = SegmentAction;
    using Actions = std::array<SegmentAction, kSegmentGroups.size()>;
    struct Case {
        const char* members;
        // One action for each group, in the order of kSegmentGroups. If a group is added, the
        // shorter lists below still compile and the missing actions become the enumerator with
        // value 0, so the lists must be extended by hand.
        Actions actions;
        std::size_t fallbacks;
    };
    const Actions defaults = SegmentSettings{}.actions;
    // Six categories fill five groups, as intro and outro share index 3. With "outro":"off" alone,
    // that group becomes Off and the others keep their defaults. In the case with two fallbacks,
    // "never" and 3 are noted but the unknown "filler" is not. A "segments" value that is no
    // object gives a single note and all the defaults.
    const Case cases[] = {
        {"", defaults, 0},
        {R"(,"segments":{"sponsor":"show","selfpromo":"skip","interaction":"off","intro":"skip","outro":"skip",)"
         R"("music_offtopic":"off"})",
         {A::Show, A::Skip, A::Off, A::Skip, A::Off},
         0},
        {R"(,"segments":{"outro":"off"})", {A::Skip, A::Show, A::Show, A::Off, A::Show}, 0},
        {R"(,"segments":{"sponsor":"never","selfpromo":3,"filler":"skip"})", defaults, 2},
        {R"(,"segments":"skip all")", defaults, 1},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"region":"GB")") + c.members + "}";
        const auto config = parse_config(text);
        ASSERT_TRUE(config) << text;
        EXPECT_EQ(config->segments.actions, c.actions) << text;
        EXPECT_EQ(config->fallbacks.size(), c.fallbacks) << text;
        // The settings handed to the player must carry the same groups as the parsed file.
        EXPECT_EQ(player_settings(*config).segments, config->segments) << text;
        const auto again = parse_config(serialize_config(*config));
        ASSERT_TRUE(again) << text;
        EXPECT_EQ(again->segments, config->segments) << text;
        EXPECT_TRUE(again->fallbacks.empty()) << text;
    }
    AppConfig set{"VI"};
    EXPECT_EQ(serialize_config(set), "{\n  \"region\": \"VI\"\n}");
    set.segments.actions[3] = A::Skip;
    // One changed group makes the whole object appear, with the groups still at their defaults.
    // Index 3 is written under both of its categories, intro and outro.
    EXPECT_EQ(serialize_config(set),
              "{\n  \"region\": \"VI\",\n  \"segments\": {\n    \"sponsor\": \"skip\",\n    \"selfpromo\": "
              "\"show\",\n    \"interaction\": \"show\",\n    \"intro\": \"skip\",\n    \"outro\": \"skip\",\n    "
              "\"music_offtopic\": \"show\"\n  }\n}");
    // A category of a later version is kept inside "segments".
    const auto later = parse_config(R"({"region":"GB","segments":{"filler":"skip"}})");
    ASSERT_TRUE(later);
    // All the groups are at their defaults here, so "segments" would normally be left out; the
    // unknown category alone must be enough to have it written.
    EXPECT_NE(serialize_config(*later).find("\"filler\": \"skip\""), std::string::npos);
}

TEST(RecordWriting, FavouritesAreIndentedWithFixedKeyOrder) {
    // An empty list stays on one line in the indented style too.
    EXPECT_EQ(serialize_videos({}, JsonStyle::Indented), "[]");
    EXPECT_EQ(serialize_videos({kVideo}, JsonStyle::Indented),
              "[\n"
              "  {\n"
              "    \"id\": \"dQw4w9WgXcQ\",\n"
              "    \"title\": \"Title\",\n"
              "    \"author\": \"Channel\",\n"
              "    \"views\": \"1.2M views\",\n"
              "    \"duration\": \"3:33\",\n"
              "    \"thumbnail_url\": \"https://i.ytimg.com/vi/x/hq.jpg\"\n"
              "  }\n"
              "]");
}

TEST(RecordWriting, HomeFeedIsCompactWithEscapes) {
    const VideoItem tricky{"id\"1",  "Tôi yêu \"Việt Nam\" \\ ok", "a\tb\nc", std::string("\x01\x1f\x7f", 3),
                           "\b\f\r", "https://x/y?a=1&b=2"};
    EXPECT_EQ(serialize_videos({tricky, kVideo}, JsonStyle::Compact),
              R"([{"id":"id\"1","title":"Tôi yêu \"Việt Nam\" \\ ok","author":"a\tb\nc",)"
              R"("views":"\u0001\u001f)"
              "\x7f"
              R"(","duration":"\b\f\r","thumbnail_url":"https://x/y?a=1&b=2"},)"
              R"({"id":"dQw4w9WgXcQ","title":"Title","author":"Channel","views":"1.2M views",)"
              R"("duration":"3:33","thumbnail_url":"https://i.ytimg.com/vi/x/hq.jpg"}])");
}

TEST(RecordWriting, WrittenFilesReadBackUnchanged) {
    const VideoItem vn{"v", "Nhạc Trịnh Công Sơn – tuyển tập", "Kênh", "12 N lượt xem", "1:02:03", ""};
    VideoItem with_channel = kVideo;
    with_channel.channel_id = "UCsXVk37bltHxD1rDPwtNM8Q";
    VideoItem playlist{"PLMC9KNkIncKtPzgY-5rmhvj7fax8fdxoj", "Hits", "Redlist", "Playlist", "42 videos", "u"};
    playlist.kind = VideoItem::Kind::Playlist;
    // The id has the form of a channel's id, which the kind depends on: the record with id "x"
    // below loses its kind when read.
    VideoItem channel{"UCsXVk37bltHxD1rDPwtNM8Q", "Kurzgesagt", "@kurzgesagt", "25M subscribers", "Channel", ""};
    channel.channel_id = channel.id;
    channel.kind = VideoItem::Kind::Channel;
    for (auto style : {JsonStyle::Indented, JsonStyle::Compact}) {
        auto back = parse_videos(serialize_videos({vn, kVideo, with_channel, playlist, channel}, style));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, (std::vector<VideoItem>{vn, kVideo, with_channel, playlist, channel}));
    }
    // A channel's kind on an id of another form is no channel's card.
    auto odd = parse_videos(R"([{"id":"x","title":"t","author":"a","views":"v","duration":"d",)"
                            R"("thumbnail_url":"","kind":"channel"}])");
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->size(), 1u);
    EXPECT_TRUE(odd->front().is_video());
    // A playlist card says so; a video's record is as before.
    EXPECT_NE(serialize_videos({playlist}, JsonStyle::Compact).find(R"("thumbnail_url":"u","kind":"playlist"})"),
              std::string::npos);
    // The channel is written only when known, after the other fields.
    EXPECT_EQ(serialize_videos({with_channel}, JsonStyle::Compact),
              R"([{"id":"dQw4w9WgXcQ","title":"Title","author":"Channel","views":"1.2M views",)"
              R"("duration":"3:33","thumbnail_url":"https://i.ytimg.com/vi/x/hq.jpg",)"
              R"("channel_id":"UCsXVk37bltHxD1rDPwtNM8Q"}])");
}

TEST(RecordWriting, InvalidUtf8IsReplacedNotFatal) {
    // The length of 9 takes the seven characters of "broken " and the first two bytes of a
    // three-byte UTF-8 sequence, as when a title is cut in the middle of a letter.
    const VideoItem bad{"x", std::string("broken \xe1\xba", 9), "", "", "", ""};
    const std::string out = serialize_videos({bad}, JsonStyle::Compact);
    auto back = parse_videos(out);
    ASSERT_TRUE(back);
    // The two leftover bytes together become one U+FFFD, written EF BF BD in UTF-8, and the text
    // before them is unchanged.
    EXPECT_EQ((*back)[0].title, "broken \xEF\xBF\xBD");
}

}  // namespace
}  // namespace mirabel
