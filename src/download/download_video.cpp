#include "download/download_video.hpp"

#include <cstdio>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "download/join.hpp"
#include "download/stream_download.hpp"
#include "player/osd.hpp"
#include "storage/files.hpp"

namespace mirabel {

namespace {

// Refusals of renewed addresses in a row before the download fails.
constexpr int kRenewals = 2;

DownloadEntry with_state(DownloadEntry e, DownloadEntry::State state, std::string reason, const DownloadContext& ctx) {
    e.state = state;
    e.reason = std::move(reason);
    log_line("[Download] " + e.video.id + ": " + download_state_name(state) +
             (e.reason.empty() ? std::string() : " (" + e.reason + ")"));
    ctx.progress(e);
    return e;
}

void remove_file(const std::string& path) { (void)std::remove(path.c_str()); }

}  // namespace

bool is_file_safe_id(const std::string& id) {
    return !id.empty() && id.size() <= 64 &&
           id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
               std::string::npos;
}

std::string download_file(const std::string& dir, const std::string& id) {
    return dir + "/" + kDownloadsDir + "/" + id + ".mkv";
}

std::string part_file(const std::string& dir, const std::string& id, const char* stream) {
    return dir + "/" + kDownloadsDir + "/" + id + "." + stream + ".part";
}

namespace {

using State = DownloadEntry::State;

// Why a download stopped before its file was whole.
struct Stop {
    State state;
    std::string reason;
};

struct StreamField {
    const char* name;
    std::string ResolvedStream::*url;
    std::uint64_t DownloadEntry::*done;
    std::uint64_t DownloadEntry::*length;
};
constexpr StreamField kStreams[] = {
    {"video", &ResolvedStream::video_url, &DownloadEntry::video_done, &DownloadEntry::video_length},
    {"audio", &ResolvedStream::audio_url, &DownloadEntry::audio_done, &DownloadEntry::audio_length}};

// Brings each stream's part file to its length; a refusal renews the
// addresses, as playback renews them (at most twice in a row).
std::optional<Stop> fetch_streams(DownloadEntry& entry, ResolvedStream& streams, const DownloadContext& ctx) {
    for (const StreamField& s : kStreams) {
        if ((streams.*s.url).empty()) continue;  // the sound comes with the picture
        int renewals = 0;
        Room room = Room::Enough;
        const auto has_room = [&](std::uint64_t more) { return (room = ctx.room(more)) == Room::Enough; };
        for (;;) {
            const auto got = download_stream(
                streams.*s.url, entry.*s.length, part_file(ctx.dir, entry.video.id, s.name), entry.*s.done, has_room,
                [&](std::uint64_t done) {
                    entry.*s.done = done;
                    ctx.progress(entry);
                },
                ctx.stopping, kDownloadStallSeconds, ctx.runner ? *ctx.runner : real_machine());
            entry.*s.done = got.done;
            switch (got.end) {
                case StreamDownload::End::Complete: break;
                case StreamDownload::End::Stopped: return Stop{State::Queued, ""};
                case StreamDownload::End::NoRoom:
                    return Stop{State::Paused, room == Room::OverCap ? kOverCapReason : kCardFullReason};
                case StreamDownload::End::Cut: return Stop{State::Paused, "the connection was cut"};
                case StreamDownload::End::Failed: return Stop{State::Failed, got.error};
                case StreamDownload::End::Refused: {
                    auto renewed = renewals++ < kRenewals ? ctx.resolve(entry.video.id) : std::nullopt;
                    if (!renewed || renewed->video_length != streams.video_length ||
                        renewed->audio_length != streams.audio_length) {
                        return Stop{State::Failed,
                                    "the service refused the stream (HTTP " + std::to_string(got.status) + ")"};
                    }
                    streams = std::move(*renewed);
                    continue;
                }
            }
            break;
        }
    }
    return std::nullopt;
}

// Joins the part files and checks the joined file's length. A join that
// fails keeps the parts (ffmpeg may have been stopped with the other media
// processes as a video started); a joined file that fails its check goes
// with its parts, so nothing half-done is kept.
std::optional<Stop> finish_file(DownloadEntry& entry, bool separate_audio, const DownloadContext& ctx) {
    CommandRunner& runner = ctx.runner ? *ctx.runner : real_machine();
    const std::string out = download_file(ctx.dir, entry.video.id);
    const std::string video_part = part_file(ctx.dir, entry.video.id, "video");
    const std::string audio_part = separate_audio ? part_file(ctx.dir, entry.video.id, "audio") : std::string();
    std::optional<Stop> failed;
    const auto joined = runner.capture(join_args(video_part, audio_part, out), 64 * 1024);
    if (!joined || joined->exit_status != 0) {
        remove_file(out);
        return Stop{State::Paused, kJoinFailedReason};
    }
    const auto probed = runner.capture(probe_args(out), 64 * 1024);
    const auto seconds = probed && probed->exit_status == 0 ? read_probe_seconds(probed->out) : std::nullopt;
    if (!seconds || !length_matches(*seconds, entry.seconds)) {
        failed = Stop{State::Failed, "the joined file is not the video's length"};
    }
    if (failed) remove_file(out);
    remove_file(video_part);
    if (separate_audio) remove_file(audio_part);
    entry.video_done = entry.audio_done = 0;
    return failed;
}

}  // namespace

DownloadEntry download_video(DownloadEntry entry, const DownloadContext& ctx) {
    if (!is_file_safe_id(entry.video.id)) return with_state(std::move(entry), State::Failed, "not a video id", ctx);
    if (!make_directories(ctx.dir + "/" + kDownloadsDir)) {
        return with_state(std::move(entry), State::Failed, "cannot make the downloads folder", ctx);
    }
    if (entry.seconds == 0) entry.seconds = parse_duration(entry.video.duration);
    entry = with_state(std::move(entry), State::Downloading, "", ctx);

    auto streams = ctx.resolve(entry.video.id);
    if (!streams) return with_state(std::move(entry), State::Paused, "the video's streams could not be found", ctx);
    // Pieces of another format of the video are of no use.
    if (streams->video_length != entry.video_length || streams->audio_length != entry.audio_length) {
        entry.video_done = entry.audio_done = 0;
        entry.video_length = streams->video_length;
        entry.audio_length = streams->audio_length;
    }
    auto stop = fetch_streams(entry, *streams, ctx);
    if (!stop) stop = finish_file(entry, streams->has_separate_audio(), ctx);
    if (stop) return with_state(std::move(entry), stop->state, std::move(stop->reason), ctx);
    return with_state(std::move(entry), State::Done, "", ctx);
}

}  // namespace mirabel
