// Runs the real program binary the way the launcher would: in its own
// working folder, headless, with the test's environment. Under a cross
// build the binary runs through the target's emulator.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/process.hpp"
#include "test_util.hpp"

namespace mirabel::test {

// Recording stand-ins for the programs the program starts that reach
// outside the test: `curl` (nothing leaves the machine; it fails as a
// refused connection would) and `killall` (nothing on the machine is
// signalled). Each appends its arguments, one call a line, to NAME.log.
class StandIns {
public:
    StandIns() {
        for (const char* name : {"curl", "killall"}) {
            const std::string exit_code = std::string(name) == "curl" ? "7" : "0";
            dir_.write(name, std::string("#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/") + name + ".log\"\nexit " +
                                 exit_code + "\n");
            ::chmod(dir_.file(name).c_str(), 0755);
        }
    }
    const std::string& path() const { return dir_.path(); }
    std::string log(const std::string& name) const { return dir_.read(name + ".log"); }

private:
    TempDir dir_;
};

struct ProgramRun {
    std::string dir;                   // working folder
    std::vector<std::string> env;      // extra NAME=VALUE entries
    std::string stdin_text;            // typed on standard input, then held open briefly
    std::string path_prefix;           // folder put first on PATH (StandIns::path)
    std::vector<std::string> wrapper;  // a command the whole run goes through (a namespace)
    // Instead of stdin_text: a shell snippet (run in `dir`) whose output is
    // typed, for keys that must wait for an event of the run.
    std::string typing;
    // When set, the program's output is also copied to this file as it
    // comes (for a typing snippet that waits for a log line).
    std::string output_file;
};

inline Result<CapturedOutput> run_program(const ProgramRun& run, const std::vector<std::string>& args) {
    std::vector<std::string> argv = run.wrapper;
    argv.insert(argv.end(), {"env", "-C", run.dir, "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "TRIMUI_SIMULATOR=1"});
    if (!run.path_prefix.empty()) {
        const char* path = std::getenv("PATH");
        argv.push_back("PATH=" + run.path_prefix + ":" + (path ? path : "/usr/bin:/bin"));
    }
    for (const auto& e : run.env) argv.push_back(e);
    // The typed keys arrive through a pipe that stays open a moment, as a
    // terminal would, then closes.
    const std::string typing = run.typing.empty() ? "printf '%s' \"$1\"; sleep 1" : run.typing;
    const std::string program = run.output_file.empty()
                                    ? "exec \"$@\""
                                    : "{ \"$@\"; echo $? > '" + run.output_file + ".status'; } | tee '" +
                                          run.output_file + "'; exit $(cat '" + run.output_file + ".status')";
    argv.insert(argv.end(), {"sh", "-c", "{ " + typing + "; } | { shift; " + program + "; }", "sh", run.stdin_text});
    const std::string emulator = MIRABEL_TEST_EMULATOR;
    if (!emulator.empty()) argv.push_back(emulator);
    argv.push_back(MIRABEL_TEST_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capture(argv);
}

}  // namespace mirabel::test
