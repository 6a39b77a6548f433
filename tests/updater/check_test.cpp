/*
 * Checks how an update is found and fetched: comparing dotted versions, turning a catalogue's JSON
 * into addresses, and asking for that catalogue with curl. The tests climb in layers, from plain
 * string functions through requests to a local HTTP server to a fake command runner that records
 * curl's arguments. check_for_update joins the lower layers: it fetches the catalogue, reads it,
 * compares versions and consults the version remembered as unsigned in the install directory.
 * Results are asserted before their value or error is read, since the wrong one may not be there.
 */
#include "updater/check.hpp"

#include <gtest/gtest.h>

#include "support/fake_machine.hpp"
#include "support/fixed_trust.hpp"
#include "support/http_server.hpp"
#include "updater/install.hpp"

namespace mirabel {
namespace {

TEST(UpdateVersions, NewerThanTheProgramsOwn) {
    // The odd rows fix how malformed parts count. A leading lowercase v is skipped, even doubled,
    // but a capital V is not. 99999999999 does not fit 32 bits and must not win as a huge number.
    // In 1.x.9 an x read as 0 would give 1.0.9, which is older; the expected true needs 9 to be
    // compared with 4.
    const std::pair<const char*, bool> cases[] = {
        {"v1.5", true},
        {"1.4.4", false},
        {"1.4.4.0", true},
        {"1.4", false},
        {"1.4.4-beta2", false},
        {"V2.0", false},
        {"v1.4.5", true},
        {"1.5", true},
        {"2", true},
        {"0.9.9", false},
        {"", false},
        {"vv1.4.5", true},
        {"1.4.99999999999", false},
        {"1.x.9", true},
    };
    for (const auto& [latest, newer] : cases) EXPECT_EQ(version_is_newer(latest, "1.4.4"), newer) << latest;
    // The suffix ends the last number; if the 2 of beta2 counted as a fourth part, the beta would
    // look newer than 1.4.4 itself.
    EXPECT_EQ(version_numbers("1.4.4-beta2"), (std::vector<std::uint32_t>{1, 4, 4}));
}

// The first entry whose id is exactly "mirabel" is used, so the later duplicate with version 9 is
// ignored. A missing version becomes 1.0.0, but an empty one stays empty.
TEST(UpdateCatalogue, ReadingRulesAndAddresses) {
    UpdaterConfig config;
    config.base_url = "https://up.example";
    struct Case {
        std::string text;
        std::string error;  // empty: succeeds
        // sig is built from url, so it must stay declared after it; a row that leaves it out
        // expects the package address plus ".sig".
        std::string version, url, sig = url + ".sig";
    };
    // The package and its signature come only from the update server's host.
    const Case cases[] = {
        {R"({"apps":[{"id":"mirabel","version":"v1.5","downloadUrl":"/files/pkg.zip"}]})", "", "v1.5",
         "https://up.example/files/pkg.zip"},
        {R"({"apps":[1,{"id":"Mirabel"},{"id":"mirabel"},{"id":"mirabel","version":"9"}]})", "", "1.0.0",
         "https://up.example/api/v1/apps/mirabel/download"},
        {R"({"apps":[{"id":"mirabel","version":"","downloadUrl":"https://github.com/x/y.zip"}]})", "", "",
         "https://up.example/api/v1/apps/mirabel/download"},
        {R"({"apps":[{"id":"mirabel","downloadUrl":"https://UP.example:443/m.zip","signatureUrl":"/s/m.sig"}]})", "",
         "1.0.0", "https://UP.example:443/m.zip", "https://up.example/s/m.sig"},
        {R"({"apps":[{"id":"mirabel","downloadUrl":"https://cdn.example/m.zip"}]})",
         "Refused download address from catalog: https://cdn.example/m.zip", "", ""},
        {R"({"apps":[{"id":"mirabel","downloadUrl":"//cdn.example/m.zip"}]})",
         "Refused download address from catalog: //cdn.example/m.zip", "", ""},
        {R"({"apps":[{"id":"mirabel","downloadUrl":"https://up.example@cdn.example/m.zip"}]})",
         "Refused download address from catalog: https://up.example@cdn.example/m.zip", "", ""},
        {R"({"apps":[{"id":"mirabel","signatureUrl":"https://cdn.example/m.sig"}]})",
         "Refused signature address from catalog: https://cdn.example/m.sig", "", ""},
        {R"({"apps":[{"id":"mirabel","downloadUrl":"http://plain.example/m.zip"}]})",
         "Refused download address from catalog: http://plain.example/m.zip", "", ""},
        {R"({"apps":[{"id":"mirabel","downloadUrl":"-o/tmp/x"}]})", "Refused download address from catalog: -o/tmp/x",
         "", ""},
        {R"({"apps":[]})", "Mirabel package not found in catalog", "", ""},
        {R"([])", "No apps found in catalog", "", ""},
        {R"({"apps":{}})", "No apps found in catalog", "", ""},
    };
    for (const auto& c : cases) {
        auto info = read_catalogue(c.text, "1.4.4", config);
        // A refused catalogue has no addresses to compare, so the row ends with its message.
        if (!c.error.empty()) {
            ASSERT_FALSE(info) << c.text;
            EXPECT_EQ(info.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(info) << c.text << ": " << info.error().message;
        EXPECT_EQ(info->latest_version, c.version);
        EXPECT_EQ(info->download_url, c.url);
        EXPECT_EQ(info->signature_url, c.sig) << c.text;
        EXPECT_EQ(info->current_version, "1.4.4");
    }
    // Only the start of the message is compared: rfind with position 0 matches at the beginning or
    // not at all.
    auto html = read_catalogue("<html>Not Found</html>", "1.4.4", config);
    ASSERT_FALSE(html);
    EXPECT_EQ(html.error().message.rfind("Invalid JSON response from server: ", 0), 0u);
}

// A version whose package was refused for its signature is not offered
// again; a later one of the catalogue is.
TEST(UpdateCheck, AVersionRefusedAsUnsignedIsNotOfferedAgain) {
    test::LocalHttpServer server(
        Json{{"/api/v1/apps", {{"body", R"({"apps":[{"id":"mirabel","version":"1.5.0"}]})"}}}});
    ASSERT_TRUE(server.ok());
    test::TempDir root;
    UpdaterConfig config;
    config.base_url = server.base();
    config.install_dir = root.path();
    // Stored as a file in install_dir, which is why the test needs a directory of its own.
    ASSERT_TRUE(remember_unsigned_version(config, "1.5.0"));
    EXPECT_EQ(root.read(kUnsignedVersionFile), "1.5.0\n");
    // Each capture is closed before the assertions, because an ASSERT that returned early would
    // leave stdout captured for the tests that follow.
    testing::internal::CaptureStdout();
    auto refused = check_for_update("1.4.4", config);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->has_update);
    EXPECT_NE(log.find("[Updater] Version 1.5.0 is not offered: its package was not signed\n"), std::string::npos);
    // The catalogue still offers 1.5.0. Remembering 1.4.9 takes the place of the earlier refusal,
    // so 1.5.0 is now the later version and is offered.
    ASSERT_TRUE(remember_unsigned_version(config, "1.4.9"));
    testing::internal::CaptureStdout();
    auto offered = check_for_update("1.4.4", config);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(offered);
    EXPECT_TRUE(offered->has_update);
}

// Under /a the first address answers with an empty body, which counts as a failure and leads to
// apps.json. Under /b the server answers with status 500 and a page.
TEST(UpdateCheck, PrimaryThenFallbackThroughCurl) {
    test::LocalHttpServer server(Json{
        {"/a/api/v1/apps", {{"body", ""}}},
        {"/a/api/v1/apps.json", {{"body", R"({"apps":[{"id":"mirabel","version":"1.5.0"}]})"}}},
        {"/b/api/v1/apps", {{"status", 500}, {"body", "<html>oops</html>"}}},
    });
    ASSERT_TRUE(server.ok());
    UpdaterConfig config;
    config.base_url = server.base() + "/a";
    testing::internal::CaptureStdout();
    auto info = check_for_update("1.4.4", config);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_TRUE(info->has_update);
    // The catalogue names no address, so the default path is appended to the whole base_url, its
    // /a included.
    EXPECT_EQ(info->download_url, config.base_url + "/api/v1/apps/mirabel/download");
    EXPECT_NE(log.find("[Updater] Primary API failed, trying fallback: " + config.base_url + "/api/v1/apps.json\n"),
              std::string::npos);
    EXPECT_NE(log.find("[Updater] Check result: current=1.4.4, latest=1.5.0, has_update=true, url="),
              std::string::npos);

    config.base_url = server.base() + "/b";
    auto html = check_for_update("1.4.4", config);
    ASSERT_FALSE(html);
    // The error concerns the unreadable body, not the connection: the server did answer.
    EXPECT_EQ(html.error().message.rfind("Invalid JSON response from server: ", 0), 0u);

    config.base_url = "http://127.0.0.1:" + std::to_string(test::refused_port());
    auto refused = check_for_update("1.4.4", config);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Unable to connect to " + config.base_url);
}

// The update requests as curl receives them, through the command-runner
// seam: no server needed to see the arguments.
TEST(UpdateRequests, CurlArgumentsThroughTheRunner) {
    // Never used by name, but it must live as long as the test: the expected commands name the
    // fixed /ca.pem.
    const test::FixedTrust trust;
    test::FakeMachine runner;
    UpdaterConfig config;
    CapturedOutput failed;
    // Curl's exit status for a failed connection; it makes the check go on to the second address.
    failed.exit_status = 7;
    CapturedOutput answer;
    answer.out = R"({"apps":[{"id":"mirabel","version":"v1.5"}]})";
    // Handed out in order, one for each command: the failure to the first address, the catalogue
    // to apps.json.
    runner.captures = {failed, answer};
    auto info = check_for_update("1.4.4", config, runner);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_TRUE(info->has_update);
    EXPECT_EQ(runner.commands,
              (std::vector<std::string>{"curl -4 -s --globoff --proto =https --cacert /ca.pem --connect-timeout 6 "
                                        "--max-time 12 https://apps.mirabel.app/api/v1/apps",
                                        "curl -4 -s --globoff --proto =https --cacert /ca.pem --connect-timeout 6 "
                                        "--max-time 12 https://apps.mirabel.app/api/v1/apps.json"}));

    // A fresh runner, so that its commands and inputs hold the download's requests alone.
    test::FakeMachine downloads;
    config.package_file = "/nonexistent/mirabel-update.zip";
    // The runner fetches nothing and the directory does not exist, so neither address yields a
    // package and the install fails after trying both.
    EXPECT_FALSE(install_update("https://apps.mirabel.app/api/v1/apps/mirabel/download", config, "k3y", downloads));
    EXPECT_EQ(downloads.commands,
              (std::vector<std::string>{"curl -4 -s --globoff --proto =https --cacert /ca.pem -K - --connect-timeout "
                                        "10 --max-time 120 -o /nonexistent/mirabel-update.zip "
                                        "https://apps.mirabel.app/api/v1/apps/mirabel/download",
                                        "curl -4 -s --globoff --proto =https --cacert /ca.pem --connect-timeout 10 "
                                        "--max-time 120 -o /nonexistent/mirabel-update.zip "
                                        "https://apps.mirabel.app/icons/mirabel.zip"}));
    // The key travels on curl's standard input, read through "-K -", and so stays out of the
    // argument list. The second address is asked without it, hence the empty input.
    EXPECT_EQ(downloads.inputs, (std::vector<std::string>{"header = \"X-API-Key: k3y\"\n", ""}));
}

}  // namespace
}  // namespace mirabel
