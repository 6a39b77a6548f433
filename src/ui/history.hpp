// The watch history on screen: the History tab's cards, the watched bars
// every list's cards show, and taking a video out of the history.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "storage/records.hpp"
#include "ui/screens.hpp"

namespace mirabel {

// The watched part of each video of the history.
std::map<std::string, WatchedPart> watched_parts(const std::vector<WatchEntry>& history);

// The History tab's cards: the history's videos, most recent first, with
// what the history kept of their cards (entries written before it kept
// more than the title and channel get the video's usual thumbnail).
std::vector<VideoItem> history_cards(const std::vector<WatchEntry>& history);

// Reads the history again into the state's watched parts (after a video
// was played or one was removed).
void refresh_watched(ScreenContext& ctx);

// Keeps where a video was left (`position` of `total` seconds) with every
// text of its card, for the History tab and the watched bars; a failed
// save is said.
void remember_watch(ScreenContext& ctx, const VideoItem& video, std::uint32_t position, std::uint32_t total);

// Where background audio left its video (`position`, or the whole length
// within the end margin): what stopping or finishing the sound keeps.
void remember_background_audio(ScreenContext& ctx, const VideoItem& video, std::uint32_t position, std::uint32_t total);

// The History tab: its cards, or a word that nothing was watched yet.
void show_history(ScreenContext& ctx);

// Y on a History card: the video leaves the history and the tab, and the
// toast offers to put it back; Y while that toast shows puts it back.
void remove_selection_from_history(ScreenContext& ctx);

// The History tab's card menu: every entry goes (asked once more first).
void clear_whole_history(ScreenContext& ctx);

}  // namespace mirabel
