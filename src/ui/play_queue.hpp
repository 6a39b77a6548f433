// The play queue as the grid uses it: Play next and Add to queue from the
// card menu, and the queue's head taken off as it starts playing.
#pragma once

#include <optional>
#include <string>

#include "storage/files.hpp"
#include "ui/screens.hpp"

namespace mirabel {

// The toast of a Play next or Add to queue: "Plays next", "Added to the
// queue (N)", "Already next in the queue", "Already in the queue", "The
// queue is full (200 videos)", or the failed save's text.
std::string queue_toast(const PlayQueueChange& change, QueuePlace place);

// Puts the selected card in the queue, with its toast.
void queue_selection(ScreenContext& ctx, QueuePlace place);

// The queue's head, taken off the queue (and the queue saved without it);
// nothing when the queue is empty. `said` gets the failed save's text (the
// video still plays: it is taken off for this run).
std::optional<VideoItem> take_queue_head(ScreenContext& ctx, std::string& said);

}  // namespace mirabel
