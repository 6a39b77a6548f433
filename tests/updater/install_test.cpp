/*
 * Builds zip packages, whole and broken, and checks what the updater leaves on disk: the version
 * folders, the slot files, the chosen version and the error text. The archive tests hand a zip
 * straight to install_package. The fixture tests serve files from a loopback server and go through
 * install_update, which checks the address, downloads, checks the size, turns to the mirror if
 * need be and checks the signature before it installs. The fixture's helpers share one key, temp
 * folder and configuration, and base_url must name the running server before a download starts.
 */
#include "updater/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/http_server.hpp"
#include "support/signing.hpp"
#include "test_util.hpp"
#include "updater/versions.hpp"

namespace mirabel {
namespace {

// Writes an archive with tests/support/make_archive.py.
void make_archive(const std::string& path, const Json& entries) {
    // The entries travel as one JSON argument, so names with spaces or backslashes need no shell
    // quoting. A failed ASSERT returns from this helper alone: the calling test goes on without
    // the archive and fails later as well.
    auto r = run_quiet({"python3", MIRABEL_SOURCE_DIR "/tests/support/make_archive.py", path, entries.dump()});
    ASSERT_TRUE(r && *r == 0) << path;
}

// Gives 0 when stat fails, so a file that was not installed fails the comparison with 0755 and
// needs no separate check. The mask drops the file type and the set-id bits.
unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(UpdateArchive, EntryNamesThatStayInside) {
    // nullopt covers two outcomes that both write no file: the entry is the package's own leading
    // folder, or its name is absolute or climbs out. Climbing is judged on the resolved path, so
    // "a/../b" gives "b" while "a/../../evil" ends one level above the root. The prefix counts as
    // a whole path part, which is why "mirabelx/file" keeps its folder.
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
    // The explicit length 4 keeps the NUL and the "c" in the string. Name and stored length
    // therefore agree here, and it is the NUL itself that gets the entry refused.
    EXPECT_EQ(entry_target(std::string("ab\0c", 4), 4), std::nullopt);
    EXPECT_EQ(entry_target("ab", 4), std::nullopt);  // a NUL cut the stored name short
}

// The app folder as the owner unpacked it: the first version at the top.
void first_install(const test::TempDir& dir) {
    // This text differs from the packaged program's, so an installation that wrote over the first
    // version would show up when the file is read back.
    dir.write("app/bin/mirabel", "first program");
    dir.write("app/launch.sh", "#!/bin/sh\n");
}

TEST(UpdateArchive, PackageInstallsAsANewVersionWithAndWithoutTheLeadingFolder) {
    // Each pass starts from a fresh folder, so both forms of package must give version 1 first,
    // with the same files at the same places.
    for (const char* prefix : {"mirabel/", ""}) {
        test::TempDir dir;
        first_install(dir);
        const std::string root = dir.file("app");
        Json entries = Json::array({{{"name", std::string(prefix) + "bin/mirabel"}, {"text", test::version_program()}},
                                    {{"name", std::string(prefix) + "launch.sh"}, {"text", "#!/bin/sh\n"}},
                                    {{"name", std::string(prefix) + "assets/"}},
                                    {{"name", std::string(prefix) + "assets/regular.ttf"}, {"random", 1000}},
                                    {{"name", "../evil"}, {"text", "x"}},
                                    {{"name", "/tmp/mirabel-absolute-evil"}, {"text", "x"}},
                                    {{"name", "mirabelx/file"}, {"text", "kept folder"}},
                                    {{"name", "n\\0ul"}, {"text", "x"}}});
        // An entry for the leading folder itself, which maps to no target, must be skipped without
        // failing the package. With the empty prefix there is no such folder to name.
        if (*prefix) entries.push_back({{"name", "mirabel/"}});
        make_archive(dir.file("pkg.zip"), entries);
        const auto first = install_package(dir.file("pkg.zip"), root);
        ASSERT_TRUE(first) << first.error().message;
        EXPECT_EQ(*first, "1");
        EXPECT_EQ(dir.read("app/versions/1/bin/mirabel"), test::version_program());
        // The entries above state no mode, so the execute bits on the program and on launch.sh
        // have to come from the installation.
        EXPECT_EQ(mode_of(root + "/versions/1/bin/mirabel"), 0755u);
        EXPECT_EQ(mode_of(root + "/versions/1/launch.sh"), 0755u);
        EXPECT_EQ(dir.read("app/versions/1/mirabelx/file"), "kept folder");
        // Comparing the full listing also proves that the skipped entries left nothing here. The
        // two dot files are not in the package; the installation adds them.
        EXPECT_EQ(dir.list("app/versions/1"),
                  (std::vector<std::string>{".complete", ".release", "assets", "bin", "launch.sh", "mirabelx"}));
        EXPECT_EQ(dir.read("app/versions/1/.release"), "9.9.9\n");  // its version line's release
        // The first version and launch.sh are never touched.
        EXPECT_EQ(dir.read("app/bin/mirabel"), "first program");
        EXPECT_EQ(dir.list("app"), (std::vector<std::string>{"bin", "current.a", "launch.sh", "versions"}));
        // The first installation fills slot a. The second one writes slot b instead, so the record
        // of the version in use stays whole while the new one is written.
        EXPECT_EQ(dir.read("app/current.a"), "1 1 end\n");
        EXPECT_EQ(chosen_version(root), "1");
        EXPECT_FALSE(file_exists(dir.file("evil")));
        EXPECT_FALSE(file_exists("/tmp/mirabel-absolute-evil"));
        // The next one goes beside it, through the other slot.
        const auto second = install_package(dir.file("pkg.zip"), root);
        ASSERT_TRUE(second);
        // The same package installed again still gets a number of its own; equal content is not
        // recognised or reused.
        EXPECT_EQ(*second, "2");
        EXPECT_EQ(dir.read("app/current.b"), "2 2 end\n");
        EXPECT_EQ(chosen_version(root), "2");
        // "../evil" taken relative to a version folder would land here as versions/evil, a place
        // that the check beside the app folder does not cover.
        EXPECT_EQ(dir.list("app/versions"), (std::vector<std::string>{"1", "2"}));
    }
}

// Every refused package leaves the chosen version and nothing else.
TEST(UpdateArchive, AFailedInstallationChangesNothing) {
    test::TempDir dir;
    first_install(dir);
    const std::string root = dir.file("app");
    make_archive(dir.file("good.zip"), Json::array({{{"name", "bin/mirabel"}, {"text", test::version_program()}}}));
    // Gives the folder a version 1 to fall back on. Without it the later checks could not tell
    // "kept the old choice" from "never had one".
    ASSERT_TRUE(install_package(dir.file("good.zip"), root));
    // A good entry first, then an encrypted one (Info-ZIP -P).
    dir.write("src/mirabel/bin/mirabel", "new program");
    dir.write("src/mirabel/secret.txt", "secret");
    // The second zip call appends to the archive of the first, and -P encrypts just what that call
    // adds. The "sh" after the script becomes $0, so the folder arrives as $1 and its path needs
    // no quoting inside the script.
    ASSERT_TRUE(run_quiet({"sh", "-c",
                           "cd \"$1\" && zip -q ../plain.zip mirabel/bin/mirabel && zip -q -P pw ../plain.zip "
                           "mirabel/secret.txt",
                           "sh", dir.file("src")}));
    make_archive(dir.file("big.zip"),
                 Json::array({{{"name", "bin/mirabel"}, {"random", 50000}}, {{"name", "z"}, {"text", "z"}}}));
    // Zip keeps its directory of entries at the end of the file. Random data does not shrink, so
    // half of these bytes ends inside the first entry and the directory is lost, which makes
    // opening the archive fail, not reading an entry.
    const std::string whole = dir.read("big.zip");
    dir.write("truncated.zip", whole.substr(0, whole.size() / 2));
    // Data that ends before the declared size, with a zero CRC.
    make_archive(dir.file("short.zip"), Json::array({{{"name", "bin/mirabel"}, {"text", "new"}},
                                                     {{"name", "x"}, {"text", "abc"}, {"declare", 100}}}));
    // A small archive of zeros that unpacks to more than 64 MiB.
    make_archive(dir.file("bomb.zip"), Json::array({{{"name", "bin/mirabel"}, {"zeros", 65 * 1024 * 1024}}}));
    // Declared small but inflating to more: reading stops at the declared
    // size and the CRC no longer matches.
    make_archive(dir.file("liar.zip"),
                 Json::array({{{"name", "bin/mirabel"}, {"zeros", 70 * 1024 * 1024}, {"declare", 10}}}));
    make_archive(dir.file("noprogram.zip"), Json::array({{{"name", "launch.sh"}, {"text", "#!/bin/sh\n"}}}));
    // Programs that do not run here: empty, crashing at once, another
    // program's answer.
    make_archive(dir.file("empty.zip"), Json::array({{{"name", "bin/mirabel"}, {"text", ""}}}));
    // The script kills itself with signal 11, which is reported as exit status 128 + 11 = 139 in
    // the message expected below.
    make_archive(dir.file("crash.zip"),
                 Json::array({{{"name", "bin/mirabel"}, {"text", "#!/bin/sh\nkill -SEGV $$\n"}}}));
    make_archive(dir.file("other.zip"), Json::array({{{"name", "bin/mirabel"}, {"text", "#!/bin/sh\necho other\n"}}}));
    // The first entry makes bin/mirabel a file, and the second needs the same path as a folder.
    make_archive(dir.file("clash.zip"), Json::array({{{"name", "bin/mirabel"}, {"text", "new"}},
                                                     {{"name", "bin/mirabel/inner"}, {"text", "under a file"}}}));
    // More entries than any package of the program holds.
    ASSERT_TRUE(run_quiet({"python3", "-c",
                           "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                           "    z.writestr('bin/mirabel', 'x')\n    for i in range(1024): z.writestr('f%d' % i, 'x')\n",
                           dir.file("many.zip")}));
    // Version 1 is taken, so a package being unpacked goes to versions/2 and the messages name
    // paths there. This holds for every case only because a refused package frees the number
    // again.
    const std::string v2 = root + "/versions/2";
    // Each package has one defect, and its message tells which check stopped it. none.zip is not
    // created, so opening it gives the system's own error text. many.zip holds bin/mirabel and
    // 1024 more entries, 1025 in all, one above the limit.
    const std::pair<const char*, std::string> cases[] = {
        {"plain.zip", "Failed to read archive entry: encrypted entry mirabel/secret.txt"},
        {"truncated.zip", "Corrupt zip archive: bad zip file"},
        {"none.zip", "Failed to open downloaded archive: No such file or directory"},
        {"short.zip", "Failed to extract " + v2 + "/x: the entry's data ends before its declared size"},
        {"bomb.zip", "Failed to read archive entry: the package unpacks to more than 64 MiB"},
        {"liar.zip", "Failed to extract " + v2 + "/bin/mirabel: CRC mismatch"},
        {"noprogram.zip", "The package holds no bin/mirabel"},
        {"clash.zip", "Failed to create " + v2 + "/bin/mirabel: not a folder"},
        // The kernel refuses to start it (under an emulator, the emulated
        // exec ends with 127 instead): either way it is refused.
        {"empty.zip", "The package's program "},
        {"crash.zip", "The package's program does not run here (exit status 139, no version line)"},
        {"other.zip", "The package's program does not run here (exit status 0, no version line)"},
        {"many.zip", "The package holds more than 1024 entries"},
    };
    // All cases share one app folder, so anything a refused package left behind would also show in
    // the cases after it.
    for (const auto& [zip, message] : cases) {
        const auto r = install_package(dir.file(zip), root);
        ASSERT_FALSE(r) << zip;
        if (std::string(zip) == "empty.zip") {
            // rfind with position 0 can match at the start only, which makes this a prefix test.
            // The end of the message depends on how the system reports a program it cannot start.
            EXPECT_EQ(r.error().message.rfind(message, 0), 0u) << r.error().message;
        } else {
            EXPECT_EQ(r.error().message, message) << zip;
        }
        EXPECT_EQ(chosen_version(root), "1") << zip;
        // Some cases fail after files were already written to versions/2, so this listing checks
        // that the half-made folder is removed and not merely left unchosen.
        EXPECT_EQ(dir.list("app/versions"), (std::vector<std::string>{"1"})) << zip;
        EXPECT_EQ(dir.list("app"), (std::vector<std::string>{"bin", "current.a", "launch.sh", "versions"})) << zip;
    }
    // The zip stays below 1 MiB (1,048,576 bytes) although it holds 65 MiB, so it is the unpacked
    // amount that got it refused, not the size of the file.
    EXPECT_LT(dir.read("bomb.zip").size(), 1u << 20);
}

// Entries naming one file twice: the later one wins.
TEST(UpdateArchive, ALaterEntryForTheSamePathWins) {
    // The installation runs the program it unpacked, so the winning text has to be a working
    // version program. The argument makes it distinct from the default one.
    const std::string second = test::version_program(0, "second");
    // Three ways to name one target: the same name twice, with and without the leading folder, and
    // with a backslash for the slash. The names must be compared after they are mapped, since the
    // last two pairs differ as stored.
    const std::vector<Json> cases = {
        Json::array({{{"name", "bin/mirabel"}, {"text", "first"}}, {{"name", "bin/mirabel"}, {"text", second}}}),
        Json::array(
            {{{"name", "mirabel/bin/mirabel"}, {"text", "first"}}, {{"name", "bin/mirabel"}, {"text", second}}}),
        Json::array({{{"name", "bin/mirabel"}, {"text", "first"}}, {{"name", "bin\\mirabel"}, {"text", second}}}),
    };
    for (const auto& entries : cases) {
        test::TempDir dir;
        make_archive(dir.file("pkg.zip"), entries);
        const auto r = install_package(dir.file("pkg.zip"), dir.path());
        ASSERT_TRUE(r) << entries.dump() << ": " << r.error().message;
        EXPECT_EQ(dir.read("versions/1/bin/mirabel"), second) << entries.dump();
    }
}

// The download through curl against a loopback server: the key header, the
// size check and the mirror, then the installation.
class UpdateDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // The random asset does not compress, which keeps the package above the 100,000 byte size
        // check. Without it the small program and script would be turned away as too small.
        make_archive(dir_.file("pkg.zip"),
                     Json::array({{{"name", "mirabel/bin/mirabel"}, {"text", test::version_program()}},
                                  {{"name", "mirabel/assets/data.bin"}, {"random", 150000}},
                                  {{"name", "mirabel/launch.sh"}, {"text", "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n"}}}));
        // One byte below the size limit and exactly on it.
        dir_.write("small.bin", std::string(99999, 'x'));
        dir_.write("exact.bin", std::string(100000, 'x'));
        // The install folder trusts the test's own key.
        dir_.write("install/keys/test.pub", key_.public_hex());
        // exact.bin is signed too, so that its test gets past the signature check and fails on the
        // archive format. small.bin needs no signature, as the size check comes first.
        for (const char* name : {"pkg.zip", "exact.bin"}) dir_.write(std::string(name) + ".sig", signature_of(name));
        config_.package_file = dir_.file("download.zip");
        config_.install_dir = dir_.file("install");
    }
    Status install(const test::LocalHttpServer& server, const std::string& path, const std::string& key) {
        // Each server has its own address. The mirror's address is built from base_url, and
        // download addresses are checked against its host, so a stale value would fail the
        // download for the wrong reason.
        config_.base_url = server.base();
        testing::internal::CaptureStdout();
        Status s = install_update(server.base() + path, config_, key);
        log_ = testing::internal::GetCapturedStdout();
        return s;
    }
    std::size_t versions() const {
        // The folder does not exist until something is installed, so its absence counts as zero. A
        // half-made version would be counted as well.
        return file_exists(dir_.file("install/versions")) ? dir_.list("install/versions").size() : 0;
    }
    std::string signature_of(const std::string& name) const { return key_.sign_base64(dir_.read(name)); }
    // The route of a file's signature.
    Json signature_route(const std::string& name) const { return {{"file", dir_.file(name + ".sig")}}; }
    test::SigningKey key_;
    test::TempDir dir_;
    UpdaterConfig config_;
    std::string log_;
};

TEST_F(UpdateDownload, PackageWithTheKeyInstalls) {
    test::LocalHttpServer server(Json{{"/api/v1/apps/mirabel/download", {{"file", dir_.file("pkg.zip")}}},
                                      {"/api/v1/apps/mirabel/download.sig", signature_route("pkg.zip")}});
    ASSERT_TRUE(server.ok());
    const Status s =
        install(server, "/api/v1/apps/mirabel/download", "mrbl_0123456789abcdef0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(s) << s.message() << log_;
    EXPECT_EQ(server.requests().at(0)["headers"]["X-API-Key"], "mrbl_0123456789abcdef0123456789abcdef0123456789abcdef");
    // Then its signature, which needs no key.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests().at(1)["path"], "/api/v1/apps/mirabel/download.sig");
    EXPECT_FALSE(server.requests().at(1)["headers"].contains("X-API-Key"));
    EXPECT_EQ(mode_of(dir_.file("install/versions/1/bin/mirabel")), 0755u);
    EXPECT_EQ(chosen_version(dir_.file("install")), "1");
    EXPECT_FALSE(file_exists(config_.package_file));
    // The three lines are matched as one block, so a mirror message between them would fail the
    // test.
    EXPECT_NE(log_.find("[OTA] Downloading update package...\n[OTA] Extracting and applying update...\n"
                        "[OTA] Update installed! Please restart Mirabel.\n"),
              std::string::npos);
}

TEST_F(UpdateDownload, SmallAnswersFallBackToTheMirror) {
    // The 404 is not treated as a failed transfer: its page of 16 bytes arrives and fails the size
    // check, and that leads to the mirror. The mirror's package is verified with the signature
    // next to it.
    test::LocalHttpServer server(Json{
        {"/notfound", {{"status", 404}, {"body", "<html>404</html>"}}},
        {"/icons/mirabel.zip", {{"file", dir_.file("pkg.zip")}}},
        {"/icons/mirabel.zip.sig", signature_route("pkg.zip")},
    });
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(install(server, "/notfound", ""));  // no key: no header at all
    EXPECT_FALSE(server.requests().at(0)["headers"].contains("X-API-Key"));
    EXPECT_NE(log_.find("[Updater] Primary download was too small (16 bytes). Trying public direct mirror...\n"),
              std::string::npos);
    // The second request goes straight to the mirror, so no signature is asked for a download that
    // was too small.
    EXPECT_EQ(server.requests().at(1)["path"], "/icons/mirabel.zip");
}

TEST_F(UpdateDownload, SizeBoundaryAndFailures) {
    // The mirror serves the small file too, so a download that falls back has nothing left to try
    // and must report the failure.
    test::LocalHttpServer server(Json{
        {"/small", {{"file", dir_.file("small.bin")}}},
        {"/exact", {{"file", dir_.file("exact.bin")}}},
        {"/exact.sig", signature_route("exact.bin")},
        {"/icons/mirabel.zip", {{"file", dir_.file("small.bin")}}},
    });
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(install(server, "/small", "").message(), "Downloaded update package is corrupt or too small");
    EXPECT_FALSE(file_exists(config_.package_file));
    // Exactly 100,000 bytes passes the size check (and then is no archive).
    EXPECT_EQ(install(server, "/exact", "").message().rfind("Corrupt zip archive: ", 0), 0u);

    // Calls install_update directly, because the install() helper would put the running server's
    // address back into base_url.
    config_.base_url = "http://127.0.0.1:" + std::to_string(test::refused_port());
    testing::internal::CaptureStdout();
    const Status refused = install_update(config_.base_url + "/x", config_, "");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(refused.message(), "Download process failed (HTTP/connection error)");
    EXPECT_EQ(install_update("file:///etc/passwd", config_, "").message(),
              "Refused download address: file:///etc/passwd");
    // None of the failures above may create a versions folder or a slot file.
    EXPECT_EQ(dir_.list("install"), (std::vector<std::string>{"keys"}));
}

// Only a signature of the whole package as downloaded, by a key the program
// trusts, installs it; anything else is refused before the package is
// opened, and the downloaded file is removed.
TEST_F(UpdateDownload, OnlyAPackageSignedByATrustedKeyInstalls) {
    const test::SigningKey second("second"), stranger("stranger");
    // A second trusted key beside test.pub, to show that verification goes on past a key that does
    // not match.
    dir_.write("install/keys/zz-second.pub", second.public_hex());
    const std::string package = dir_.read("pkg.zip");
    std::string flipped_package = package;
    // Flipping one bit keeps the length, so the size check still passes and the signature alone
    // has to catch the change.
    flipped_package[package.size() / 2] ^= 0x01;
    std::string raw = key_.sign(package);
    raw[5] ^= 0x01;
    dir_.write("other.zip", package + "x");
    const struct {
        const char* what;
        std::string served, signature;  // the package and its .sig ("" for none)
        bool installs;
    } cases[] = {
        {"unsigned", package, "", false},
        {"signed by an unknown key", package, stranger.sign_base64(package), false},
        {"a flipped byte in the package", flipped_package, key_.sign_base64(package), false},
        {"a flipped byte in the signature", package, raw, false},
        {"a signature of another package", package, key_.sign_base64(dir_.read("other.zip")), false},
        {"signed by the second key of the list", package, second.sign_base64(package), true},
        {"valid", package, key_.sign_base64(package), true},
    };
    // The expected number of versions: it stays 0 through the five refused cases, then goes to 1
    // and 2. A refused package that left a folder would break the count at once.
    int installed = 0;
    for (const auto& c : cases) {
        dir_.write("served.zip", c.served);
        Json routes = {{"/p.zip", {{"file", dir_.file("served.zip")}}}};
        // With no signature there is no route for it either, so the server has nothing to give for
        // the .sig address.
        if (!c.signature.empty()) {
            dir_.write("served.zip.sig", c.signature);
            routes["/p.zip.sig"] = {{"file", dir_.file("served.zip.sig")}};
        }
        test::LocalHttpServer server(routes);
        ASSERT_TRUE(server.ok());
        const Status s = install(server, "/p.zip", "");
        EXPECT_EQ(s.ok(), c.installs) << c.what << ": " << s.message() << log_;
        if (c.installs) ++installed;
        if (!c.installs) {
            // A missing, damaged or foreign signature gives the same message. The log check after
            // it shows that the refusal came before the extraction step.
            EXPECT_EQ(s.message(), kUnsignedUpdate) << c.what;
            EXPECT_EQ(log_.find("Extracting"), std::string::npos) << c.what;
        }
        EXPECT_FALSE(file_exists(config_.package_file)) << c.what;
        EXPECT_EQ(versions(), static_cast<std::size_t>(installed)) << c.what;
    }
}

// The update server's answers cannot send the package or the key
// elsewhere: no redirect is followed (to plain http or to another host), and
// an address off the update server's host is refused before any request.
TEST_F(UpdateDownload, NeitherThePackageNorTheKeyGoElsewhere) {
    // Serves a real package, so a redirect that was followed would get a usable download and leave
    // a request on record.
    test::LocalHttpServer elsewhere(Json{{"*", {{"file", dir_.file("pkg.zip")}}}});
    ASSERT_TRUE(elsewhere.ok());
    // The port of the other server under the name localhost, so that the host differs as text
    // although both servers run on this machine.
    const std::string other = "http://localhost:" + elsewhere.base().substr(elsewhere.base().rfind(':') + 1);
    test::LocalHttpServer server(Json{{"/moved", {{"status", 302}, {"location", other + "/p.zip"}}},
                                      {"/icons/mirabel.zip", {{"status", 302}, {"location", other + "/p.zip"}}}});
    ASSERT_TRUE(server.ok());
    // Both the first address and the mirror answer 302. The redirects are not followed, so each
    // answer's own body is measured and found too small.
    EXPECT_EQ(install(server, "/moved", "k3y").message(), "Downloaded update package is corrupt or too small");
    EXPECT_EQ(install_update(other + "/p.zip", config_, "k3y").message(),
              "Refused download address: " + other + "/p.zip");
    // The package address is on the right host but has no route here. Getting the signature
    // address error, and not a download error, shows that both addresses are checked before
    // anything is fetched.
    EXPECT_EQ(install_update(server.base() + "/p.zip", config_, "k3y", real_machine(), other + "/p.zip.sig").message(),
              "Refused signature address: " + other + "/p.zip.sig");
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_EQ(versions(), 0u);
}

}  // namespace
}  // namespace mirabel
