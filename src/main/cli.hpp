// The command line, read into one plain record. Arguments are compared byte
// for byte; an option whose value is missing (it is the last argument) is
// ignored.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mirabel {

enum class StartScreen { Grid, Search, Settings, MiniPlayerDemo };

struct CommandLine {
    bool show_version = false;               // -v or --version anywhere
    bool show_help = false;                  // -h or --help anywhere (before --version)
    std::optional<std::string> play;         // --play ID: the first one ends the scan
    std::optional<std::string> screenshot;   // --screenshot PATH: the last one counts
    std::optional<std::string> test_osd;     // --test-player-osd PATH
    std::optional<std::string> test_paused;  // --test-player-paused PATH
    StartScreen start_screen = StartScreen::Grid;
};

// `args` excludes the program name.
CommandLine parse_command_line(const std::vector<std::string>& args);

// What --help prints after the version line: the options and the
// environment that changes what the program does.
const char* help_text();

}  // namespace mirabel
