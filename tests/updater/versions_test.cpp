// Versions side by side: the pointer slots, the rules launch.sh follows,
// an installer stopped at every durable step, the start-up clean-up, an
// update from the card, and a card image copied before writeback.
#include "updater/versions.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "base/process.hpp"
#include "support/signing.hpp"
#include "test_util.hpp"
#include "updater/card_update.hpp"
#include "updater/check.hpp"
#include "updater/install.hpp"

namespace mirabel {
namespace {

namespace fs = std::filesystem;

// Whether a command ran and ended with status 0.
bool ran(const std::vector<std::string>& argv) {
    const auto r = run_quiet(argv);
    return r && *r == 0;
}

std::string launcher() { return MIRABEL_SOURCE_DIR "/package/launch.sh"; }

TEST(VersionPointers, ReadingAndWriting) {
    const std::pair<std::string, std::optional<VersionPointer>> cases[] = {
        {"1 1 end\n", VersionPointer{1, "1"}},
        {"17 4 end\n", VersionPointer{17, "4"}},
        {"1 1 end", std::nullopt},  // torn before its line feed
        {"1 1\n", std::nullopt},
        {"1 1 en\n", std::nullopt},
        {"", std::nullopt},
        {"x 1 end\n", std::nullopt},
        {"1 ../x end\n", std::nullopt},
        {"1 1234567890 end\n", std::nullopt},
        {"1 1 end extra\n", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_pointer(text), want) << text;
    EXPECT_EQ(format_pointer({3, "2"}), "3 2 end\n");

    // Slots are written in turn; a torn or missing slot is written first.
    test::TempDir dir;
    ASSERT_TRUE(point_to(dir.path(), "1"));
    ASSERT_TRUE(point_to(dir.path(), "2"));
    ASSERT_TRUE(point_to(dir.path(), "3"));
    EXPECT_EQ(dir.read("current.a"), "3 3 end\n");
    EXPECT_EQ(dir.read("current.b"), "2 2 end\n");
    dir.write("current.b", "2 2 e");
    ASSERT_TRUE(point_to(dir.path(), "4"));
    EXPECT_EQ(dir.read("current.b"), "4 4 end\n");
    EXPECT_EQ(dir.read("current.a"), "3 3 end\n");
}

// What launch.sh runs, with stand-in programs that say who they are, and
// chosen_version agreeing with it.
TEST(VersionPointers, LaunchScriptRunsTheNewestCompleteVersion) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // beside the top-level program
        std::string runs;
    };
    const Case cases[] = {
        {"first install", {}, "top"},
        {"one update", {{"current.a", "1 1 end\n"}}, "v1 1"},
        {"two updates", {{"current.a", "1 1 end\n"}, {"current.b", "2 2 end\n"}}, "v2 2"},
        {"newer slot torn", {{"current.a", "1 1 end\n"}, {"current.b", "2 2 e"}}, "v1 1"},
        {"newer slot empty", {{"current.a", "1 1 end\n"}, {"current.b", ""}}, "v1 1"},
        {"newer version incomplete", {{"current.a", "1 1 end\n"}, {"current.b", "2 3 end\n"}}, "v1 1"},
        {"both slots unusable", {{"current.a", "junk\n"}, {"current.b", "5 3 end\n"}}, "top"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        dir.write("app/launch.sh", *read_file(launcher(), SIZE_MAX));
        dir.write("app/bin/mirabel", "#!/bin/sh\necho top\n");
        for (const char* v : {"1", "2", "3"}) {
            dir.write(std::string("app/versions/") + v + "/bin/mirabel",
                      std::string("#!/bin/sh\necho v") + v + " \"$MIRABEL_VERSION\"\n");
        }
        dir.write("app/versions/1/.complete", "complete\n");
        dir.write("app/versions/2/.complete", "complete\n");  // 3 is an interrupted install
        for (const auto& [name, text] : c.files) dir.write("app/" + name, text);
        for (const char* p : {"app/bin/mirabel", "app/versions/1/bin/mirabel", "app/versions/2/bin/mirabel",
                              "app/versions/3/bin/mirabel"}) {
            ::chmod(dir.file(p).c_str(), 0755);
        }
        const auto out = run_capture({"sh", dir.file("app/launch.sh")});
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(out->out, c.runs + "\n") << c.name;
        const auto chosen = chosen_version(dir.file("app"));
        EXPECT_EQ(chosen ? "v" + *chosen + " " + *chosen : "top", c.runs) << c.name;
    }
}

// A version started for the first time is passed over from then on, for
// the one before, only when it really failed before its program reached the
// main loop: a crash, an error status, or no main loop within the bound
// (the watchdog ends it); a signal from outside, a version that reached
// its main loop and one that ended well are not. The reason is kept in
// .failed for the next start to say.
TEST(VersionPointers, LaunchScriptPassesOverOnlyAVersionThatReallyFailed) {
    struct Case {
        const char* name;
        std::string program;            // version 2's
        std::vector<std::string> runs;  // three starts in a row
        std::string failed;             // what versions/2/.failed says
    };
    const Case cases[] = {
        {"exits with an error at once",
         "echo v2; exit 3",
         {"v2", "v1", "v1"},
         "it ended with status 3 before its main loop\n"},
        {"crashes at start", "echo v2; kill -SEGV $$", {"v2", "v1", "v1"}, "it crashed (signal 11)\n"},
        {"aborts at start", "echo v2; kill -ABRT $$", {"v2", "v1", "v1"}, "it crashed (signal 6)\n"},
        {"SIGTERM from outside before the main loop", "echo v2; kill -TERM $$", {"v2", "v2", "v2"}, "<missing>"},
        {"SIGKILL from outside before the main loop", "echo v2; kill -KILL $$", {"v2", "v2", "v2"}, "<missing>"},
        {"hangs before the main loop",
         "echo v2; exec sleep 60",
         {"v2", "v1", "v1"},
         "it did not reach its main loop within 1 s\n"},
        {"reached its main loop, then failed",
         "echo v2; : > versions/2/.reached; exit 3",
         {"v2", "v2", "v2"},
         "<missing>"},
        {"reached its main loop, then crashed",
         "echo v2; : > versions/2/.reached; kill -SEGV $$",
         {"v2", "v2", "v2"},
         "<missing>"},
        {"ended well", "echo v2", {"v2", "v2", "v2"}, "<missing>"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        dir.write("app/launch.sh", *read_file(launcher(), SIZE_MAX));
        dir.write("app/bin/mirabel", "#!/bin/sh\necho top\n");
        dir.write("app/versions/1/bin/mirabel", "#!/bin/sh\necho v1\n");
        dir.write("app/versions/2/bin/mirabel", "#!/bin/sh\n" + c.program + "\n");
        for (const char* v : {"1", "2"}) dir.write(std::string("app/versions/") + v + "/.complete", "complete\n");
        dir.write("app/current.a", "1 1 end\n");
        dir.write("app/current.b", "2 2 end\n");
        for (const char* p : {"app/bin/mirabel", "app/versions/1/bin/mirabel", "app/versions/2/bin/mirabel"}) {
            ::chmod(dir.file(p).c_str(), 0755);
        }
        std::vector<std::string> runs;
        for (int start = 0; start < 3; ++start) {
            const auto out = run_capture({"env", "MIRABEL_START_BOUND=1", "sh", dir.file("app/launch.sh")});
            ASSERT_TRUE(out) << c.name;
            runs.push_back(out->out.substr(0, out->out.find('\n')));
        }
        EXPECT_EQ(runs, c.runs) << c.name;
        EXPECT_EQ(dir.read("app/versions/2/.failed"), c.failed) << c.name;
        EXPECT_FALSE(file_exists(dir.file("app/versions/2/.hung"))) << c.name;
    }
}

// A version passed over is said once at the next start, with its release
// and the reason launch.sh kept, and its release is not offered again; a
// newer one is.
TEST(VersionPointers, ARollBackIsSaidOnceAndItsReleaseNotOfferedAgain) {
    test::TempDir dir;
    dir.write("versions/1/.complete", "complete\n");
    dir.write("versions/2/.release", "1.4.5\n");
    dir.write("versions/2/.failed", "it crashed (signal 11)\n");
    dir.write("versions/3/.failed",
              "it did not reach its main loop within 300 s\n");  // installed before releases were kept
    EXPECT_EQ(rolled_back_versions(dir.path()),
              (std::vector<RolledBack>{{"2", "1.4.5", "it crashed (signal 11)"},
                                       {"3", "", "it did not reach its main loop within 300 s"}}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(rollback_notice(dir.path()), "The update was rolled back: it did not reach its main loop within 300 s");
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(rollback_notice(dir.path()), "");
    dir.write("versions/4/.release", "1.4.6\n");
    dir.write("versions/4/.failed", "it ended with status 1 before its main loop\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(rollback_notice(dir.path()),
              "The update to v1.4.6 was rolled back: it ended with status 1 before its main loop");
    (void)testing::internal::GetCapturedStdout();

    const auto rolled_back = rolled_back_versions(dir.path());
    const struct {
        std::string latest;
        bool offered;
        std::string why;
    } checks[] = {
        {"1.4.5", false, "it crashed (signal 11)"},
        {"v1.4.6", false, "it ended with status 1 before its main loop"},
        {"1.4.7", true, ""},
    };
    for (const auto& c : checks) {
        const UpdateInfo info =
            without_rolled_back(UpdateInfo{"1.4.4", c.latest, "https://u/p.zip", true}, rolled_back);
        EXPECT_EQ(info.has_update, c.offered) << c.latest;
        EXPECT_EQ(info.rolled_back, c.why) << c.latest;
    }
    EXPECT_EQ(without_rolled_back(UpdateInfo{"1.4.5", "1.4.5", "u", false}, rolled_back).rolled_back, "");
}

// The launcher's standard input reaches a version watched at its first
// start, as it reaches one started at once.
TEST(VersionPointers, AWatchedFirstStartKeepsItsStandardInput) {
    test::TempDir dir;
    dir.write("app/launch.sh", *read_file(launcher(), SIZE_MAX));
    dir.write("app/versions/2/bin/mirabel", "#!/bin/sh\nread -r line; echo \"got $line\"\n");
    dir.write("app/versions/2/.complete", "complete\n");
    dir.write("app/current.a", "2 2 end\n");
    ::chmod(dir.file("app/versions/2/bin/mirabel").c_str(), 0755);
    const auto out = run_capture({"sh", "-c", "echo typed | sh " + dir.file("app/launch.sh")});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->out, "got typed\n");
}

// The app folder of a first install with this build's program, a package
// of the same program, and how to start whatever launch.sh would run.
class InstallRig {
public:
    InstallRig() {
        program_ = *read_file(MIRABEL_TEST_BIN, SIZE_MAX);
        dir_.write("app/bin/mirabel", program_);
        dir_.write("app/launch.sh", *read_file(launcher(), SIZE_MAX));
        ::chmod(dir_.file("app/bin/mirabel").c_str(), 0755);
        dir_.write("pkg/mirabel/bin/mirabel", program_);
        dir_.write("pkg/mirabel/launch.sh", *read_file(launcher(), SIZE_MAX));
        dir_.write("pkg/mirabel/config.json", "{}\n");
        dir_.write("pkg/mirabel/assets/regular.ttf", std::string(5000, 'f'));
        ok_ = ran({"sh", "-c", "cd \"$1\" && zip -q -r ../pkg.zip mirabel", "sh", dir_.file("pkg")});
    }
    bool ok() const { return ok_; }
    std::string root() const { return dir_.file("app"); }
    std::string package() const { return dir_.file("pkg.zip"); }
    const test::TempDir& dir() const { return dir_; }

    // The program launch.sh would run answers --version, in a PID
    // namespace of its own; natively it is started through launch.sh.
    ::testing::AssertionResult starts() const {
        const auto chosen = chosen_version(root());
        const std::string program = chosen ? root() + "/versions/" + *chosen + "/bin/mirabel" : root() + "/bin/mirabel";
        const auto bytes = read_file(program, SIZE_MAX);
        if (!bytes || *bytes != program_) return ::testing::AssertionFailure() << program << " is not whole";
        std::vector<std::string> argv = {"unshare", "--pid", "--fork", "--mount-proc"};
        const std::string emulator = MIRABEL_TEST_EMULATOR;
        if (emulator.empty()) {
            argv.insert(argv.end(), {"sh", root() + "/launch.sh", "--version"});
        } else {
            argv.insert(argv.end(), {emulator, program, "--version"});
        }
        const auto out = run_capture(argv);
        if (!out || out->out.find("MIRABEL Native v0.1.0 for TrimUI (Direct Framebuffer)") == std::string::npos) {
            return ::testing::AssertionFailure()
                   << "no version line from " << program << ": " << (out ? out->out : out.error().message);
        }
        return ::testing::AssertionSuccess();
    }

private:
    test::TempDir dir_;
    std::string program_;
    bool ok_ = false;
};

bool have_pid_namespaces() { return ran({"unshare", "--pid", "--fork", "--mount-proc", "true"}); }

// The installer is stopped (the process ends at once) after each of its
// durable steps in turn: every time the app folder holds a complete old or
// new version that starts, and the next start's clean-up leaves just it.
TEST(VersionInstall, KilledAtEveryStepLeavesAVersionThatStarts) {
    if (!have_pid_namespaces()) MIRABEL_CANNOT_RUN("no PID namespaces here");
    int steps = 0;
    {
        InstallRig rig;
        ASSERT_TRUE(rig.ok());
        ASSERT_TRUE(install_package(rig.package(), rig.root()));  // version 1
        ASSERT_TRUE(install_package(rig.package(), rig.root(), [&](std::string_view) { ++steps; }));
    }
    ASSERT_GE(steps, 8);
    for (int stop = 1; stop <= steps; ++stop) {
        InstallRig rig;
        ASSERT_TRUE(rig.ok());
        ASSERT_TRUE(install_package(rig.package(), rig.root()));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int step = 0;
            (void)install_package(rig.package(), rig.root(), [&](std::string_view) {
                if (++step == stop) ::_exit(0);
            });
            ::_exit(1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << stop;
        const auto chosen = chosen_version(rig.root());
        ASSERT_TRUE(chosen) << "step " << stop;
        // The switch is the last two steps; before them the old version runs.
        EXPECT_EQ(*chosen, stop >= steps - 1 ? "2" : "1") << "step " << stop;
        EXPECT_TRUE(rig.starts()) << "step " << stop;
        testing::internal::CaptureStdout();
        remove_other_versions(rig.root(), *chosen);
        const std::string log = testing::internal::GetCapturedStdout();
        // The version of the other slot stays beside the chosen one, to
        // fall back to.
        const std::vector<std::string> kept =
            *chosen == "2" ? std::vector<std::string>{"1", "2"} : std::vector<std::string>{"1"};
        EXPECT_EQ(rig.dir().list("app/versions"), kept) << "step " << stop;
        if (stop < steps - 1) {
            EXPECT_NE(log.find("[Updater] Removed 1 of 1 folders of earlier versions or interrupted updates"),
                      std::string::npos)
                << "step " << stop << ": " << log;
        }
        EXPECT_TRUE(rig.starts()) << "step " << stop << " after the clean-up";
    }
}

// The version that runs and the chosen one stay; the running top-level
// program keeps the chosen version.
TEST(VersionInstall, TheCleanUpKeepsWhatRunsAndWhatIsChosen) {
    test::TempDir dir;
    for (const char* v : {"1", "2", "3"}) {
        dir.write(std::string("versions/") + v + "/bin/mirabel", "p");
        dir.write(std::string("versions/") + v + "/.complete", "complete\n");
    }
    dir.write("versions/4/bin/mirabel", "half");  // interrupted
    ASSERT_TRUE(point_to(dir.path(), "3"));
    testing::internal::CaptureStdout();
    remove_other_versions(dir.path(), "2");
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "[Updater] Removed 2 of 2 folders of earlier versions or interrupted updates\n"),
              std::string::npos);
    EXPECT_EQ(dir.list("versions"), (std::vector<std::string>{"2", "3"}));
    testing::internal::CaptureStdout();
    remove_other_versions(dir.path(), "");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dir.list("versions"), (std::vector<std::string>{"3"}));
}

// update.zip on the card: installed with the same checks and switch (its
// progress told entry by entry for the screen), then removed; a package that
// fails them is kept aside and nothing changes.
TEST(CardUpdate, InstalledOrKeptAsideRejected) {
    InstallRig rig;
    ASSERT_TRUE(rig.ok());
    const std::string root = rig.root();
    const test::SigningKey key;
    rig.dir().write("app/keys/owner.pub", key.public_hex());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(install_card_update(root).installed);  // nothing there
    ASSERT_TRUE(fs::copy_file(rig.package(), root + "/update.zip"));
    rig.dir().write("app/update.zip.sig", key.sign_base64(*read_file(rig.package(), SIZE_MAX)));
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    const auto follow = [&](std::size_t read, std::size_t entries) { progress.emplace_back(read, entries); };
    EXPECT_EQ(install_card_update(root, UpdaterConfig{}, follow).installed, "1");
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i], std::make_pair(i + 1, progress.size()));
    }
    EXPECT_NE(log.find("[Updater] update.zip installed as version 1\n"), std::string::npos) << log;
    EXPECT_FALSE(file_exists(root + "/update.zip"));
    EXPECT_FALSE(file_exists(root + "/update.zip.sig"));
    EXPECT_EQ(chosen_version(root), "1");

    const std::string whole = *read_file(rig.package(), SIZE_MAX);
    const std::pair<std::string, std::string> bad[] = {
        {whole.substr(0, whole.size() / 2), "Corrupt zip archive: bad zip file"},
        {std::string(5000, 'x'), "Downloaded update package is corrupt or too small"},
    };
    for (const auto& [bytes, reason] : bad) {
        rig.dir().write("app/update.zip", bytes);
        rig.dir().write("app/update.zip.sig", key.sign(bytes));
        testing::internal::CaptureStdout();
        const CardUpdate refused = install_card_update(root);
        log = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(refused.installed);
        EXPECT_EQ(refused.notice, "update.zip was refused: " + reason);
        EXPECT_NE(log.find("[Updater] update.zip was refused (" + reason + "); kept as update.zip.rejected\n"),
                  std::string::npos)
            << log;
        EXPECT_FALSE(file_exists(root + "/update.zip"));
        EXPECT_EQ(*read_file(root + "/update.zip.rejected", SIZE_MAX), bytes);
        EXPECT_EQ(chosen_version(root), "1");
        EXPECT_EQ(rig.dir().list("app/versions"), std::vector<std::string>{"1"});
    }
}

// A card's package installs only with a valid signature beside it by a key
// the program trusts; any other is refused before it is unpacked and kept
// aside with its signature, and the program stays as it was.
TEST(CardUpdate, OnlyAPackageSignedByATrustedKeyInstalls) {
    InstallRig rig;
    ASSERT_TRUE(rig.ok());
    const std::string root = rig.root();
    const test::SigningKey first("first"), second("second"), stranger("stranger");
    rig.dir().write("app/keys/a.pub", first.public_hex());
    rig.dir().write("app/keys/b.pub", second.public_hex());
    const std::string package = *read_file(rig.package(), SIZE_MAX);
    std::string flipped = package;
    flipped[package.size() / 3] ^= 0x01;
    std::string bad_signature = first.sign(package);
    bad_signature[63] ^= 0x01;
    const struct {
        const char* what;
        std::string bytes, signature;  // "" for no update.zip.sig
        bool installs;
    } cases[] = {
        {"unsigned", package, "", false},
        {"signed by an unknown key", package, stranger.sign(package), false},
        {"a flipped byte in the package", flipped, first.sign(package), false},
        {"a flipped byte in the signature", package, bad_signature, false},
        {"a signature of another package", package, first.sign(package + "x"), false},
        {"signed by the second key of the list", package, second.sign_base64(package), true},
        {"valid", package, first.sign_base64(package), true},
    };
    std::size_t installed = 0;
    for (const auto& c : cases) {
        ::unlink((root + "/update.zip.rejected").c_str());
        ::unlink((root + "/update.zip.rejected.sig").c_str());
        rig.dir().write("app/update.zip", c.bytes);
        if (!c.signature.empty()) rig.dir().write("app/update.zip.sig", c.signature);
        testing::internal::CaptureStdout();
        const CardUpdate update = install_card_update(root);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(update.installed.has_value(), c.installs) << c.what << log;
        EXPECT_FALSE(file_exists(root + "/update.zip")) << c.what;
        EXPECT_FALSE(file_exists(root + "/update.zip.sig")) << c.what;
        if (c.installs) {
            ++installed;
            continue;
        }
        EXPECT_EQ(update.notice, kUnsignedUpdate) << c.what;
        EXPECT_EQ(*read_file(root + "/update.zip.rejected", SIZE_MAX), c.bytes) << c.what;
        EXPECT_EQ(file_exists(root + "/update.zip.rejected.sig"), !c.signature.empty()) << c.what;
        EXPECT_NE(log.find("[Updater] update.zip was refused (" + std::string(kUnsignedUpdate) +
                           "); kept as update.zip.rejected\n"),
                  std::string::npos)
            << c.what << log;
        EXPECT_EQ(file_exists(root + "/versions") ? rig.dir().list("app/versions").size() : 0, installed) << c.what;
    }
    EXPECT_EQ(installed, 2u);
}

// An app folder from before versions were kept side by side: its launch.sh
// always ran bin/mirabel. The first update brings the package's launch.sh,
// which runs the new version.
TEST(VersionInstall, TheFirstUpdateOfAnOldFolderBringsItsLaunchScript) {
    test::TempDir dir;
    const std::string old_launcher = "#!/bin/sh\ncd \"$(dirname \"$0\")\" || exit 1\nexec ./bin/mirabel \"$@\"\n";
    dir.write("app/launch.sh", old_launcher);
    dir.write("app/bin/mirabel", "#!/bin/sh\necho old\n");
    ::chmod(dir.file("app/bin/mirabel").c_str(), 0755);
    dir.write(
        "pkg/mirabel/bin/mirabel",
        "#!/bin/sh\n[ \"$1\" = --version ] && echo 'MIRABEL Native v9' && exit 0\necho new \"$MIRABEL_VERSION\"\n");
    dir.write("pkg/mirabel/launch.sh", *read_file(launcher(), SIZE_MAX));
    ASSERT_TRUE(ran({"sh", "-c", "cd \"$1\" && zip -q -r ../pkg.zip mirabel", "sh", dir.file("pkg")}));
    ASSERT_EQ(run_capture({"sh", dir.file("app/launch.sh")})->out, "old\n");
    ASSERT_TRUE(install_package(dir.file("pkg.zip"), dir.file("app")));
    EXPECT_EQ(dir.read("app/launch.sh"), *read_file(launcher(), SIZE_MAX));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("app/launch.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(run_capture({"sh", dir.file("app/launch.sh")})->out, "new 1\n");
    EXPECT_EQ(dir.list("app"), (std::vector<std::string>{"bin", "current.a", "launch.sh", "versions"}));
}

// Runs `body` in a child with a mount namespace of its own; its exit code.
template <class Body>
int in_mount_namespace(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(77);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// The card's image is copied right after the installer reported success,
// without waiting for the kernel's writeback: the copy holds the new
// version, complete, chosen and starting.
TEST(VersionInstall, ACardImageCopiedRightAfterSuccessHoldsTheNewVersion) {
    if (::geteuid() != 0 || !have_pid_namespaces()) MIRABEL_CANNOT_RUN("needs root and namespaces");
    InstallRig rig;
    ASSERT_TRUE(rig.ok());
    test::TempDir card;
    const std::string image = card.file("card.img"), copy = card.file("copy.img");
    const std::string mnt = card.file("mnt");
    fs::create_directories(mnt);
    // Room for the program twice (the first install and the update; a
    // sanitizer build's program is over 30 MB) and the file system's own.
    const auto program_bytes = fs::file_size(MIRABEL_TEST_BIN);
    const auto card_mb = std::max<std::uintmax_t>(64, 3 * program_bytes / (1024 * 1024) + 32);
    ASSERT_TRUE(ran({"truncate", "-s", std::to_string(card_mb) + "M", image}));
    ASSERT_TRUE(ran({"mkfs.ext4", "-q", "-F", image}));
    const int installed = in_mount_namespace([&] {
        if (!ran({"mount", "-o", "loop", image, mnt})) return 77;
        const std::string app = mnt + "/app";
        const bool copied = ran({"cp", "-a", rig.root(), app});
        (void)run_quiet({"sync", "-f", app});  // the first install is old news on the card
        const bool ok = copied && install_package(rig.package(), app).ok();
        const bool imaged = ran({"cp", "--sparse=always", image, copy});
        (void)run_quiet({"umount", mnt});
        return ok && imaged ? 0 : 1;
    });
    if (installed == 77) MIRABEL_CANNOT_RUN("no loop mounts here");
    ASSERT_EQ(installed, 0);
    const int checked = in_mount_namespace([&] {
        if (!ran({"mount", "-o", "loop", copy, mnt})) return 2;
        const std::string app = mnt + "/app";
        const auto chosen = chosen_version(app);
        const auto program = read_file(app + "/versions/1/bin/mirabel", SIZE_MAX);
        const bool good = chosen == "1" && program && *program == *read_file(MIRABEL_TEST_BIN, SIZE_MAX);
        const std::string emulator = MIRABEL_TEST_EMULATOR;
        std::vector<std::string> argv = {"unshare", "--pid", "--fork", "--mount-proc"};
        if (emulator.empty()) {
            argv.insert(argv.end(), {"sh", app + "/launch.sh", "--version"});
        } else {
            argv.insert(argv.end(), {emulator, app + "/versions/1/bin/mirabel", "--version"});
        }
        const auto out = run_capture(argv);
        const bool starts = out && out->out.find("MIRABEL Native v0.1.0") != std::string::npos;
        (void)run_quiet({"umount", mnt});
        return good && starts ? 0 : 1;
    });
    EXPECT_EQ(checked, 0);
}

}  // namespace
}  // namespace mirabel
