// The headless simulator read from a real terminal: the keys typed on it
// arrive, and the terminal's end of input (Ctrl-D) ends the program the
// way Menu on the grid does.
#include <gtest/gtest.h>

#include <cstdlib>

#include "program_runner.hpp"

namespace mirabel {
namespace {

TEST(Terminal, CtrlDEndsTheHeadlessSimulator) {
    if (const auto ns = run_quiet({"unshare", "--pid", "--fork", "--mount-proc", "true"}); !ns || *ns != 0) {
        MIRABEL_CANNOT_RUN("no PID namespaces here");
    }
    test::TempDir dir;
    test::StandIns stand_ins;
    const char* path = std::getenv("PATH");
    // The terminal is the program's own standard input; an arrow's sequence
    // and a letter are typed on it before the end of input.
    std::vector<std::string> argv = {"unshare",
                                     "--pid",
                                     "--fork",
                                     "--mount-proc",
                                     "python3",
                                     MIRABEL_SOURCE_DIR "/tests/support/pty_run.py",
                                     "\x1b[Cd\n",
                                     "env",
                                     "-C",
                                     dir.path(),
                                     "-u",
                                     "DISPLAY",
                                     "-u",
                                     "WAYLAND_DISPLAY",
                                     "TRIMUI_SIMULATOR=1",
                                     "PATH=" + stand_ins.path() + ":" + (path ? path : "/usr/bin:/bin")};
    if (const std::string emulator = MIRABEL_TEST_EMULATOR; !emulator.empty()) argv.push_back(emulator);
    argv.push_back(MIRABEL_TEST_BIN);
    auto r = run_capture(argv);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->exit_status, 0) << r->out << r->err;
    EXPECT_TRUE(test::contains(r->out, "[Input] No window: type keys in this terminal")) << r->out;
    EXPECT_TRUE(test::contains(r->out, "[Native] End of terminal input. Exiting cleanly to MainUI.")) << r->out;
}

}  // namespace
}  // namespace mirabel
