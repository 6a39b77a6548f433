/*
 * Checks how parse_command_line turns an argument list into a CommandLine, and what help_text
 * mentions. The table test compares the parsed fields row by row, so each row shows how options
 * interact. The second test tells the help flag from the version flag, which the table folds into
 * one.
 */
#include "main/cli.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

TEST(CommandLine, OptionsAreReadAsStartUpExpects) {
    using S = StartScreen;
    struct Case {
        // The arguments start with the first option; no program name comes before them.
        std::vector<std::string> args;
        bool version;
        std::optional<std::string> play, screenshot, osd, paused;
        StartScreen screen;
    };
    // A value option takes the next argument even if it looks like an option: "--screenshot --play
    // id" gives the screenshot "--play" and leaves play unset. A repeated --screenshot normally
    // replaces the earlier one (b.png), but after --play id the first stays (s.png, not t.png).
    // With both test options given, only the osd value is kept.
    const std::vector<Case> cases = {
        {{}, false, {}, {}, {}, {}, S::Grid},
        {{"--version", "--play", "abc"}, true, "abc", {}, {}, {}, S::Grid},
        {{"--play", "abc", "-h"}, true, "abc", {}, {}, {}, S::Grid},
        {{"x", "-v"}, true, {}, {}, {}, {}, S::Grid},
        {{"--HELP"}, false, {}, {}, {}, {}, S::Grid},  // byte for byte, case-sensitive
        {{"--play"}, false, {}, {}, {}, {}, S::Grid},  // no value: ignored
        {{"--screenshot", "a.png", "--screenshot", "b.png"}, false, {}, "b.png", {}, {}, S::Grid},
        {{"--screenshot", "--play", "id"}, false, {}, "--play", {}, {}, S::Grid},
        {{"--screenshot", "s.png", "--play", "id", "--screenshot", "t.png"}, false, "id", "s.png", {}, {}, S::Grid},
        {{"--test-player-osd", "o.png", "--test-player-paused", "p.png"}, false, {}, {}, "o.png", {}, S::Grid},
        {{"--test-player-paused", "p.png"}, false, {}, {}, {}, "p.png", S::Grid},
        {{"--test-player-osd"}, false, {}, {}, {}, {}, S::Grid},
        {{"--settings", "--keyboard"}, false, {}, {}, {}, {}, S::Search},
        {{"--mini-player", "--settings"}, false, {}, {}, {}, {}, S::Settings},
        {{"--mini-player"}, false, {}, {}, {}, {}, S::MiniPlayerDemo},
    };
    for (const auto& c : cases) {
        const CommandLine cl = parse_command_line(c.args);
        // Rows have no name, so the joined arguments identify a failing one.
        std::string name;
        for (const auto& a : c.args) name += a + " ";
        EXPECT_EQ(cl.show_version || cl.show_help, c.version) << name;  // both end on the version line
        EXPECT_EQ(cl.play, c.play) << name;
        EXPECT_EQ(cl.screenshot, c.screenshot) << name;
        EXPECT_EQ(cl.test_osd, c.osd) << name;
        EXPECT_EQ(cl.test_paused, c.paused) << name;
        EXPECT_EQ(cl.start_screen, c.screen) << name;
    }
}

// -h and --help also list the options; -v and --version print the version
// line alone.
TEST(CommandLine, HelpListsTheOptionsAndVersionDoesNot) {
    EXPECT_TRUE(parse_command_line({"--play", "abc", "-h"}).show_help);
    EXPECT_TRUE(parse_command_line({"--version", "--help"}).show_help);
    EXPECT_FALSE(parse_command_line({"--version"}).show_help);
    EXPECT_FALSE(parse_command_line({"-v"}).show_help);
    const std::string help = help_text();
    // TRIMUI_DEVICE is the one entry without dashes; the help text must mention it too.
    for (const char* option : {"--help", "--version", "--play", "--screenshot", "--keyboard", "--settings",
                               "--mini-player", "--test-player-osd", "--test-player-paused", "TRIMUI_DEVICE"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace mirabel
