#include "updater/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/http_server.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

// Writes an archive with tests/support/make_archive.py.
void make_archive(const std::string& path, const Json& entries) {
    auto r = run_quiet({"python3", MIRABEL_SOURCE_DIR "/tests/support/make_archive.py", path, entries.dump()});
    ASSERT_TRUE(r && *r == 0) << path;
}

unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(UpdateArchive, EntryNamesThatStayInside) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"mirabel/bin/app", "bin/app"},
        {"bin/app", "bin/app"},
        {"mirabel/", std::nullopt},
        {"mirabel", std::nullopt},
        {"mirabelx/file", "mirabelx/file"},
        {"../evil", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\evil", std::nullopt},
        {"C:/evil", std::nullopt},
        {"a/../../evil", std::nullopt},
        {"a/../b", "b"},
        {"./mirabel/./x", "x"},
        {"a\\b", "a/b"},
        {"mirabel/../../x", std::nullopt},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(entry_target(name, name.size()), want) << name;
    EXPECT_EQ(entry_target(std::string("ab\0c", 4), 4), std::nullopt);
    EXPECT_EQ(entry_target("ab", 4), std::nullopt);  // a NUL cut the stored name short
}

TEST(UpdateArchive, PackageInstallsWithAndWithoutTheLeadingFolder) {
    for (const char* prefix : {"mirabel/", ""}) {
        test::TempDir dir;
        const std::string root = dir.file("app");
        std::filesystem::create_directories(root);
        dir.write("app/old.txt", "kept");
        Json entries = Json::array({{{"name", std::string(prefix) + "bin/app"}, {"text", "#!/bin/sh\necho new\n"}},
                                    {{"name", std::string(prefix) + "launch.sh"}, {"text", "#!/bin/sh\n"}},
                                    {{"name", std::string(prefix) + "assets/"}},
                                    {{"name", std::string(prefix) + "assets/regular.ttf"}, {"random", 1000}},
                                    {{"name", "../evil"}, {"text", "x"}},
                                    {{"name", "/tmp/mirabel-absolute-evil"}, {"text", "x"}},
                                    {{"name", "mirabelx/file"}, {"text", "kept folder"}},
                                    {{"name", "n\\0ul"}, {"text", "x"}}});
        if (*prefix) entries.push_back({{"name", "mirabel/"}});
        make_archive(dir.file("pkg.zip"), entries);
        const Status s = extract_package(dir.file("pkg.zip"), root);
        ASSERT_TRUE(s) << s.message();
        EXPECT_EQ(dir.read("app/bin/app"), "#!/bin/sh\necho new\n");
        EXPECT_EQ(mode_of(root + "/bin/app"), 0755u);
        EXPECT_EQ(mode_of(root + "/launch.sh"), 0755u);
        EXPECT_EQ(dir.read("app/mirabelx/file"), "kept folder");
        EXPECT_EQ(dir.read("app/old.txt"), "kept");
        EXPECT_EQ(dir.list("app"), (std::vector<std::string>{"assets", "bin", "launch.sh", "mirabelx", "old.txt"}));
        EXPECT_FALSE(file_exists(dir.file("evil")));
        EXPECT_FALSE(file_exists("/tmp/mirabel-absolute-evil"));
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"app", "pkg.zip"}));  // no staging folder left
    }
}

TEST(UpdateArchive, AFailedInstallationChangesNothing) {
    test::TempDir dir;
    const std::string root = dir.file("app");
    std::filesystem::create_directories(root + "/bin");
    dir.write("app/bin/app", "old program");
    // A good entry first, then an encrypted one (Info-ZIP -P).
    dir.write("src/mirabel/bin/app", "new program");
    dir.write("src/mirabel/secret.txt", "secret");
    ASSERT_TRUE(run_quiet(
        {"sh", "-c", "cd \"$1\" && zip -q ../plain.zip mirabel/bin/app && zip -q -P pw ../plain.zip mirabel/secret.txt",
         "sh", dir.file("src")}));
    const Status encrypted = extract_package(dir.file("plain.zip"), root);
    ASSERT_FALSE(encrypted);
    EXPECT_EQ(encrypted.message().rfind("Failed to read archive entry: ", 0), 0u) << encrypted.message();
    EXPECT_EQ(dir.read("app/bin/app"), "old program");

    make_archive(dir.file("big.zip"),
                 Json::array({{{"name", "bin/app"}, {"random", 50000}}, {{"name", "z"}, {"text", "z"}}}));
    const std::string whole = dir.read("big.zip");
    dir.write("truncated.zip", whole.substr(0, whole.size() / 2));
    const Status truncated = extract_package(dir.file("truncated.zip"), root);
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.message().rfind("Corrupt zip archive: ", 0), 0u) << truncated.message();
    const Status missing = extract_package(dir.file("none.zip"), root);
    EXPECT_EQ(missing.message().rfind("Failed to open downloaded archive: ", 0), 0u);
    EXPECT_EQ(dir.read("app/bin/app"), "old program");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"app", "big.zip", "plain.zip", "src", "truncated.zip"}));
}

// Entries naming one file twice: the later one wins, and nothing is lost.
TEST(UpdateArchive, ALaterEntryForTheSamePathWins) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json::array({{{"name", "a.txt"}, {"text", "first"}}, {{"name", "a.txt"}, {"text", "second"}}}), "a.txt"},
        {Json::array({{{"name", "mirabel/a.txt"}, {"text", "first"}}, {{"name", "a.txt"}, {"text", "second"}}}),
         "a.txt"},
        {Json::array({{{"name", "bin/x"}, {"text", "first"}}, {{"name", "bin\\x"}, {"text", "second"}}}), "bin/x"},
    };
    for (const auto& [entries, path] : cases) {
        test::TempDir dir;
        std::filesystem::create_directories(dir.file("app/bin"));
        dir.write("app/" + path, "old");
        make_archive(dir.file("pkg.zip"), entries);
        const Status s = extract_package(dir.file("pkg.zip"), dir.file("app"));
        ASSERT_TRUE(s) << path << ": " << s.message();
        EXPECT_EQ(dir.read("app/" + path), "second") << path;
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"app", "pkg.zip"}));
    }
}

// A failure while moving files into place puts back every file already
// replaced and removes what was added.
TEST(UpdateArchive, AFailureWhileMovingRestoresEverything) {
    const std::vector<std::pair<const char*, Json>> cases = {
        {"target is a folder with files", Json::array({{{"name", "bin/app"}, {"text", "new"}},
                                                       {{"name", "new/file"}, {"text", "added"}},
                                                       {{"name", "assets"}, {"text", "a file where a folder is"}}})},
        {"parent is a file", Json::array({{{"name", "bin/app"}, {"text", "new"}},
                                          {{"name", "new/file"}, {"text", "added"}},
                                          {{"name", "notes.txt/inner"}, {"text", "under a file"}}})},
    };
    for (const auto& [name, entries] : cases) {
        test::TempDir dir;
        std::filesystem::create_directories(dir.file("app/bin"));
        std::filesystem::create_directories(dir.file("app/assets"));
        dir.write("app/bin/app", "old program");
        dir.write("app/assets/regular.ttf", "font");
        dir.write("app/notes.txt", "notes");
        make_archive(dir.file("pkg.zip"), entries);
        const Status s = extract_package(dir.file("pkg.zip"), dir.file("app"));
        ASSERT_FALSE(s) << name;
        EXPECT_EQ(s.message().rfind("Failed to create ", 0), 0u) << name << ": " << s.message();
        EXPECT_EQ(dir.read("app/bin/app"), "old program") << name;
        EXPECT_EQ(dir.read("app/notes.txt"), "notes") << name;
        EXPECT_EQ(dir.list("app"), (std::vector<std::string>{"assets", "bin", "notes.txt"})) << name;
        EXPECT_EQ(dir.list("app/bin"), (std::vector<std::string>{"app"})) << name;
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"app", "pkg.zip"})) << name;  // no helper folder left
    }
}

TEST(UpdateArchive, EntriesMustHoldWhatTheyDeclare) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("app/bin"));
    dir.write("app/bin/app", "old program");
    // Data that ends before the declared size, with a zero CRC.
    make_archive(dir.file("short.zip"), Json::array({{{"name", "bin/app"}, {"text", "new"}},
                                                     {{"name", "x"}, {"text", "abc"}, {"declare", 100}}}));
    const Status short_entry = extract_package(dir.file("short.zip"), dir.file("app"));
    ASSERT_FALSE(short_entry);
    EXPECT_EQ(short_entry.message(),
              "Failed to extract " + dir.file("app") + "/x: the entry's data ends before its declared size");
    // A small archive of zeros that unpacks to more than 64 MiB.
    make_archive(dir.file("bomb.zip"), Json::array({{{"name", "bin/app"}, {"zeros", 65 * 1024 * 1024}}}));
    EXPECT_LT(dir.read("bomb.zip").size(), 1u << 20);
    const Status bomb = extract_package(dir.file("bomb.zip"), dir.file("app"));
    ASSERT_FALSE(bomb);
    EXPECT_EQ(bomb.message(), "Failed to read archive entry: the package unpacks to more than 64 MiB");
    // Declared small but inflating to more: reading stops at the declared
    // size and the CRC no longer matches.
    make_archive(dir.file("liar.zip"),
                 Json::array({{{"name", "bin/app"}, {"zeros", 70 * 1024 * 1024}, {"declare", 10}}}));
    const Status liar = extract_package(dir.file("liar.zip"), dir.file("app"));
    ASSERT_FALSE(liar);
    EXPECT_EQ(liar.message(), "Failed to extract " + dir.file("app") + "/bin/app: CRC mismatch");
    EXPECT_EQ(dir.read("app/bin/app"), "old program");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"app", "bomb.zip", "liar.zip", "short.zip"}));
}

// The download through curl against a loopback server: the key header, the
// size check and the mirror, then the installation.
class UpdateDownload : public ::testing::Test {
protected:
    void SetUp() override {
        make_archive(dir_.file("pkg.zip"),
                     Json::array({{{"name", "mirabel/bin/mirabel"}, {"random", 150000}},
                                  {{"name", "mirabel/launch.sh"}, {"text", "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n"}}}));
        dir_.write("small.bin", std::string(99999, 'x'));
        dir_.write("exact.bin", std::string(100000, 'x'));
        std::filesystem::create_directories(dir_.file("install"));
        config_.package_file = dir_.file("download.zip");
        config_.install_dir = dir_.file("install");
    }
    Status install(const test::LocalHttpServer& server, const std::string& path, const std::string& key) {
        config_.base_url = server.base();
        testing::internal::CaptureStdout();
        Status s = install_update(server.base() + path, config_, key);
        log_ = testing::internal::GetCapturedStdout();
        return s;
    }
    test::TempDir dir_;
    UpdaterConfig config_;
    std::string log_;
};

TEST_F(UpdateDownload, PackageWithTheKeyInstalls) {
    test::LocalHttpServer server(Json{{"/api/v1/apps/mirabel/download", {{"file", dir_.file("pkg.zip")}}}});
    ASSERT_TRUE(server.ok());
    const Status s =
        install(server, "/api/v1/apps/mirabel/download", "mrbl_0123456789abcdef0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(s) << s.message() << log_;
    EXPECT_EQ(server.requests().at(0)["headers"]["X-API-Key"], "mrbl_0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(mode_of(dir_.file("install/bin/mirabel")), 0755u);
    EXPECT_EQ(mode_of(dir_.file("install/launch.sh")), 0755u);
    EXPECT_FALSE(file_exists(config_.package_file));
    EXPECT_NE(log_.find("[OTA] Downloading update package...\n[OTA] Extracting and applying update...\n"
                        "[OTA] Update installed! Please restart Mirabel.\n"),
              std::string::npos);
}

TEST_F(UpdateDownload, SmallAnswersFallBackToTheMirror) {
    test::LocalHttpServer server(Json{
        {"/notfound", {{"status", 404}, {"body", "<html>404</html>"}}},
        {"/icons/mirabel.zip", {{"file", dir_.file("pkg.zip")}}},
    });
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(install(server, "/notfound", ""));  // no key: no header at all
    EXPECT_FALSE(server.requests().at(0)["headers"].contains("X-API-Key"));
    EXPECT_NE(log_.find("[Updater] Primary download was too small (16 bytes). Trying public direct mirror...\n"),
              std::string::npos);
    EXPECT_EQ(server.requests().at(1)["path"], "/icons/mirabel.zip");
}

TEST_F(UpdateDownload, SizeBoundaryAndFailures) {
    test::LocalHttpServer server(Json{
        {"/small", {{"file", dir_.file("small.bin")}}},
        {"/exact", {{"file", dir_.file("exact.bin")}}},
        {"/icons/mirabel.zip", {{"file", dir_.file("small.bin")}}},
    });
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(install(server, "/small", "").message(), "Downloaded update package is corrupt or too small");
    EXPECT_FALSE(file_exists(config_.package_file));
    // Exactly 100,000 bytes passes the size check (and then is no archive).
    EXPECT_EQ(install(server, "/exact", "").message().rfind("Corrupt zip archive: ", 0), 0u);

    config_.base_url = "http://127.0.0.1:" + std::to_string(test::refused_port());
    testing::internal::CaptureStdout();
    const Status refused = install_update(config_.base_url + "/x", config_, "");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(refused.message(), "Download process failed (HTTP/connection error)");
    EXPECT_EQ(install_update("file:///etc/passwd", config_, "").message(),
              "Refused download address: file:///etc/passwd");
    EXPECT_TRUE(dir_.list("install").empty());
}

}  // namespace
}  // namespace mirabel
