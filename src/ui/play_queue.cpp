/*
 * Puts the grid's selected video into the stored play queue and takes videos off its front.
 * queue_selection leaves placing and saving to one call of the records and words the result
 * through queue_toast, while take_queue_head reads, shortens and saves the queue itself. No queue
 * is kept here between calls.
 */
#include "ui/play_queue.hpp"

#include "base/log.hpp"

namespace mirabel {

namespace {

constexpr std::uint32_t kQueueToastFrames = 90;

}  // namespace

std::string queue_toast(const PlayQueueChange& change, QueuePlace place) {
    switch (change.placing) {
        case QueuePlacing::AlreadyThere:
            return place == QueuePlace::Next ? "Already next in the queue" : "Already in the queue";
        case QueuePlacing::Full: return "The queue is full (" + std::to_string(kQueueLimit) + " videos)";
        // Being placed does not mean being saved, so that is checked after the switch.
        case QueuePlacing::Placed: break;
    }
    if (!change.saved) return save_failure_text(change.saved);
    return place == QueuePlace::Next ? "Plays next"
                                     : "Added to the queue (" + std::to_string(change.queue.size()) + ")";
}

void queue_selection(ScreenContext& ctx, QueuePlace place) {
    AppState& s = ctx.state;
    if (s.selected >= s.videos.size()) return;
    const VideoItem& video = s.videos[s.selected];
    const PlayQueueChange change = ctx.services.records.add_to_queue(video, place);
    if (change.placing == QueuePlacing::Placed && change.saved) {
        log_line(std::string("[Main] ") + (place == QueuePlace::Next ? "Plays next: '" : "Queued: '") + video.title +
                 "'");
    }
    s.toast.set(queue_toast(change, place), kQueueToastFrames);
}

std::optional<VideoItem> take_queue_head(ScreenContext& ctx, std::string& said) {
    std::vector<VideoItem> queue = ctx.services.records.queue();
    if (queue.empty()) return std::nullopt;
    // Moved out before the erase, which would destroy it.
    VideoItem head = std::move(queue.front());
    queue.erase(queue.begin());
    // On success `said` stays as the caller passed it; a failure still lets the head be returned.
    if (const Status saved = ctx.services.records.save_queue(queue); !saved) said = save_failure_text(saved);
    log_line("[Main] From the queue: '" + head.title + "' (" + std::to_string(queue.size()) + " left)");
    return head;
}

}  // namespace mirabel
