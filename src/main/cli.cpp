/*
 * Turns the argument list into one CommandLine record and holds the help text. The help and
 * version flags, the test pictures and the start screen are each looked up over the whole list, so
 * their place in it does not matter. Only --play and --screenshot come from a left-to-right scan,
 * where order decides what is taken. Nothing here prints or ends the program; the caller acts on
 * the record.
 */
#include "main/cli.hpp"

#include <algorithm>

namespace mirabel {

namespace {

bool has(const std::vector<std::string>& args, const char* flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

// The value after the first occurrence of `flag`, when there is one.
std::optional<std::string> value_after(const std::vector<std::string>& args, const char* flag) {
    // Stopping one short of the end means a flag in last place finds no value, and i + 1 < size()
    // also holds up for an empty list, where size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == flag) return args[i + 1];
    }
    return std::nullopt;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine cl;
    cl.show_help = has(args, "-h") || has(args, "--help");
    // Help wins over version: with "-v -h" only show_help is set.
    cl.show_version = !cl.show_help && (has(args, "-v") || has(args, "--version"));
    // Left to right: --play starts playback at once, --screenshot takes its
    // value (even one that looks like an option) and the scan goes on.
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The last argument can have no value after it, so the scan ends before looking at it.
        if (i + 1 >= args.size()) break;
        if (args[i] == "--play") {
            cl.play = args[i + 1];
            // Later arguments are not scanned: "--play a --screenshot b" leaves screenshot unset,
            // while "--screenshot b --play a" sets both.
            break;
        }
        if (args[i] == "--screenshot") {
            cl.screenshot = args[i + 1];
            // Steps over the value so that it is not read as an option: "--screenshot --play x"
            // gives the path "--play" and no video.
            ++i;
        }
    }
    cl.test_osd = value_after(args, "--test-player-osd");
    // Looked up only when the first test option gave no value, so at most one of the two is set.
    if (!cl.test_osd) cl.test_paused = value_after(args, "--test-player-paused");
    // A fixed order of preference, not the order typed: "--settings --keyboard" starts on the
    // search dialog.
    if (has(args, "--keyboard")) {
        cl.start_screen = StartScreen::Search;
    } else if (has(args, "--settings")) {
        cl.start_screen = StartScreen::Settings;
    } else if (has(args, "--mini-player")) {
        cl.start_screen = StartScreen::MiniPlayerDemo;
    }
    return cl;
}

const char* help_text() {
    return "Usage: mirabel [OPTION]...\n"
           "\n"
           "  -h, --help                 this text, then end\n"
           "  -v, --version              the version line, then end\n"
           "  --play VIDEO_ID            play one video full screen, then end\n"
           "  --screenshot PATH          write a picture of the first screen (.png or .jpg), then end\n"
           "  --keyboard                 start on the search dialog\n"
           "  --settings                 start on the settings dialog\n"
           "  --mini-player              start with a demonstration background-audio banner\n"
           "  --test-player-osd PATH     write the player's display over a test picture, then end\n"
           "  --test-player-paused PATH  write the paused player's display, then end\n"
           "\n"
           "Environment:\n"
           "  TRIMUI_DEVICE=brick        the Brick's 1024x768 screen (also /etc/trimui_device.txt)\n"
           "  TRIMUI_SIMULATOR=1         the simulator even where /dev/fb0 exists\n"
           "\n"
           "Without a framebuffer the program is a simulator: in a window when DISPLAY or\n"
           "WAYLAND_DISPLAY is set, otherwise headless, reading the keys typed in the terminal\n"
           "(each line sent with Enter; Ctrl-D ends the program).\n";
}

}  // namespace mirabel
