#include "ui/history.hpp"

#include "graphics/theme.hpp"
#include "storage/files.hpp"
#include "youtube/categories.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

std::map<std::string, WatchedPart> watched_parts(const std::vector<WatchEntry>& history) {
    std::map<std::string, WatchedPart> parts;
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
    refresh_watched(ctx);
}

void remember_background_audio(ScreenContext& ctx, const VideoItem& video, std::uint32_t position,
                               std::uint32_t total) {
    if (video.id.empty()) return;  // the demonstration entry
    remember_watch(ctx, video, total > 0 && position + kEndMargin >= total ? total : position, total);
}

void show_history(ScreenContext& ctx) {
    const auto history = ctx.services.records.history();
    ctx.state.watched = watched_parts(history);
    ctx.show_list(history_cards(history));
    ctx.state.empty_text = "Nothing watched yet. The videos you play appear here.";
}

void remove_selection_from_history(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.selected >= s.videos.size()) return;
    const Status removed = ctx.services.records.forget_watched(s.videos[s.selected].id);
    if (!removed) {
        s.toast.set(save_failure_text(removed), 90);
        return;
    }
    s.toast.set("Removed from History", 90);
    s.videos.erase(s.videos.begin() + static_cast<std::ptrdiff_t>(s.selected));
    if (!s.videos.empty() && s.selected >= s.videos.size()) s.selected = s.videos.size() - 1;
    s.page = s.selected / static_cast<std::size_t>(kTheme.grid.cards_per_page);
    refresh_watched(ctx);
    ctx.request_page_thumbnails();
}

}  // namespace mirabel
