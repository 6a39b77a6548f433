#include "download/download_video.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "download/join.hpp"
#include "download/stream_download.hpp"
#include "player/engine/stream_watch.hpp"
#include "player/screen/osd.hpp"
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
    // "video", "audio", or "join" for the joined file until it is whole.
    return dir + "/" + kDownloadsDir + "/" + id + "." + stream + ".part";
}

namespace {

using State = DownloadEntry::State;

// A live stream has no whole file to bring.
constexpr const char* kLiveReason = "live streams cannot be downloaded";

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
            // A piece cut short by a card that filled meanwhile (curl's
            // write failed) is the card's fault, not the connection's.
            if ((got.end == StreamDownload::End::Cut || got.end == StreamDownload::End::Failed) &&
                ctx.room(0) == Room::CardFull) {
                return Stop{State::Paused, kCardFullReason};
            }
            switch (got.end) {
                case StreamDownload::End::Complete: break;
                case StreamDownload::End::Stopped: return Stop{State::Queued, ""};
                case StreamDownload::End::NoRoom:
                    return Stop{State::Paused, room == Room::OverCap ? kOverCapReason : kCardFullReason};
                case StreamDownload::End::Cut: return Stop{State::Paused, "the connection was cut"};
                case StreamDownload::End::Failed: return Stop{State::Failed, got.error};
                case StreamDownload::End::Refused: {
                    // Refused after its first megabytes: the service cut the
                    // client that gave the addresses, and the next is asked.
                    const bool cut = got.status == 403 && got.refused_after >= kCutAfterBytes;
                    const std::string ask = cut ? renewal_ask(entry.video.id, streams.client) : entry.video.id;
                    auto renewed = renewals++ < kRenewals ? ctx.resolve(ask) : std::nullopt;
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

CommandRunner& runner_of(const DownloadContext& ctx) { return ctx.runner ? *ctx.runner : real_machine(); }

void remove_parts(DownloadEntry& entry, const DownloadContext& ctx) {
    remove_file(part_file(ctx.dir, entry.video.id, "video"));
    remove_file(part_file(ctx.dir, entry.video.id, "audio"));
    remove_file(part_file(ctx.dir, entry.video.id, "join"));
    entry.video_done = entry.audio_done = 0;
}

// The join runs as a recorded child, so that it ends with the program
// however the program ends.
bool join_streams(CommandRunner& runner, const std::vector<std::string>& argv) {
    auto join = runner.start_reading(argv);
    if (!join) return false;
    char buf[4096];
    while (::read(join->out.get(), buf, sizeof buf) > 0 || errno == EINTR) {}
    const auto status = runner.wait_child(join->child);
    return status && *status == 0;
}

// A joined file is whole when ffprobe reads the video's known length.
bool whole_file(CommandRunner& runner, const std::string& path, std::uint32_t seconds) {
    const auto probed = runner.capture(probe_args(path), 64 * 1024);
    const auto probed_seconds = probed && probed->exit_status == 0 ? read_probe_seconds(probed->out) : std::nullopt;
    return probed_seconds && length_matches(*probed_seconds, seconds);
}

// The joined file under its own name, on the card for good (synced, then
// renamed, then its folder synced): a file of that name is always whole.
// Its size.
std::optional<std::uint64_t> settle_file(const std::string& joined, const std::string& path) {
    struct stat st {};
    if (!sync_path(joined) || ::rename(joined.c_str(), path.c_str()) != 0 ||
        !sync_path(path.substr(0, path.rfind('/'))) || ::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

// Joins the part files into "ID.join.part" and checks the joined file's
// length. A join that fails keeps the parts (the caller downloads them
// again once); a joined file that fails its check goes with its parts, so
// nothing half-done is kept. The parts go only once the joined file is on
// the card for good under the video's name.
std::optional<Stop> finish_file(DownloadEntry& entry, bool separate_audio, const DownloadContext& ctx) {
    CommandRunner& runner = runner_of(ctx);
    const std::string out = part_file(ctx.dir, entry.video.id, "join");
    const std::string video_part = part_file(ctx.dir, entry.video.id, "video");
    const std::string audio_part = separate_audio ? part_file(ctx.dir, entry.video.id, "audio") : std::string();
    // The joined file is the whole video again, beside its pieces.
    if (ctx.room(entry.video_length + entry.audio_length) == Room::CardFull) {
        return Stop{State::Paused, kCardFullReason};
    }
    if (!join_streams(runner, join_args(video_part, audio_part, out))) {
        remove_file(out);
        return Stop{State::Paused, kJoinFailedReason};
    }
    if (!whole_file(runner, out, entry.seconds)) {
        remove_file(out);
        remove_parts(entry, ctx);
        return Stop{State::Failed, "the joined file is not the video's length"};
    }
    const auto size = settle_file(out, download_file(ctx.dir, entry.video.id));
    if (!size) {
        remove_file(out);
        remove_file(download_file(ctx.dir, entry.video.id));
        return Stop{State::Paused, kNotWrittenReason};
    }
    entry.file_size = *size;
    remove_parts(entry, ctx);
    return std::nullopt;
}

// The program ended between the join and the record: the video's file is
// whole (it gets its name only then), and is the download once its length
// is the video's.
bool adopt_joined_file(DownloadEntry& entry, const DownloadContext& ctx) {
    const std::string out = download_file(ctx.dir, entry.video.id);
    if (!file_exists(out)) return false;
    if (whole_file(runner_of(ctx), out, entry.seconds)) {
        struct stat st {};
        if (sync_path(out) && ::stat(out.c_str(), &st) == 0) {
            log_line("[Download] " + entry.video.id + ": the joined file on the card is whole; nothing to download");
            entry.file_size = static_cast<std::uint64_t>(st.st_size);
            remove_parts(entry, ctx);
            return true;
        }
    }
    remove_file(out);
    return false;
}

}  // namespace

DownloadEntry download_video(DownloadEntry entry, const DownloadContext& ctx) {
    if (!is_file_safe_id(entry.video.id)) return with_state(std::move(entry), State::Failed, "not a video id", ctx);
    if (!make_directories(ctx.dir + "/" + kDownloadsDir)) {
        return with_state(std::move(entry), State::Failed, "cannot make the downloads folder", ctx);
    }
    // Until an answer tells the length, the card's (a file joined before a
    // kill is checked against what the entry kept).
    if (entry.seconds == 0) entry.seconds = video_length(entry.video, nullptr);
    if (adopt_joined_file(entry, ctx)) {
        if (ctx.keep_thumbnail) ctx.keep_thumbnail(entry.video);
        return with_state(std::move(entry), State::Done, "", ctx);
    }
    entry = with_state(std::move(entry), State::Downloading, "", ctx);

    auto streams = ctx.resolve(entry.video.id);
    if (!streams) return with_state(std::move(entry), State::Paused, "the video's streams could not be found", ctx);
    if (streams->is_live()) return with_state(std::move(entry), State::Failed, kLiveReason, ctx);
    if (streams.answer) entry.seconds = video_length(entry.video, streams.answer.get());
    // Pieces of another format of the video are of no use.
    if (streams->video_length != entry.video_length || streams->audio_length != entry.audio_length) {
        entry.video_done = entry.audio_done = 0;
        entry.video_length = streams->video_length;
        entry.audio_length = streams->audio_length;
    }
    auto stop = fetch_streams(entry, *streams, ctx);
    if (!stop) stop = finish_file(entry, streams->has_separate_audio(), ctx);
    if (stop && stop->reason == kJoinFailedReason) {
        // Pieces whole in length that do not join are damaged: once more
        // from the start, and a second failure is final.
        log_line("[Download] " + entry.video.id + ": the pieces could not be joined; downloading them again");
        if (ctx.notice) ctx.notice("Downloading '" + entry.video.title + "' again: its pieces could not be joined");
        remove_parts(entry, ctx);
        ctx.progress(entry);
        stop = fetch_streams(entry, *streams, ctx);
        if (!stop) stop = finish_file(entry, streams->has_separate_audio(), ctx);
        if (stop && stop->reason == kJoinFailedReason) stop->state = State::Failed;
    }
    if (stop) return with_state(std::move(entry), stop->state, std::move(stop->reason), ctx);
    if (ctx.keep_thumbnail) ctx.keep_thumbnail(entry.video);
    return with_state(std::move(entry), State::Done, "", ctx);
}

}  // namespace mirabel
