/*
 * Carries out what a phone asks for by changing the saved queue or Watch later, and gathers the
 * state its page follows. An edit reads the stored list, changes that copy and saves it; the
 * opened queue is read again only after a successful save. Answers travel back as text for a
 * toast, where an empty one means there is nothing to say. Play now shares the path of Play next:
 * with a session playing the caller is told to skip to the video, otherwise the queue is started
 * from its head.
 */
#include "ui/remote_asks.hpp"

#include "base/log.hpp"
#include "storage/user_playlists.hpp"
#include "ui/grid_buttons.hpp"
#include "ui/play_queue.hpp"
#include "ui/playlists_tab.hpp"

namespace mirabel {
namespace {

constexpr std::uint32_t kRemoteToastFrames = 90;

std::string title_of(const VideoItem& card) { return card.title.empty() ? card.id : card.title; }

// Stops before the save when the playlists could not be read, since saving the loaded copy would
// then overwrite them with an incomplete one. Place 0 of the list is Watch later.
std::string save_to_watch_later(ScreenContext& ctx, const VideoItem& card) {
    PlaylistsLoad load = ctx.services.records.playlists();
    if (!load.readable) return "Watch later cannot be changed now";
    switch (add_to_playlist(load.playlists, 0, card)) {
        case PlaylistChange::Done: break;
        case PlaylistChange::AlreadyThere: return "Already in Watch later";
        case PlaylistChange::Full: return "Watch later is full";
        default: return "Watch later cannot be changed now";
    }
    if (const Status saved = ctx.services.records.save_playlists(load.playlists); !saved) {
        return save_failure_text(saved);
    }
    return "Saved to Watch later";
}

std::string edit_queue(ScreenContext& ctx, const QueueEdit& edit) {
    std::vector<VideoItem> queue = ctx.services.records.queue();
    switch (edit.kind) {
        case QueueEdit::Kind::Clear: queue.clear(); break;
        case QueueEdit::Kind::Up:
        case QueueEdit::Kind::Down:
            if (!move_one_place(queue, edit.index, edit.kind == QueueEdit::Kind::Up)) return "";
            break;
        case QueueEdit::Kind::Remove:
            // Erasing at or past the end is undefined, so with three videos an index of 3 returns
            // here, with nothing saved.
            if (edit.index >= queue.size()) return "";
            queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(edit.index));
            break;
    }
    if (const Status saved = ctx.services.records.save_queue(queue); !saved) return save_failure_text(saved);
    refresh_queue_list(ctx);
    return edit.kind == QueueEdit::Kind::Clear ? "Queue cleared (from the phone)" : "";
}

}  // namespace

std::string apply_remote_ask(ScreenContext& ctx, const RemoteAsk& ask, bool playing, bool& skip) {
    // Reset first, so that every early return leaves the session where it is.
    skip = false;
    if (ask.kind == RemoteAsk::Kind::EditQueue) return edit_queue(ctx, ask.edit);
    if (ask.kind == RemoteAsk::Kind::PlayPlaylist) return "";
    log_line("[Remote] " +
             std::string(ask.how == PlayHow::Now     ? "Play now"
                         : ask.how == PlayHow::Next  ? "Play next"
                         : ask.how == PlayHow::Queue ? "Queue"
                                                     : "Watch later") +
             ": " + ask.card.id);
    if (ask.how == PlayHow::WatchLater) return save_to_watch_later(ctx, ask.card);
    const QueuePlace place = ask.how == PlayHow::Queue ? QueuePlace::Last : QueuePlace::Next;
    const PlayQueueChange change = ctx.services.records.add_to_queue(ask.card, place);
    if (ask.how != PlayHow::Now) {
        refresh_queue_list(ctx);
        return queue_toast(change, place);
    }
    // A video that was not placed or not saved must not cause a skip: the session goes on and the
    // toast gives the reason.
    if (change.placing == QueuePlacing::Full || !change.saved) return queue_toast(change, place);
    skip = playing;
    return playing ? "From the phone: " + title_of(ask.card) : "";
}

void play_remote_now(ScreenContext& ctx, const RemoteAsk& ask) {
    bool skip = false;
    // With `playing` false, a Play now that was queued answers "", so any text here is a reason
    // not to start.
    const std::string said = apply_remote_ask(ctx, ask, false, skip);
    if (!said.empty()) {
        ctx.state.toast.set(said, kRemoteToastFrames);
        return;
    }
    play_queue_from_head(ctx);
}

RemoteState remote_state(ScreenContext& ctx, const NowPlaying& now, std::uint32_t volume) {
    RemoteState state;
    state.now = now;
    state.queue = ctx.services.records.queue();
    state.volume = volume;
    for (const char* quality : kQualities) state.choices.qualities.emplace_back(quality);
    state.choices.speeds.assign(std::begin(kSpeeds), std::end(kSpeeds));
    state.choices.captions = {"Off"};
    // "Off" is in the list already, so it is not added twice.
    if (now.playing && now.captions != "Off") state.choices.captions.push_back(now.captions);
    // The sleep timer's choices come from the player's menu once it offers
    // one; until then the page shows none.
    return state;
}

}  // namespace mirabel
