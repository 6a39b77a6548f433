// The whole update path against the real server set-up: nginx on 127.0.0.1
// with a certificate made here, serving the tree that scripts/release.sh
// lays out, with the site configuration of deploy/. curl verifies the
// certificate through CURL_CA_BUNDLE.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>
#include <thread>

#include "support/fake_machine.hpp"
#include "support/http_server.hpp"
#include "test_util.hpp"
#include "ui/settings_screen.hpp"
#include "updater/check.hpp"
#include "updater/install.hpp"
#include "updater/versions.hpp"

namespace mirabel {
namespace {

// Goes into the nginx configuration and is also sent as the client's key, so the two sides agree
// unless a test passes another one.
constexpr const char* kKey = "mrbl_00112233445566778899aabbccddeeff0011223344556677";

// False both when the program cannot be started and when it exits with an error.
bool run_ok(const std::vector<std::string>& argv) {
    auto r = run_quiet(argv);
    return r && *r == 0;
}

// Looks at fixed paths, because sbin is often not on an ordinary user's PATH. An empty result
// means nginx is not installed, which SetUp checks first.
std::string nginx_program() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        if (file_exists(p)) return p;
    }
    return {};
}

class UpdateServer : public ::testing::Test {
protected:
    // The steps build on each other: the package and the key are needed for the release, and the
    // release and the certificate for the site configuration that nginx starts with. A failed
    // ASSERT here keeps the test body from running, but TearDown still runs.
    void SetUp() override {
        if (nginx_program().empty() || !run_ok({"openssl", "version"})) MIRABEL_CANNOT_RUN("nginx or openssl missing");
        // The package: a program larger than the size check, and launch.sh.
        const Json entries = Json::array({{{"name", "mirabel/bin/mirabel"}, {"text", test::version_program()}},
                                          {{"name", "mirabel/launch.sh"}, {"text", "#!/bin/sh\n"}},
                                          {{"name", "mirabel/assets/regular.ttf"}, {"random", 120000}}});
        ASSERT_TRUE(run_ok(
            {"python3", MIRABEL_SOURCE_DIR "/tests/support/make_archive.py", dir_.file("pkg.zip"), entries.dump()}));
        // The release is signed with a key made here, which the install
        // folder trusts (as an owner's keys/ file).
        ASSERT_TRUE(run_ok({"openssl", "genpkey", "-algorithm", "ed25519", "-out", dir_.file("release-key.pem")}));
        ::setenv("MIRABEL_RELEASE_KEY", dir_.file("release-key.pem").c_str(), 1);
        ASSERT_TRUE(run_ok(
            {"bash", MIRABEL_SOURCE_DIR "/scripts/release.sh", dir_.file("release"), dir_.file("pkg.zip"), "9.9.9"}));
        // sign.sh finds the key through the same variable as release.sh, so it stays set across
        // both calls. It is cleared before the result is checked, so that a failure cannot leave
        // it behind for later tests.
        const auto public_key = run_capture({"bash", MIRABEL_SOURCE_DIR "/scripts/sign.sh", "--public"});
        ::unsetenv("MIRABEL_RELEASE_KEY");
        ASSERT_TRUE(public_key && public_key->exit_status == 0);
        public_key_ = public_key->out;
        // The clients connect to an address, not a name, and curl compares that with the IP entry
        // of subjectAltName; the common name alone would not do.
        ASSERT_TRUE(run_ok({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir_.file("key.pem"),
                            "-out", dir_.file("cert.pem")}));
        // A port that nothing listens on at this moment; nginx takes it over below.
        port_ = test::refused_port();
        std::string site = *read_file(MIRABEL_SOURCE_DIR "/deploy/mirabel-site.conf.in", SIZE_MAX);
        const std::pair<const char*, std::string> values[] = {{"@LISTEN@", "127.0.0.1:" + std::to_string(port_)},
                                                              {"@SERVER_NAME@", "127.0.0.1"},
                                                              {"@CERT@", dir_.file("cert.pem")},
                                                              {"@CERT_KEY@", dir_.file("key.pem")},
                                                              {"@ROOT@", dir_.file("release")},
                                                              {"@API_KEY@", kKey}};
        // The closing @ belongs to each placeholder, so @CERT@ does not match the beginning of
        // @CERT_KEY@ and the order of the list does not matter.
        for (const auto& [name, value] : values) site = std::regex_replace(site, std::regex(name), value);
        dir_.write("site.conf", site);
        // The paths set here lead into the temp folder. The user line matters when the tests run
        // as root: the workers then keep that identity and do not switch to an account that may be
        // unable to enter the folder.
        dir_.write("nginx.conf", "user root;\nerror_log " + dir_.file("error.log") + ";\npid " +
                                     dir_.file("nginx.pid") +
                                     ";\nevents {}\nhttp {\n  access_log off;\n  client_body_temp_path " + dir_.path() +
                                     ";\n  include " + dir_.file("site.conf") + ";\n}\n");
        // The server itself is started with its output discarded, so a mistake in the
        // configuration would show up merely as a server that does not answer. This dry run puts
        // nginx's own message into the failure.
        auto test_conf = run_capture({nginx_program(), "-t", "-p", dir_.path(), "-c", dir_.file("nginx.conf")});
        ASSERT_TRUE(test_conf && test_conf->exit_status == 0)
            << (test_conf ? test_conf->err : test_conf.error().message);
        // "daemon off;" keeps nginx in the foreground, so the child held here is the master
        // process that TearDown signals and waits for.
        auto child = spawn(SpawnOptions{
            .argv = {nginx_program(), "-p", dir_.path(), "-c", dir_.file("nginx.conf"), "-g", "daemon off;"},
            .out = StreamUse::DevNull,
            .err = StreamUse::DevNull});
        ASSERT_TRUE(child);
        nginx_ = std::move(child->child);
        // Waits for nginx to listen, with up to 200 pauses of 25 ms, about 5 seconds. curl runs
        // without -f, so an HTTP error status counts as an answer too; only the connection and the
        // certificate matter here.
        for (int i = 0; i < 200 && test::refused_port() >= 0; ++i) {
            if (run_ok({"curl", "-s", "-o", "/dev/null", "--cacert", dir_.file("cert.pem"), base() + "/api/v1/apps"}))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ::setenv("CURL_CA_BUNDLE", dir_.file("cert.pem").c_str(), 1);
        trust_release_key();
        config_.base_url = base();
        // The bare host without the port, unlike base_url.
        config_.host = "127.0.0.1";
        config_.install_dir = dir_.file("install");
        config_.package_file = dir_.file("download.zip");
    }
    void TearDown() override {
        ::unsetenv("CURL_CA_BUNDLE");
        // nginx_ is empty when SetUp stopped before the start. Otherwise the wait lets nginx
        // finish before the fixture's temp folder, which holds its log and pid file, is removed.
        if (nginx_) {
            ::kill(nginx_.pid(), SIGQUIT);
            (void)nginx_.wait();
        }
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // A function of its own because a test that deletes the install folder deletes the trusted key
    // with it and has to write it again.
    void trust_release_key() { dir_.write("install/keys/release.pub", public_key_); }
    // The package's files, as the version launch.sh now runs.
    bool installed_as_packaged() {
        // Asks for the chosen version instead of assuming number 1, since one test installs a
        // second time into the same folder. The asset is random and its bytes are not kept, so its
        // size has to do.
        const auto version = chosen_version(dir_.file("install"));
        if (!version) return false;
        const std::string v = "install/versions/" + *version;
        return dir_.read(v + "/bin/mirabel") == test::version_program() &&
               dir_.read(v + "/launch.sh") == "#!/bin/sh\n" && dir_.read(v + "/assets/regular.ttf").size() == 120000;
    }

    test::TempDir dir_;
    std::string public_key_;
    Child nginx_;
    int port_ = 0;
    UpdaterConfig config_;
};

TEST_F(UpdateServer, CheckAndInstallWithTheKey) {
    testing::internal::CaptureStdout();
    auto info = check_for_update("1.4.4", config_);
    // nginx runs without visible output, so its error log is added to the failure message.
    ASSERT_TRUE(info) << info.error().message << testing::internal::GetCapturedStdout() << dir_.read("error.log");
    EXPECT_TRUE(info->has_update);
    EXPECT_EQ(info->latest_version, "9.9.9");
    EXPECT_EQ(info->download_url, base() + "/api/v1/apps/mirabel/download");
    const Status s = install_update(info->download_url, config_, kKey);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(s) << s.message() << log;
    // The mirror would deliver the same package, so a finished installation alone does not prove
    // that the key was accepted. The missing mirror line does.
    EXPECT_EQ(log.find("Trying public direct mirror"), std::string::npos) << log;
    EXPECT_TRUE(installed_as_packaged());
}

TEST_F(UpdateServer, WrongOrMissingKeyAndA404TakeTheMirror) {
    for (const std::string& key : {std::string("mrbl_wrong"), std::string()}) {
        // Clears the version from the pass before, so that installed_as_packaged cannot succeed on
        // old files.
        std::filesystem::remove_all(dir_.file("install"));
        trust_release_key();
        testing::internal::CaptureStdout();
        const Status s = install_update(base() + "/api/v1/apps/mirabel/download", config_, key);
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(s) << s.message();
        EXPECT_NE(log.find("Trying public direct mirror"), std::string::npos) << key;
        EXPECT_TRUE(installed_as_packaged()) << key;
    }
    testing::internal::CaptureStdout();
    // Here the key is right and the path is wrong. The install folder is left as it is, so this
    // package becomes the next version beside the last one.
    EXPECT_TRUE(install_update(base() + "/no/such/package.zip", config_, kKey));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Trying public direct mirror"), std::string::npos);
}

TEST_F(UpdateServer, UnverifiedServerAndRefusedConnectionFail) {
    ::unsetenv("CURL_CA_BUNDLE");  // the test certificate is not trusted by the system
    testing::internal::CaptureStdout();
    auto untrusted = check_for_update("1.4.4", config_);
    const Status download = install_update(base() + "/api/v1/apps/mirabel/download", config_, kKey);
    // A copy with another base_url, so that the download address and the configured server still
    // match and the failure comes from the connection.
    UpdaterConfig refused = config_;
    refused.base_url = "https://127.0.0.1:" + std::to_string(test::refused_port());
    const Status no_server = install_update(refused.base_url + "/api/v1/apps/mirabel/download", refused, kKey);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().message, "Unable to connect to " + base());
    // A certificate that does not verify and a refused connection are both failed transfers with
    // the same message.
    EXPECT_EQ(download.message(), "Download process failed (HTTP/connection error)");
    EXPECT_EQ(no_server.message(), "Download process failed (HTTP/connection error)");
    // Unlike an answer that is too small, a failed transfer ends the update without trying the
    // mirror.
    EXPECT_EQ(log.find("Trying public direct mirror"), std::string::npos);
    EXPECT_EQ(dir_.list("install"), (std::vector<std::string>{"keys"}));
}

// The release is signed, or not made: without the key no tree is laid out;
// a package the install folder's keys do not vouch for is not installed.
TEST_F(UpdateServer, TheReleaseIsSignedOrNotMade) {
    ::unsetenv("MIRABEL_RELEASE_KEY");
    // The script must fail and must also leave no output folder, or an unsigned tree could be
    // published by mistake.
    EXPECT_FALSE(run_ok(
        {"bash", MIRABEL_SOURCE_DIR "/scripts/release.sh", dir_.file("unsigned"), dir_.file("pkg.zip"), "9.9.9"}));
    EXPECT_FALSE(file_exists(dir_.file("unsigned")));
    EXPECT_EQ(dir_.read("release/api/v1/apps/mirabel/download.sig").size(), 89u);  // base64 of 64 bytes and "\n"
    // The release keeps its valid signature. What goes away is the install folder's trust in the
    // key that made it.
    std::filesystem::remove_all(dir_.file("install/keys"));
    testing::internal::CaptureStdout();
    auto info = check_for_update("1.4.4", config_);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->signature_url, base() + "/api/v1/apps/mirabel/download.sig");
    // Passes on the signature address the check returned, where the other tests leave that
    // argument out. The machine argument has to be given because it comes before it.
    const Status s = install_update(info->download_url, config_, kKey, real_machine(), info->signature_url);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.message(), kUnsignedUpdate);
    EXPECT_FALSE(chosen_version(dir_.file("install")));
}

// The settings dialog's update row, driven by buttons, against the server.
// Only the update service is real; an announcement is a redraw with a toast.
struct ServerActions final : VideoSource, RecordStore, UpdateSource, PlaybackService, Display {
    // Keeps a reference to the configuration, so the fixture's config_ must outlive this object.
    explicit ServerActions(const UpdaterConfig& c) : config(c) {}
    // Records the toast text at every redraw, so the last element is what the user saw last.
    void redraw(const AppState& s) override { toasts.push_back(s.toast.text); }
    void reset_pan() override {}
    std::vector<VideoItem> fetch_videos(const std::string&, CancelToken*) override { return {}; }
    std::vector<VideoItem> fetch_more_videos(const std::string&, CancelToken*) override { return {}; }
    void request_thumbnail(const std::string&) override {}
    std::vector<VideoItem> load_favorites() override { return {}; }
    ToggleResult toggle_favorite(const VideoItem&) override { return {}; }
    Status save_settings(const AppConfig&) override { return {}; }
    std::optional<WatchEntry> watched(const std::string&) override { return std::nullopt; }
    Status save_watch(const WatchEntry&) override { return {}; }
    SessionResult play_video(const VideoItem&, std::uint32_t, const std::string&, PlayOrigin) override { return {}; }
    void prefetch(const std::string&) override {}
    std::string change_volume(bool) override { return {}; }
    BackgroundAudio& background_audio() override { return audio; }
    // The mirabel:: prefix is needed here and in the next method: the plain name would find the
    // member, which hides the free function.
    Result<UpdateInfo> check_for_update() override { return mirabel::check_for_update("1.4.4", config); }
    Status install_update(const std::string& url) override { return mirabel::install_update(url, config, kKey); }
    const UpdaterConfig& config;
    std::vector<std::string> toasts;
    ActiveProxy slot;
    test::FakeMachine audio_machine;
    // Built from audio_machine and slot, which must stay declared above it, because members are
    // initialised in the order of their declaration.
    BackgroundAudio audio{audio_machine, slot, [](const std::string&, CancelToken*) -> Resolution { return {}; }};
};

TEST_F(UpdateServer, SettingsDialogChecksDiscardsAndInstalls) {
    ServerActions actions(config_);
    test::FakeMachine machine;
    // One object stands in for the first five services; the machine is a separate fake.
    Services services{actions, actions, actions, actions, actions, machine};
    AppState state;
    SharedState shared;
    InputQueue input;
    ScreenContext ctx{state, shared, services, input};
    open_settings(state);
    state.settings_cursor = 14;  // the update row
    testing::internal::CaptureStdout();
    // The first press checks and stores the offer in update_info. While an offer is there, the
    // next press installs it, so the same button does two things depending on that state.
    handle_settings_button(ctx, Button::A);
    EXPECT_EQ(state.toast.text, "v9.9.9 available! Press [A] to install.");
    ASSERT_TRUE(state.update_info);
    handle_settings_button(ctx, Button::B);  // discard the panel
    EXPECT_FALSE(state.update_info);
    // B closes just the update panel; the dialog itself stays open.
    EXPECT_EQ(state.screen, ScreenMode::Settings);
    // The offer was discarded, so this press has to ask the server again before the next one can
    // install.
    handle_settings_button(ctx, Button::A);
    handle_settings_button(ctx, Button::A);  // install
    testing::internal::GetCapturedStdout();
    // The installation clears running, which ends the program so that it can start again with the
    // new version.
    EXPECT_FALSE(state.running);
    EXPECT_EQ(actions.toasts.back(), "Update installed! Restarting Mirabel...");
    EXPECT_TRUE(installed_as_packaged());
}

}  // namespace
}  // namespace mirabel
