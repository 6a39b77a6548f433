#include "download/stream_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/unique_fd.hpp"
#include "download/piece_fetch.hpp"
#include "player/proxy/upstream_plan.hpp"
#include "player/proxy/upstream_relay.hpp"
#include "youtube/curl.hpp"
#include "youtube/trust.hpp"

namespace mirabel {

namespace {

StreamDownload ended(StreamDownload::End end, std::uint64_t done, std::string error = {}, int status = 0) {
    return {end, done, status, std::move(error)};
}

// Syncs the part file on a thread of its own, so that one piece reaches the
// card while the next arrives: a download runs at the pace of the slower of
// the network and the card, not of both one after the other. An offset is
// asked for once all its bytes are written; fdatasync covers everything
// written before it began, so `on_piece(offset)` follows only bytes that
// are on the card. The calls come one at a time, in order, and none after
// settle() has returned.
class SyncBehind {
public:
    SyncBehind(int fd, std::uint64_t done, const std::function<void(std::uint64_t)>& on_piece)
        : fd_(fd), on_piece_(on_piece), asked_(done), synced_(done), thread_([this] { run(); }) {}
    SyncBehind(const SyncBehind&) = delete;
    SyncBehind& operator=(const SyncBehind&) = delete;
    ~SyncBehind() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void ask(std::uint64_t offset) {
        {
            std::lock_guard lock(mutex_);
            asked_ = offset;
        }
        changed_.notify_all();
    }

    // Waits until every offset asked is on the card and told, or a sync
    // has failed; the offset last known on the card.
    std::uint64_t settle() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return error_ != 0 || synced_ == asked_; });
        return synced_;
    }

    // The error of the sync that failed, or 0.
    int error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return quit_ || (error_ == 0 && asked_ != synced_); });
            if (quit_) return;
            const std::uint64_t target = asked_;
            lock.unlock();
            const int error = ::fdatasync(fd_) == 0 ? 0 : errno;
            if (error == 0) on_piece_(target);
            lock.lock();
            if (error == 0) {
                synced_ = target;
            } else {
                error_ = error;
            }
            changed_.notify_all();
        }
    }

    const int fd_;
    const std::function<void(std::uint64_t)>& on_piece_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t asked_;
    std::uint64_t synced_;
    int error_ = 0;
    bool quit_ = false;
    std::thread thread_;  // last: it starts with every other member made
};

// One stream's fetch. Its pieces come in batches, each one curl appending
// them straight to the file (`PieceFetch`); an upstream that ignores
// ranges, which curl refuses to append, is taken through the proxy's relay
// instead, which skips to the asked byte. `delivered` counts the bytes in
// the file past `done` whose answers were checked.
class StreamFetch {
public:
    StreamFetch(const std::string& url, std::uint64_t length, const std::string& part_path, int file,
                std::uint64_t done, const std::function<bool(std::uint64_t)>& room,
                const std::function<void(std::uint64_t)>& on_piece, const std::function<bool()>& stopping,
                std::uint32_t stall_seconds, CommandRunner& runner)
        : runner_(runner),
          url_(url),
          part_path_(part_path),
          file_(file),
          done_(done),
          room_(room),
          stopping_(stopping),
          stall_seconds_(stall_seconds),
          plan_(plan_upstream(std::to_string(done) + "-" + std::to_string(length - 1), length)),
          sync_(file, done, on_piece) {}

    StreamDownload run() {
        for (;;) {
            if (auto end = before_piece(next_upstream_request(plan_, delivered_, resuming_))) return *end;
            if (auto end = relaying_ ? relay_piece() : write_batch()) return *end;
        }
    }

private:
    using End = StreamDownload::End;

    // Before a piece starts: stopped, no room, or a failed sync end the
    // stream. The rest of a piece cut short was counted when it started.
    std::optional<StreamDownload> before_piece(const UpstreamRequest& piece) {
        if (!resuming_ && stopping_()) return finish(End::Stopped);
        if (!resuming_ && !room_(piece.bytes.value_or(kUpstreamChunk))) return finish(End::NoRoom);
        if (sync_.error() != 0) return finish(End::Failed);
        return std::nullopt;
    }

    // Every way out stops curl and waits for the pieces written to be on
    // the card: the offset reported is the end of the last whole piece that
    // is, and the file is cut back to it.
    StreamDownload finish(End end, std::string error = {}, int status = 0) {
        writer_.reset();
        relay_.reset();
        const std::uint64_t synced = sync_.settle();
        if (const int e = sync_.error()) {
            return ended(End::Failed, synced, "cannot write " + part_path_ + ": " + errno_text(e));
        }
        if (::ftruncate(file_, static_cast<off_t>(synced)) != 0 && end != End::Failed) {
            return ended(End::Failed, synced, "cannot write " + part_path_ + ": " + errno_text());
        }
        return ended(end, synced, std::move(error), status);
    }

    std::uint64_t file_size() const {
        struct stat st {};
        return ::fstat(file_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }

    // What follows an answer: the next piece (nothing), or the end.
    std::optional<StreamDownload> step(const UpstreamRequest& piece, const FetchOutcome& outcome) {
        delivered_ += outcome.bytes;
        switch (after_fetch(plan_, piece, resuming_, delivered_, outcome)) {
            case RelayStep::NextChunk:
                sync_.ask(done_ + delivered_);
                resuming_ = false;
                return std::nullopt;
            case RelayStep::Complete: sync_.ask(done_ + delivered_); return finish(End::Complete);
            case RelayStep::AskAgain:
                resuming_ = true;
                writer_.reset();
                relay_.reset();
                return std::nullopt;
            case RelayStep::ClientGone: return finish(End::Failed, "cannot write " + part_path_ + ": " + errno_text());
            case RelayStep::Refused: {
                StreamDownload refused = finish(End::Refused, "refused", *outcome.refused);
                refused.refused_after = delivered_;
                return refused;
            }
            case RelayStep::Redirect: {
                // The address it redirects to, asked once it is the service's.
                const auto next = resolve_location(at_url_, outcome.redirect);
                if (!next || !is_service_url(*next) || ++hops_ > kMaxRedirectHops) {
                    return finish(End::Cut, "a redirect not followed: " + outcome.redirect.substr(0, 120));
                }
                at_url_ = *next;
                relay_.reset();
                return std::nullopt;
            }
            case RelayStep::Cut: break;
        }
        return finish(End::Cut, "the server stopped sending");
    }

    // One curl's batch, written by curl into the file. A piece is whole
    // once the next one's answer has come (curl ends at the first transfer
    // that fails) or curl has ended cleanly; the file's size says how far
    // a piece cut short got.
    std::optional<StreamDownload> write_batch() {
        // curl appends at the file's end: it must hold exactly the bytes counted.
        if (::ftruncate(file_, static_cast<off_t>(done_ + delivered_)) != 0) {
            return finish(End::Failed, "cannot write " + part_path_ + ": " + errno_text());
        }
        auto pieces = upstream_batch(plan_, delivered_, resuming_, kUpstreamBatch);
        // curl asks for every piece of its batch: only those the card has
        // room for (the first one's room is known).
        std::size_t cleared = 1;
        for (std::uint64_t need = pieces.front().bytes.value_or(kUpstreamChunk); cleared < pieces.size(); ++cleared) {
            need += pieces[cleared].bytes.value_or(kUpstreamChunk);
            if (!room_(need)) break;
        }
        pieces.resize(cleared);
        writer_ = PieceFetch::start(runner_, url_, pieces, part_path_, stall_seconds_);
        if (!writer_) return finish(End::Failed, "curl could not start");
        std::optional<AnswerHead> head = writer_->next_head();
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const UpstreamRequest& piece = pieces[i];
            if (i > 0) {
                if (auto end = before_piece(piece)) return end;
            }
            FetchOutcome outcome;
            const AnswerCheck check = head ? check_answer(piece, *head) : AnswerCheck{};
            if (head && check.kind == AnswerCheck::Kind::Refused) {
                outcome.refused = head->status;
            } else if (head && check.kind == AnswerCheck::Kind::Misplaced) {
                outcome.misplaced = true;
            } else if (head && check.skip > 0) {
                // The body starts before the asked byte (the range ignored):
                // curl did not take it; the relay skips to the byte.
                writer_.reset();
                relaying_ = true;
                return std::nullopt;
            } else {
                outcome.whole_stream = check.whole_stream;
                const std::uint64_t counted = done_ + delivered_;
                head = head && i + 1 < pieces.size() ? writer_->next_head() : std::nullopt;
                outcome.clean_end = head.has_value() || writer_->ended_cleanly();
                const std::uint64_t cap =
                    check.whole_stream ? plan_.span->size() - delivered_ : piece.bytes.value_or(0);
                const std::uint64_t size = file_size();
                outcome.bytes = size > counted ? std::min(size - counted, cap) : 0;
            }
            if (auto end = step(piece, outcome)) return end;
            if (resuming_ || !head) return std::nullopt;
        }
        return std::nullopt;
    }

    // One piece through the relay, curl's output checked and copied into
    // the file.
    std::optional<StreamDownload> relay_piece() {
        const UpstreamRequest piece = next_upstream_request(plan_, delivered_, resuming_);
        if (!relay_) {
            const off_t at = static_cast<off_t>(done_ + delivered_);
            if (::ftruncate(file_, at) != 0 || ::lseek(file_, at, SEEK_SET) < 0) {
                return finish(End::Failed, "cannot write " + part_path_ + ": " + errno_text());
            }
            relay_ =
                UpstreamFetch::start(runner_, at_url_, upstream_batch(plan_, delivered_, resuming_, kUpstreamBatch),
                                     part_path_, stall_seconds_);
            if (!relay_) return finish(End::Failed, "curl could not start");
        }
        ClientSocket target{file_, false, FdKind::File};
        const FetchOutcome outcome = relay_->next(piece, plan_.span->size() - delivered_, target);
        if (!relay_->can_continue()) relay_.reset();
        return step(piece, outcome);
    }

    CommandRunner& runner_;
    const std::string& url_;
    std::string at_url_ = url_;  // the relay's address, a checked redirect's once followed
    int hops_ = 0;
    const std::string& part_path_;
    const int file_;
    const std::uint64_t done_;
    const std::function<bool(std::uint64_t)>& room_;
    const std::function<bool()>& stopping_;
    const std::uint32_t stall_seconds_;
    const UpstreamPlan plan_;
    std::uint64_t delivered_ = 0;
    bool resuming_ = false;
    bool relaying_ = false;
    std::unique_ptr<PieceFetch> writer_;
    std::unique_ptr<UpstreamFetch> relay_;
    SyncBehind sync_;  // last: its thread stops before the rest goes
};

}  // namespace

StreamDownload download_stream(const std::string& url, std::uint64_t length, const std::string& part_path,
                               std::uint64_t done, const std::function<bool(std::uint64_t)>& room,
                               const std::function<void(std::uint64_t)>& on_piece,
                               const std::function<bool()>& stopping, std::uint32_t stall_seconds,
                               CommandRunner& runner) {
    UniqueFd file(::open(part_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!file) return ended(StreamDownload::End::Failed, 0, "cannot open " + part_path + ": " + errno_text());
    off_t size = ::lseek(file.get(), 0, SEEK_END);
    if (size < 0 || static_cast<std::uint64_t>(size) < done) done = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    if (::ftruncate(file.get(), static_cast<off_t>(done)) != 0 ||
        ::lseek(file.get(), static_cast<off_t>(done), SEEK_SET) < 0) {
        return ended(StreamDownload::End::Failed, 0, "cannot write " + part_path + ": " + errno_text());
    }
    if (done >= length) return ended(StreamDownload::End::Complete, done);
    return StreamFetch(url, length, part_path, file.get(), done, room, on_piece, stopping, stall_seconds, runner).run();
}

}  // namespace mirabel
