#include "main/cli.hpp"

#include <algorithm>

namespace mirabel {

namespace {

bool has(const std::vector<std::string>& args, const char* flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

// The value after the first occurrence of `flag`, when there is one.
std::optional<std::string> value_after(const std::vector<std::string>& args, const char* flag) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == flag) return args[i + 1];
    }
    return std::nullopt;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine cl;
    for (const char* flag : {"-h", "-v", "--help", "--version"}) {
        if (has(args, flag)) cl.show_version = true;
    }
    // Left to right: --play starts playback at once, --screenshot takes its
    // value (even one that looks like an option) and the scan goes on.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i + 1 >= args.size()) break;
        if (args[i] == "--play") {
            cl.play = args[i + 1];
            break;
        }
        if (args[i] == "--screenshot") {
            cl.screenshot = args[i + 1];
            ++i;
        }
    }
    cl.test_osd = value_after(args, "--test-player-osd");
    if (!cl.test_osd) cl.test_paused = value_after(args, "--test-player-paused");
    if (has(args, "--keyboard")) {
        cl.start_screen = StartScreen::Search;
    } else if (has(args, "--settings")) {
        cl.start_screen = StartScreen::Settings;
    } else if (has(args, "--mini-player")) {
        cl.start_screen = StartScreen::MiniPlayerDemo;
    }
    return cl;
}

}  // namespace mirabel
