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

DownloadEntry download_video(DownloadEntry entry, const DownloadContext& ctx) {
    using State = DownloadEntry::State;
    const std::string& id = entry.video.id;
    if (!is_file_safe_id(id)) return with_state(std::move(entry), State::Failed, "not a video id", ctx);
    if (!make_directories(ctx.dir + "/" + kDownloadsDir)) {
        return with_state(std::move(entry), State::Failed, "cannot make the downloads folder", ctx);
    }
    if (entry.seconds == 0) entry.seconds = parse_duration(entry.video.duration);
    entry = with_state(std::move(entry), State::Downloading, "", ctx);

    auto streams = ctx.resolve(id);
    if (!streams) return with_state(std::move(entry), State::Paused, "the video's streams could not be found", ctx);
    // Pieces of another format of the video are of no use.
    if (streams->video_length != entry.video_length || streams->audio_length != entry.audio_length) {
        entry.video_done = entry.audio_done = 0;
        entry.video_length = streams->video_length;
        entry.audio_length = streams->audio_length;
    }
    struct Stream {
        const char* name;
        std::string ResolvedStream::*url;
        std::uint64_t DownloadEntry::*done;
        std::uint64_t DownloadEntry::*length;
    };
    const Stream parts[] = {
        {"video", &ResolvedStream::video_url, &DownloadEntry::video_done, &DownloadEntry::video_length},
        {"audio", &ResolvedStream::audio_url, &DownloadEntry::audio_done, &DownloadEntry::audio_length}};
    for (const Stream& s : parts) {
        if ((*streams).*s.url == "") continue;  // the sound comes with the picture
        int renewals = 0;
        for (;;) {
            const auto got = download_stream((*streams).*s.url, entry.*s.length, part_file(ctx.dir, id, s.name),
                                             entry.*s.done, ctx.room, [&](std::uint64_t done) {
                                                 entry.*s.done = done;
                                                 ctx.progress(entry);
                                             });
            entry.*s.done = got.done;
            if (got.end == StreamDownload::End::Complete) break;
            if (got.end == StreamDownload::End::NoRoom)
                return with_state(std::move(entry), State::Paused, "card full", ctx);
            if (got.end == StreamDownload::End::Cut) {
                return with_state(std::move(entry), State::Paused, "the connection was cut", ctx);
            }
            if (got.end == StreamDownload::End::Failed)
                return with_state(std::move(entry), State::Failed, got.error, ctx);
            // Refused: the addresses are renewed, as playback renews them.
            auto renewed = renewals++ < kRenewals ? ctx.resolve(id) : std::nullopt;
            if (!renewed || renewed->video_length != streams->video_length ||
                renewed->audio_length != streams->audio_length) {
                return with_state(std::move(entry), State::Failed,
                                  "the service refused the stream (HTTP " + std::to_string(got.status) + ")", ctx);
            }
            streams = std::move(renewed);
        }
    }

    CommandRunner& runner = ctx.runner ? *ctx.runner : real_machine();
    const std::string out = download_file(ctx.dir, id);
    const std::string video_part = part_file(ctx.dir, id, "video");
    const std::string audio_part = streams->audio_url.empty() ? std::string() : part_file(ctx.dir, id, "audio");
    const auto forget_parts = [&] {
        remove_file(video_part);
        if (!audio_part.empty()) remove_file(audio_part);
        entry.video_done = entry.audio_done = 0;
    };
    const auto joined = runner.capture(join_args(video_part, audio_part, out), 64 * 1024);
    if (!joined || joined->exit_status != 0) {
        remove_file(out);
        forget_parts();
        return with_state(std::move(entry), State::Failed, "the streams could not be joined", ctx);
    }
    const auto probed = runner.capture(probe_args(out), 64 * 1024);
    const auto seconds = probed && probed->exit_status == 0 ? read_probe_seconds(probed->out) : std::nullopt;
    if (!seconds || !length_matches(*seconds, entry.seconds)) {
        remove_file(out);
        forget_parts();
        return with_state(std::move(entry), State::Failed, "the joined file is not the video's length", ctx);
    }
    forget_parts();
    return with_state(std::move(entry), State::Done, "", ctx);
}

}  // namespace mirabel
