/*
 * Keeps the download marks, the Downloads tab and the toasts in step with the download queue. The
 * hub is watch_downloads: it samples the running download, takes a waiting notice and, when the
 * queue's revision has moved, announces ended downloads, rebuilds the marks and refreshes the tab,
 * in that order. The marks live in AppState, keyed by video id; is_downloaded and the choice
 * between queuing and deleting read them without asking the service. The menu's actions change the
 * queue and then call watch_downloads themselves, so the result shows at once.
 */
#include "ui/downloads.hpp"

#include <algorithm>

#include "graphics/theme.hpp"
#include "storage/files.hpp"
#include "ui/services.hpp"
#include "youtube/card_marks.hpp"

namespace mirabel {

DownloadService& no_downloads() {
    static DownloadService none;
    return none;
}

namespace {

using State = DownloadEntry::State;

// Both streams count as one: 3,000 of 8,000 video bytes and 1,000 of 2,000 audio bytes give 400. A
// total of 0 gives 0 instead of a division by zero, and the result stops at 1000 if more was
// written than announced.
std::uint32_t permille(const DownloadEntry& e) {
    const std::uint64_t total = e.video_length + e.audio_length;
    if (total == 0) return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(1000, (e.video_done + e.audio_done) * 1000 / total));
}

// The Downloads tab follows the queue; the selection stays on its video.
void refresh_tab(ScreenContext& ctx, const std::vector<DownloadEntry>& entries) {
    AppState& s = ctx.state;
    // Copied out, because the list it comes from is replaced on the next line.
    const std::string selected = s.selected < s.videos.size() ? s.videos[s.selected].id : std::string();
    s.videos = download_cards(entries);
    const auto at =
        std::find_if(s.videos.begin(), s.videos.end(), [&](const VideoItem& v) { return v.id == selected; });
    // If the video is gone its position is kept, held inside the list: index 4 of a list now 4
    // long becomes 3.
    s.selected = at != s.videos.end() ? static_cast<std::size_t>(at - s.videos.begin())
                 : s.videos.empty()   ? 0
                                      : std::min(s.selected, s.videos.size() - 1);
}

// A download that finished or failed since the last look is said, on
// whatever screen.
void say_ends(AppState& s, const std::vector<DownloadEntry>& entries) {
    for (const auto& e : entries) {
        const auto before = s.download_marks.find(e.video.id);
        // Compares with the marks of the last look, so this must run before they are rebuilt. A
        // video without an earlier mark is passed over, which keeps downloads that had already
        // ended from being announced at the first look.
        if (before == s.download_marks.end() || before->second.state == e.state) continue;
        if (e.state == State::Done) s.toast.set("Downloaded: " + e.video.title, 120);
        if (e.state == State::Failed) s.toast.set("Download failed: " + e.video.title + " (" + e.reason + ")", 180);
    }
}

// About once a second while a download runs, its card follows its pieces
// as curl appends them, with the rate since the last look.
constexpr auto kSampleEvery = std::chrono::seconds(1);

bool follow_running_download(ScreenContext& ctx) {
    AppState& s = ctx.state;
    const auto now = ctx.services.machine.now();
    if (now - s.download_sample.at < kSampleEvery) return false;
    const auto running = std::find_if(s.download_marks.begin(), s.download_marks.end(),
                                      [](const auto& m) { return m.second.state == State::Downloading; });
    if (running == s.download_marks.end()) {
        // Forgotten, so that a later download does not take its rate from an old sample.
        s.download_sample = {};
        return false;
    }
    const std::string& id = running->first;
    DownloadMark& mark = running->second;
    // Not below the bytes the queue had recorded when the mark was made, so the bar does not fall
    // back if the card reports fewer.
    const std::uint64_t bytes = std::max(ctx.services.downloads.bytes_on_card(id), mark.whole);
    DownloadSample& last = s.download_sample;
    std::uint64_t rate = 0;
    // A rate needs an earlier sample of the same video and a count that did not shrink, as the
    // unsigned difference would wrap. 300,000 more bytes after 1,200 ms give 250,000 bytes a
    // second.
    if (last.id == id && bytes >= last.bytes && now > last.at) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last.at).count();
        rate = (bytes - last.bytes) * 1000 / static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 1));
    }
    last = DownloadSample{id, bytes, now};
    const std::uint64_t total = mark.total;
    if (total > 0) mark.permille = static_cast<std::uint32_t>(std::min<std::uint64_t>(1000, bytes * 1000 / total));
    mark.text = download_progress_text(bytes, total, rate);
    return true;
}

}  // namespace

std::map<std::string, DownloadMark> download_marks(const std::vector<DownloadEntry>& entries) {
    std::map<std::string, DownloadMark> marks;
    for (const auto& e : entries) {
        // Filled by position: the last two values become the total and the whole that
        // follow_running_download reads. If an id appears twice, the later entry wins.
        marks[e.video.id] = DownloadMark{permille(e),
                                         e.state == State::Done,
                                         e.state,
                                         download_state_text(e),
                                         e.video_length + e.audio_length,
                                         e.video_done + e.audio_done};
    }
    return marks;
}

std::string download_progress_text(std::uint64_t bytes, std::uint64_t total, std::uint64_t bytes_per_second) {
    const auto megabytes = [](std::uint64_t b) {
        // Decimal megabytes rounded to the nearest tenth: 3,260,000 becomes 33 tenths, shown as
        // 3.3.
        const std::uint64_t tenths = (b + 50'000) / 100'000;
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    };
    std::string text = "downloading";
    if (total > 0) {
        // The percentage rounds down, so 100 appears when the last byte is in; 1,400,000 of
        // 3,300,000 reads 42 %.
        text += " " + std::to_string(std::min<std::uint64_t>(bytes, total) * 100 / total) + " % • " +
                megabytes(std::min(bytes, total)) + " of " + megabytes(total) + " MB";
    }
    if (bytes_per_second >= 1'000'000) {
        text += " • " + megabytes(bytes_per_second) + " MB/s";
    } else if (bytes_per_second > 0) {
        text += " • " + std::to_string(bytes_per_second / 1000) + " KB/s";
    }
    return text;
}

std::string download_state_text(const DownloadEntry& e) {
    switch (e.state) {
        case State::Queued: return "queued";
        case State::Downloading:
            return download_progress_text(e.video_done + e.audio_done, e.video_length + e.audio_length, 0);
        case State::Paused: return "paused: " + e.reason;
        case State::Failed: return "failed: " + e.reason;
        case State::Done: return "done";
    }
    return {};
}

std::vector<VideoItem> download_cards(const std::vector<DownloadEntry>& entries) {
    std::vector<VideoItem> cards;
    cards.reserve(entries.size());
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) cards.push_back(it->video);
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
    bool changed = follow_running_download(ctx);
    if (auto notice = ctx.services.downloads.take_download_notice()) {
        ctx.state.toast.set(*notice, 120);
        changed = true;
    }
    // Read before the entries: a change that falls between the two calls then leaves a newer
    // revision for the next frame to find, instead of going unseen.
    const std::uint64_t revision = ctx.services.downloads.downloads_revision();
    if (revision == ctx.state.downloads_revision) return changed;
    ctx.state.downloads_revision = revision;
    const auto entries = ctx.services.downloads.downloads();
    say_ends(ctx.state, entries);
    ctx.state.download_marks = download_marks(entries);
    if (shows_tab(ctx.state, kDownloadsCategory) && ctx.state.screen != ScreenMode::Search) {
        refresh_tab(ctx, entries);
    }
    return true;
}

void toggle_download_of_selection(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.selected >= s.videos.size()) return;
    VideoItem video = s.videos[s.selected];
    const bool queued = s.download_marks.count(video.id) > 0;
    if (shows_tab(s, kDownloadsCategory) && !queued) return;  // a card of a queue being changed
    if (!queued && video.duration == kLiveDuration) {
        s.toast.set("Live streams cannot be downloaded", 90);
        return;
    }
    DownloadChange change;
    if (queued) {
        change = ctx.services.downloads.delete_download(video.id);
    } else {
        // The Downloads tab's cards carry their state; the queue keeps the card.
        change = ctx.services.downloads.queue_download(video);
    }
    // At most one message is set here: a failed save comes before a full queue, and that before
    // the change itself. A result with none of the three stays silent.
    if (!change.saved) {
        s.toast.set(save_failure_text(change.saved), 90);
    } else if (change.full) {
        s.toast.set("Downloads are full (" + std::to_string(kMaxDownloads) + ")", 90);
    } else if (change.changed) {
        s.toast.set(queued ? "Download deleted" : "Added to Downloads", 90);
    }
    (void)watch_downloads(ctx);
}

void retry_download_of_selection(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.selected >= s.videos.size()) return;
    // Whether this download can be retried is left to the service; an unchanged queue gives no
    // toast.
    const DownloadChange change = ctx.services.downloads.retry_download(s.videos[s.selected].id);
    if (!change.saved) {
        s.toast.set(save_failure_text(change.saved), 90);
    } else if (change.changed) {
        s.toast.set("Download queued again", 90);
    }
    (void)watch_downloads(ctx);
}

}  // namespace mirabel
