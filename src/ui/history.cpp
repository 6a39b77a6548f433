/*
 * Keeps the shown watch history in step with the saved records: it turns entries into cards and
 * watched parts, and writes plays, removals and restores back. state.watched is derived from the
 * records, so a change to them is followed by a fresh read. A removal leaves its entry and its
 * places in state.history_undo, which a second press uses while the toast offering it still shows.
 */
#include "ui/history.hpp"

#include <algorithm>

#include "graphics/theme.hpp"
#include "storage/files.hpp"
#include "ui/texts.hpp"
#include "youtube/categories.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

std::map<std::string, WatchedPart> watched_parts(const std::vector<WatchEntry>& history) {
    std::map<std::string, WatchedPart> parts;
    // emplace keeps the first entry of an id, so if an id came twice, the one nearer the front
    // would win.
    for (const auto& e : history) parts.emplace(e.id, WatchedPart{e.position, e.total});
    return parts;
}

std::vector<VideoItem> history_cards(const std::vector<WatchEntry>& history) {
    std::vector<VideoItem> cards;
    cards.reserve(history.size());
    for (const auto& e : history) {
        const std::string thumbnail =
            e.thumbnail_url.empty() ? thumbnail_url_for(e.id, YouTubeHosts{}.thumbnails) : e.thumbnail_url;
        cards.push_back({e.id, e.title, e.author, e.views, e.duration, thumbnail, e.channel_id});
    }
    return cards;
}

void refresh_watched(ScreenContext& ctx) { ctx.state.watched = watched_parts(ctx.services.records.history()); }

void remember_watch(ScreenContext& ctx, const VideoItem& video, std::uint32_t position, std::uint32_t total) {
    const Status saved =
        ctx.services.records.save_watch(WatchEntry{video.id, video.title, video.author, position, total, video.views,
                                                   video.duration, video.thumbnail_url, video.channel_id});
    if (!saved) ctx.state.toast.set(save_failure_text(saved), 90);
    // Runs after a failed save too, so the bars show what the records hold.
    refresh_watched(ctx);
}

void remember_background_audio(ScreenContext& ctx, const VideoItem& video, std::uint32_t position,
                               std::uint32_t total) {
    if (video.id.empty()) return;  // the demonstration entry
    // Without the total > 0 test, position 50 of total 0 would pass the margin test and be stored
    // as 0, losing the place.
    remember_watch(ctx, video, total > 0 && position + kEndMargin >= total ? total : position, total);
}

void show_history(ScreenContext& ctx) {
    const auto history = ctx.services.records.history();
    ctx.state.watched = watched_parts(history);
    ctx.show_list(history_cards(history));
    ctx.state.empty_text = "Nothing watched yet. The videos you play appear here.";
}

namespace {

constexpr std::uint32_t kUndoFrames = 180;  // about 3 s

void put_back(ScreenContext& ctx) {
    AppState& s = ctx.state;
    // Taken out before the restore, so one removal is put back at most once. The caller has
    // checked that an undo is held.
    const AppState::RemovedWatch undo = std::move(*s.history_undo);
    s.history_undo.reset();
    const Status restored = ctx.services.records.restore_watched(undo.entry, undo.index);
    if (!restored) {
        s.toast.set(save_failure_text(restored), 90);
        return;
    }
    // `card` is the place in the shown list, `index` the one in the saved history. If the list is
    // shorter by now, card 5 among 3 goes to place 3, the end.
    const std::size_t at = std::min(undo.card, s.videos.size());
    s.videos.insert(s.videos.begin() + static_cast<std::ptrdiff_t>(at), history_cards({undo.entry}).front());
    s.selected = at;
    s.toast.set("Put back in history", 90);
    refresh_watched(ctx);
    ctx.request_page_thumbnails();
}

}  // namespace

void remove_selection_from_history(ScreenContext& ctx) {
    AppState& s = ctx.state;
    const char* undo_text = texts::kHistoryUndo.in(s.settings.language);
    if (s.history_undo && s.toast.visible() && s.toast.text == undo_text) {
        put_back(ctx);
        return;
    }
    if (s.selected >= s.videos.size()) return;
    const std::string id = s.videos[s.selected].id;
    // A copy, so `entry` stays valid after forget_watched changes the records.
    const auto history = ctx.services.records.history();
    const auto entry = std::find_if(history.begin(), history.end(), [&](const WatchEntry& e) { return e.id == id; });
    const Status removed = ctx.services.records.forget_watched(id);
    if (!removed) {
        s.toast.set(save_failure_text(removed), 90);
        return;
    }
    // Dropped first, so an id missing from the history cannot leave an older removal behind this
    // toast.
    s.history_undo.reset();
    if (entry != history.end()) {
        s.history_undo = AppState::RemovedWatch{*entry, static_cast<std::size_t>(entry - history.begin()), s.selected};
    }
    s.toast.set(undo_text, kUndoFrames);
    s.videos.erase(s.videos.begin() + static_cast<std::ptrdiff_t>(s.selected));
    // Removing the last of four cards (place 3) moves the selection to 2; an emptied list leaves
    // it at 0.
    if (!s.videos.empty() && s.selected >= s.videos.size()) s.selected = s.videos.size() - 1;
    refresh_watched(ctx);
    ctx.request_page_thumbnails();
}

void clear_whole_history(ScreenContext& ctx) {
    const Status cleared = ctx.services.records.clear_history();
    if (!cleared) {
        ctx.state.toast.set(save_failure_text(cleared), 90);
        return;
    }
    ctx.state.history_undo.reset();
    show_history(ctx);
    ctx.state.toast.set("History cleared", 90);
}

}  // namespace mirabel
