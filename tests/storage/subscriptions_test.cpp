/*
 * Checks how subscription exports turn into the stored channel list. The two table tests feed text
 * straight to the CSV and JSON parsers and compare the ids read and the rows skipped. The import
 * tests place export files or zip archives in a temporary folder, run import_subscription_files,
 * then check the toast, the list load_subscriptions reads back and the names of the files left
 * behind. Steps within such a test share one folder, so their order matters: a later toast counts
 * only channels that earlier steps had not stored. The last two tests cover the limits on list and
 * file size, and a stored list that cannot be read.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/process.hpp"
#include "base/read_bounds.hpp"
#include "storage/files.hpp"
#include "storage/subscription_import.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

// Three distinct ids in the form the parsers accept: "UC" and 22 more characters, 24 in all. Tests
// that expect a skipped row break this form on purpose.
const std::string kA = "UCsXVk37bltHxD1rDPwtNM8Q";
const std::string kB = "UCTwECeGqMZee77BjdoYtI2Q";
const std::string kC = "UCPiWIjwDZQo3UobMqvi4ggg";

using test::ids;

TEST(SubscriptionImport, CsvRows) {
    const std::string header = "Channel Id,Channel Url,Channel Title\n";
    // usable tells a refused text from an empty export: false expects no result at all, while a
    // known header with no rows is usable and gives zero channels.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> ids;  // the channels read
        std::size_t skipped;
        bool usable = true;
    };
    // The byte order mark is a literal of its own because a hex escape takes in every hex digit
    // after it, and the C of "Channel" is one. In the case of the bad id and the short row,
    // "UCshort" fails on its id and the kA row on its missing title column, so two are skipped and
    // kB is still read. An unknown header is accepted only when some row below it holds a channel.
    const std::vector<Case> cases = {
        {"plain rows",
         header + kA + ",http://www.youtube.com/channel/" + kA + ",Kurzgesagt\n" + kB + ",u,CC\n",
         {kA, kB},
         0},
        {"quoted name with comma and quote, CRLF, BOM",
         "\xEF\xBB\xBF"
         "Channel Id,Channel Url,Channel Title\r\n" +
             kA + ",u,\"Say \"\"hi\"\", then go\"\r\n",
         {kA},
         0},
        {"blank lines and no final newline", header + "\n" + kA + ",u,A\n\n" + kB + ",u,B", {kA, kB}, 0},
        {"bad id and short row skipped", header + "UCshort,u,X\n" + kA + ",u\n" + kB + ",u,B\n", {kB}, 2},
        {"a repeat is kept for the merge to drop", header + kA + ",u,A\n" + kA + ",u,A\n", {kA, kA}, 0},
        {"header only", header, {}, 0},
        {"a translated header: the columns found by what they hold",
         "ID del canal,URL del canal,T\xC3\xADtulo del canal\n" + kA + ",http://www.youtube.com/channel/" + kA +
             ",Kurzgesagt\n",
         {kA},
         0},
        {"columns in another order", "Title,URL,Id\n" + std::string("B,u,") + kB + "\n", {kB}, 0},
        {"only the address column", "Nombre,Direcci\xC3\xB3n\nA,https://www.youtube.com/channel/" + kA + "\n", {kA}, 0},
        {"another header and no channels", "id,url,title\nx,u,A\n", {}, 0, false},
        {"a quote never closed costs its line", header + kA + ",u,\"A\n" + kB + ",u,B\n", {kB}, 1},
        {"a quote never closed on the last line", header + kB + ",u,B\n" + kA + ",u,\"A", {kB}, 1},
        {"empty file", "", {}, 0, false},
    };
    for (const auto& c : cases) {
        const auto rows = parse_subscriptions_csv(c.text);
        // ASSERT rather than EXPECT, since the lines below dereference the result; a mismatch ends
        // the whole test and leaves the later cases unrun.
        ASSERT_EQ(rows.has_value(), c.usable) << c.name;
        if (!rows) continue;
        EXPECT_EQ(ids(rows->channels), c.ids) << c.name;
        EXPECT_EQ(rows->skipped, c.skipped) << c.name;
    }
    // The table compares ids only, so the unquoting of a title is checked here: the outer quotes
    // go, each doubled quote becomes one and the comma stays in the name.
    EXPECT_EQ(parse_subscriptions_csv(header + kA + ",u,\"Say \"\"hi\"\", then go\"\n")->channels[0].name,
              "Say \"hi\", then go");
}

TEST(SubscriptionImport, JsonRows) {
    // Pastes the address into the JSON text without escaping it, so an address passed here must
    // hold no quote or backslash.
    const auto entry = [](const std::string& url, const char* extra = "") {
        return R"({"service_id":0,"url":")" + url + R"(","name":"N")" + extra + "}";
    };
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> ids;
        std::size_t skipped;
        bool usable = true;
    };
    // An entry is skipped one by one and never makes the file unusable. In the second case all
    // four go: a valid address under service 1, a handle instead of a channel id, an entry without
    // an address, and the bare 7. The id must be exact in length, so both 10 and 25 characters are
    // refused, while a slash after a whole id is accepted. The older list is a bare array at the
    // top level, with the id inside snippet.resourceId.
    const std::vector<Case> cases = {
        {"two channels",
         R"({"app_version":"0.27","subscriptions":[)" + entry("https://www.youtube.com/channel/" + kA) + "," +
             entry("https://youtube.com/channel/" + kB + "/") + "]}",
         {kA, kB},
         0},
        {"another service, a handle address, no url",
         R"({"subscriptions":[{"service_id":1,"url":"https://www.youtube.com/channel/)" + kA + R"(","name":"x"},)" +
             entry("https://www.youtube.com/@handle") + R"(,{"service_id":0,"name":"n"},7]})",
         {},
         4},
        {"an id cut short or run on",
         R"({"subscriptions":[)" + entry("https://www.youtube.com/channel/UCsXVk37") + "," +
             entry("https://www.youtube.com/channel/" + kA + "x") + "]}",
         {},
         2},
        {"the older Takeout list",
         R"([{"snippet":{"resourceId":{"kind":"youtube#channel","channelId":")" + kA +
             R"("},"title":"Kurzgesagt"}},{"snippet":{"title":"no id"}},3])",
         {kA},
         2},
        {"no subscriptions list", R"({"subs":[]})", {}, 0, false},
        {"not JSON", "{\"subscriptions\":[", {}, 0, false},
    };
    for (const auto& c : cases) {
        const auto rows = parse_subscriptions_json(c.text);
        ASSERT_EQ(rows.has_value(), c.usable) << c.name;
        // A refused text has no channels or skipped count to compare.
        if (!rows) continue;
        EXPECT_EQ(ids(rows->channels), c.ids) << c.name;
        EXPECT_EQ(rows->skipped, c.skipped) << c.name;
    }
}

// 3 valid channels, 1 repeat and 1 bad row: "Imported 3 channels", the file
// renamed; a damaged export stays where it is; a second start imports
// nothing.
TEST(SubscriptionImport, StartMergesAndRenames) {
    test::TempDir dir;
    // Five rows: A, B and C are new, the second B is a repeat and the last has no valid id.
    dir.write("subscriptions.csv", "Channel Id,Channel Url,Channel Title\n" + kA + ",u,A\n" + kB + ",u,B\n" + kC +
                                       ",u,C\n" + kB + ",u,B again\nnot-a-channel,u,X\n");
    ImportOutcome outcome = import_subscription_files(dir.path());
    // The repeat counts neither as imported nor as skipped, so five rows give 3 and 1.
    EXPECT_EQ(outcome.toast, "Imported 3 channels (1 row skipped)");
    // File order is kept and the repeated kB has one entry.
    EXPECT_EQ(ids(load_subscriptions(dir.path())), (std::vector<std::string>{kA, kB, kC}));
    EXPECT_FALSE(file_exists(dir.file("subscriptions.csv")));
    EXPECT_TRUE(file_exists(dir.file("subscriptions.csv.imported")));

    // One new channel and one already subscribed.
    dir.write("subscriptions_import.json",
              R"({"subscriptions":[{"service_id":0,"url":"https://www.youtube.com/channel/UC0123456789abcdefghijkl",)"
              R"("name":"D"},{"service_id":0,"url":"https://www.youtube.com/channel/)" +
                  kA + R"(","name":"A"}]})");
    outcome = import_subscription_files(dir.path());
    // kA is already stored from the CSV, so only D counts. The toast does not change its noun for
    // a count of one.
    EXPECT_EQ(outcome.toast, "Imported 1 channels");
    // New channels go after the stored ones, whose order does not change.
    EXPECT_EQ(ids(load_subscriptions(dir.path())), (std::vector<std::string>{kA, kB, kC, "UC0123456789abcdefghijkl"}));
    EXPECT_TRUE(file_exists(dir.file("subscriptions_import.json.imported")));

    // A file that is no export stays where it is, and the screen says so.
    dir.write("subscriptions.csv", "Channel Id;Channel Url;Channel Title\n");
    // With semicolons the header is a single unknown column, and no row below it holds a channel
    // to find the columns by.
    outcome = import_subscription_files(dir.path());
    // any stays false when nothing was imported, even though there is a toast to show.
    EXPECT_FALSE(outcome.any);
    EXPECT_EQ(outcome.toast, "Could not import subscriptions.csv: it is not a subscriptions export");
    EXPECT_TRUE(file_exists(dir.file("subscriptions.csv")));

    // A quote never closed costs its own row only.
    std::remove(dir.file("subscriptions.csv").c_str());
    // The id ends in m where the JSON one ended in l, so it is new and counts. Had the open quote
    // swallowed the rest of the file, this row would be lost with the broken one.
    dir.write("subscriptions.csv", "Channel Id,Channel Url,Channel Title\n\"UCbroken,u,X\n" +
                                       std::string("UC0123456789abcdefghijkm") + ",u,E\n");
    outcome = import_subscription_files(dir.path());
    EXPECT_EQ(outcome.toast, "Imported 1 channels (1 row skipped)");
    EXPECT_TRUE(file_exists(dir.file("subscriptions.csv.imported")));
}

// A whole Takeout archive in the app folder: its subscriptions CSV is
// imported (in a translated export, the CSV that reads as one), the archive
// renamed; an archive without one, or damaged, stays and is said.
TEST(SubscriptionImport, TakeoutArchives) {
    test::TempDir dir;
    // Has the Python helper build a real zip from a list of name and text pairs. ASSERT_TRUE
    // returns from the lambda only, so after a failed build the test goes on and the checks on the
    // import fail as well.
    const auto archive = [&](const std::string& name, const Json& entries) {
        const auto made = run_capture(
            {"python3", MIRABEL_SOURCE_DIR "/tests/support/make_archive.py", dir.file(name), entries.dump()});
        ASSERT_TRUE(made && made->exit_status == 0);
    };
    const std::string english = "Channel Id,Channel Url,Channel Title\n" + kA + ",u,A\n";
    archive("takeout-20261201T000000Z-001.zip",
            Json::array(
                {{{"name", "Takeout/YouTube and YouTube Music/history/watch-history.html"}, {"text", "<p>"}},
                 {{"name", "Takeout/YouTube and YouTube Music/subscriptions/subscriptions.csv"}, {"text", english}}}));
    ImportOutcome outcome = import_subscription_files(dir.path());
    EXPECT_EQ(outcome.toast, "Imported 1 channels");
    EXPECT_TRUE(file_exists(dir.file("takeout-20261201T000000Z-001.zip.imported")));

    // The capital T in the file name does not keep the archive from being found. otra.csv holds no
    // channel id, so the CSV with kB is taken for its content, under a name that is not the
    // English one.
    archive("Takeout-es.zip",
            Json::array({{{"name", "Takeout/YouTube y YouTube Music/listas/otra.csv"}, {"text", "a,b\n1,2\n"}},
                         {{"name", "Takeout/YouTube y YouTube Music/suscripciones/suscripciones.csv"},
                          {"text", "ID del canal,URL del canal,T\xC3\xADtulo del canal\n" + kB + ",u,B\n"}}}));
    outcome = import_subscription_files(dir.path());
    EXPECT_EQ(outcome.toast, "Imported 1 channels");
    EXPECT_EQ(ids(load_subscriptions(dir.path())), (std::vector<std::string>{kA, kB}));

    archive("takeout-2.zip", Json::array({{{"name", "Takeout/Mail/all.mbox"}, {"text", "From x"}}}));
    dir.write("takeout-3.zip", "PK not really");
    outcome = import_subscription_files(dir.path());
    EXPECT_FALSE(outcome.any);
    // Two archives stay behind but the toast names one: the file that is no zip. The archive
    // holding only mail is passed over without a word.
    EXPECT_EQ(outcome.toast, "Could not import takeout-3.zip: it is not a zip archive");
    EXPECT_TRUE(file_exists(dir.file("takeout-2.zip")));
    EXPECT_TRUE(file_exists(dir.file("takeout-3.zip")));
}

// A translated Takeout archive holds other CSVs with a channel column: the
// owner's own channel file and the comments, which list the owner alone.
// The export is the one listing the most channels besides the owner's;
// "channels/channel.csv" is never taken, and its channel never counted.
TEST(SubscriptionImport, TakeoutArchivesWithTheOwnersChannel) {
    test::TempDir dir;
    const auto archive = [&](const std::string& name, const Json& entries) {
        const auto made = run_capture(
            {"python3", MIRABEL_SOURCE_DIR "/tests/support/make_archive.py", dir.file(name), entries.dump()});
        ASSERT_TRUE(made && made->exit_status == 0);
    };
    // Builds a CSV under a German header, so the columns must be found by content. The title is T
    // and three characters of the id: kA gives "TsXV". Inside the lambda, ids is the parameter and
    // hides test::ids.
    const auto csv = [](const std::vector<std::string>& ids) {
        std::string text = "Kanal-ID,Kanal-URL,Kanaltitel\n";
        for (const auto& id : ids) text += id + ",http://www.youtube.com/channel/" + id + ",T" + id.substr(2, 3) + "\n";
        return text;
    };
    const std::string root = "Takeout/YouTube und YouTube Music/";
    // The comments repeat kC three times, so a count of rows would choose them over the two
    // subscriptions. Counted as different channels, Abos.csv has two against one.
    archive("takeout-de.zip", Json::array({{{"name", root + "Kan\xC3\xA4le/Kanal.csv"}, {"text", csv({kC})}},
                                           {{"name", root + "Kommentare/Kommentare.csv"}, {"text", csv({kC, kC, kC})}},
                                           {{"name", root + "Abos/Abos.csv"}, {"text", csv({kA, kB})}}}));
    ImportOutcome outcome = import_subscription_files(dir.path());
    EXPECT_EQ(outcome.toast, "Imported 2 channels");
    EXPECT_EQ(ids(load_subscriptions(dir.path())), (std::vector<std::string>{kA, kB}));

    // A fresh folder, so that kA and kB stored above do not affect what counts as new below.
    test::TempDir one;
    const auto archive_in = [&](const std::string& name, const Json& entries) {
        const auto made = run_capture(
            {"python3", MIRABEL_SOURCE_DIR "/tests/support/make_archive.py", one.file(name), entries.dump()});
        ASSERT_TRUE(made && made->exit_status == 0);
    };
    // One subscription beside the owner's channel, which the comments list
    // as often.
    archive_in("takeout-1.zip", Json::array({{{"name", "Takeout/YouTube/channels/channel.csv"}, {"text", csv({kC})}},
                                             {{"name", "Takeout/YouTube/Kommentare/k.csv"}, {"text", csv({kC})}},
                                             {{"name", "Takeout/YouTube/Abos/a.csv"}, {"text", csv({kC, kB})}}}));
    outcome = import_subscription_files(one.path());
    // The owner's channel is left out only when the files are weighed against each other:
    // Abos/a.csv wins with kB, and then all its rows are imported, kC included.
    EXPECT_EQ(ids(load_subscriptions(one.path())), (std::vector<std::string>{kC, kB}));
    // This CSV would read as a good export by its content; its path alone rules it out, so the
    // archive counts as holding none.
    archive_in("takeout-2.zip", Json::array({{{"name", "Takeout/YouTube/channels/channel.csv"}, {"text", csv({kC})}}}));
    outcome = import_subscription_files(one.path());
    EXPECT_EQ(outcome.toast, "Could not import takeout-2.zip: it holds no subscriptions export");
    EXPECT_TRUE(file_exists(one.file("takeout-2.zip")));
}

// Past the bound: a subscriptions.json of more channels than the program
// keeps gives the first 1,000, the rest kept aside (one log line); an import file too large to
// read is said and left alone.
TEST(Subscriptions, WhatIsReadIsBounded) {
    test::TempDir dir;
    std::vector<Channel> many;
    // Counting from 1000000 keeps each number at seven digits, so the ids differ and are equally
    // long: the first is UC1000000 and 15 letters a, 24 characters.
    for (std::size_t i = 0; i < kMaxSubscriptions + 5; ++i) {
        std::string id = "UC" + std::to_string(1000000 + i);
        id += std::string(24 - id.size(), 'a');
        many.push_back({id, "c"});
    }
    dir.write("subscriptions.json", serialize_channels(many));
    // The log goes to standard output, so the capture must begin before the load and end before
    // the text is compared.
    testing::internal::CaptureStdout();
    const auto loaded = load_subscriptions(dir.path());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(loaded.size(), kMaxSubscriptions);
    // 1,005 entries against a bound of 1,000 leave 5. They are set aside by the same route as
    // damaged entries, which is why the second line calls them that.
    EXPECT_EQ(log,
              "[Main] subscriptions.json holds 5 entries past its bound of 1000\n"
              "[Main] 5 damaged entries of subscriptions.json kept in subscriptions.json.damaged\n");

    // The newlines alone fill kImportBytes, so the header takes the file past the bound whatever
    // that constant is.
    dir.write("subscriptions.csv", "Channel Id,Channel Url,Channel Title\n" + std::string(kImportBytes, '\n'));
    testing::internal::CaptureStdout();
    const ImportOutcome outcome = import_subscription_files(dir.path());
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome.toast, "Could not import subscriptions.csv: it is larger than 8 MB");
    EXPECT_TRUE(file_exists(dir.file("subscriptions.csv")));
}

TEST(Subscriptions, ToggleBoundAndUnreadableFile) {
    test::TempDir dir;
    // The same call adds a channel that is not stored and removes one that is; the second call
    // below leaves the list empty.
    auto added = toggle_subscription({kA, "A"}, dir.path());
    EXPECT_TRUE(added.added);
    EXPECT_TRUE(added.saved);
    auto removed = toggle_subscription({kA, "A"}, dir.path());
    EXPECT_FALSE(removed.added);
    EXPECT_TRUE(load_subscriptions(dir.path()).empty());

    std::vector<Channel> full;
    for (std::size_t i = 0; i < kMaxSubscriptions; ++i) {
        std::string id = "UC" + std::string(22, 'a');
        // Overwrites the letters after "UC" with the number, so the length stays 24: 37 gives UC37
        // and 20 letters a. The letter after the digits keeps 1 and 10 apart.
        id.replace(2, std::to_string(i).size(), std::to_string(i));
        full.push_back({id, "c"});
    }
    dir.write("subscriptions.json", serialize_channels(full));
    // Kept to show that a refused change leaves the file the same byte for byte.
    const std::string before = dir.read("subscriptions.json");
    const auto refused = toggle_subscription({kB, "B"}, dir.path());
    EXPECT_TRUE(refused.full);
    EXPECT_FALSE(refused.added);
    EXPECT_EQ(dir.read("subscriptions.json"), before);
    // A merge into a full list reports the channel it could not take as dropped, where the toggle
    // reports full.
    EXPECT_EQ(merge_subscriptions({{kB, "B"}}, dir.path()).dropped, 1u);
    EXPECT_EQ(dir.read("subscriptions.json"), before);

    dir.write("subscriptions.json", "{\"id\":");
    // The list cannot be parsed, so the toggle starts from an empty one and adds kC. The old bytes
    // are kept under .unreadable, because saving replaces subscriptions.json.
    const auto after_damage = toggle_subscription({kC, "C"}, dir.path());
    EXPECT_TRUE(after_damage.saved);
    EXPECT_EQ(dir.read("subscriptions.json.unreadable"), "{\"id\":");
    EXPECT_EQ(ids(load_subscriptions(dir.path())), (std::vector<std::string>{kC}));
}

}  // namespace
}  // namespace mirabel
