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

// "queued", "downloading 42 % • 1.4 of 3.3 MB", "paused: card full",
// "failed: REASON", "done".
std::string download_state_text(const DownloadEntry& entry);

// A running download's line: how far, in MB of the total when it is known,
// and the rate when there is one ("downloading 42 % • 1.4 of 3.3 MB •
// 240 KB/s").
std::string download_progress_text(std::uint64_t bytes, std::uint64_t total, std::uint64_t bytes_per_second);

// The Downloads tab's cards: the queue's videos, newest first (their state
// is in the marks, never in the videos' records).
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

// The card menu's Retry download: a paused or failed download queued again.
void retry_download_of_selection(ScreenContext& ctx);

}  // namespace mirabel
