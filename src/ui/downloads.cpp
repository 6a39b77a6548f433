#include "ui/downloads.hpp"

#include <algorithm>

#include "graphics/theme.hpp"
#include "storage/files.hpp"
#include "ui/services.hpp"

namespace mirabel {

DownloadService& no_downloads() {
    static DownloadService none;
    return none;
}

namespace {

using State = DownloadEntry::State;

std::uint32_t permille(const DownloadEntry& e) {
    const std::uint64_t total = e.video_length + e.audio_length;
    if (total == 0) return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(1000, (e.video_done + e.audio_done) * 1000 / total));
}

// The Downloads tab follows the queue; the selection stays on its video.
void refresh_tab(ScreenContext& ctx, const std::vector<DownloadEntry>& entries) {
    AppState& s = ctx.state;
    const std::string selected = s.selected < s.videos.size() ? s.videos[s.selected].id : std::string();
    s.videos = download_cards(entries);
    const auto at =
        std::find_if(s.videos.begin(), s.videos.end(), [&](const VideoItem& v) { return v.id == selected; });
    s.selected = at != s.videos.end() ? static_cast<std::size_t>(at - s.videos.begin())
                 : s.videos.empty()   ? 0
                                      : std::min(s.selected, s.videos.size() - 1);
    s.page = s.selected / static_cast<std::size_t>(kTheme.grid.cards_per_page);
}

}  // namespace

std::map<std::string, DownloadMark> download_marks(const std::vector<DownloadEntry>& entries) {
    std::map<std::string, DownloadMark> marks;
    for (const auto& e : entries) marks[e.video.id] = DownloadMark{permille(e), e.state == State::Done};
    return marks;
}

std::string download_state_text(const DownloadEntry& e) {
    switch (e.state) {
        case State::Queued: return "queued";
        case State::Downloading: return "downloading " + std::to_string(permille(e) / 10) + " %";
        case State::Paused: return "paused: " + e.reason;
        case State::Failed: return "failed: " + e.reason;
        case State::Done: return "done";
    }
    return {};
}

std::vector<VideoItem> download_cards(const std::vector<DownloadEntry>& entries) {
    std::vector<VideoItem> cards;
    cards.reserve(entries.size());
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        VideoItem card = it->video;
        card.views = download_state_text(*it);
        cards.push_back(std::move(card));
    }
    return cards;
}

bool is_downloaded(const AppState& state, const std::string& id) {
    const auto it = state.download_marks.find(id);
    return it != state.download_marks.end() && it->second.done;
}

void show_downloads(ScreenContext& ctx) {
    const auto entries = ctx.services.downloads.downloads();
    ctx.state.download_marks = download_marks(entries);
    ctx.show_list(download_cards(entries));
    ctx.state.empty_text = "Nothing downloaded yet. Press START on a video and choose Download.";
}

bool watch_downloads(ScreenContext& ctx) {
    bool changed = false;
    if (auto notice = ctx.services.downloads.take_download_notice()) {
        ctx.state.toast.set(*notice, 120);
        changed = true;
    }
    const std::uint64_t revision = ctx.services.downloads.downloads_revision();
    if (revision == ctx.state.downloads_revision) return changed;
    ctx.state.downloads_revision = revision;
    const auto entries = ctx.services.downloads.downloads();
    ctx.state.download_marks = download_marks(entries);
    if (ctx.state.category == kDownloadsCategory && ctx.state.opened.empty() &&
        ctx.state.screen != ScreenMode::Search) {
        refresh_tab(ctx, entries);
    }
    return true;
}

void toggle_download_of_selection(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.selected >= s.videos.size()) return;
    VideoItem video = s.videos[s.selected];
    const bool queued = s.download_marks.count(video.id) > 0;
    if (s.category == kDownloadsCategory && s.opened.empty() && !queued) return;  // a card of a queue being changed
    DownloadChange change;
    if (queued) {
        change = ctx.services.downloads.delete_download(video.id);
    } else {
        // The Downloads tab's cards carry their state; the queue keeps the card.
        change = ctx.services.downloads.queue_download(video);
    }
    if (!change.saved) {
        s.toast.set(save_failure_text(change.saved), 90);
    } else if (change.full) {
        s.toast.set("Downloads are full (" + std::to_string(kMaxDownloads) + ")", 90);
    } else if (change.changed) {
        s.toast.set(queued ? "Download deleted" : "Added to Downloads", 90);
    }
    (void)watch_downloads(ctx);
}

}  // namespace mirabel
