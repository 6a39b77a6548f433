// The downloads on screen: the marks every list's cards show, the
// Downloads tab (the queue, newest first, each card saying its state), the
// card menu's Download and Delete download, and what the download thread
// has to say.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "storage/records.hpp"
#include "ui/screens.hpp"

namespace mirabel {

std::map<std::string, DownloadMark> download_marks(const std::vector<DownloadEntry>& entries);

// "queued", "downloading 42 %", "paused: card full", "failed: REASON",
// "done".
std::string download_state_text(const DownloadEntry& entry);

// The Downloads tab's cards: newest first, the state in place of the views.
std::vector<VideoItem> download_cards(const std::vector<DownloadEntry>& entries);

// Whether the video's file is on the card.
bool is_downloaded(const AppState& state, const std::string& id);

void show_downloads(ScreenContext& ctx);

// Once a frame: the thread's notice as a toast; when the queue moved, the
// marks and (on the Downloads tab) its cards, the selection kept. True when
// something on screen changed.
bool watch_downloads(ScreenContext& ctx);

// The card menu's entry: queues the selected card's video, or deletes its
// download when it is in the queue.
void toggle_download_of_selection(ScreenContext& ctx);

}  // namespace mirabel
