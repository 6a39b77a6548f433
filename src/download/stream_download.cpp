#include "download/stream_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "base/unique_fd.hpp"
#include "player/upstream_plan.hpp"
#include "player/upstream_relay.hpp"

namespace mirabel {

namespace {

StreamDownload ended(StreamDownload::End end, std::uint64_t done, std::string error = {}, int status = 0) {
    return {end, done, status, std::move(error)};
}

}  // namespace

StreamDownload download_stream(const std::string& url, std::uint64_t length, const std::string& part_path,
                               std::uint64_t done, const std::function<bool(std::uint64_t)>& room,
                               const std::function<void(std::uint64_t)>& on_piece,
                               const std::function<bool()>& stopping) {
    UniqueFd file(::open(part_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!file) return ended(StreamDownload::End::Failed, 0, "cannot open " + part_path + ": " + errno_text());
    off_t size = ::lseek(file.get(), 0, SEEK_END);
    if (size < 0 || static_cast<std::uint64_t>(size) < done) done = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    if (::ftruncate(file.get(), static_cast<off_t>(done)) != 0 ||
        ::lseek(file.get(), static_cast<off_t>(done), SEEK_SET) < 0) {
        return ended(StreamDownload::End::Failed, 0, "cannot write " + part_path + ": " + errno_text());
    }
    if (done >= length) return ended(StreamDownload::End::Complete, done);

    const UpstreamPlan plan = plan_upstream(std::to_string(done) + "-" + std::to_string(length - 1), length);
    ClientSocket target{file.get(), false, FdKind::File};
    std::uint64_t delivered = 0;  // past `done`
    std::uint64_t whole = done;   // the end of the last whole piece
    bool resuming = false;
    std::unique_ptr<UpstreamFetch> curl;
    for (;;) {
        const UpstreamRequest request = next_upstream_request(plan, delivered, resuming);
        if (!resuming && stopping()) return ended(StreamDownload::End::Stopped, whole);
        if (!resuming && !room(request.bytes.value_or(kUpstreamChunk))) {
            return ended(StreamDownload::End::NoRoom, whole);
        }
        if (!curl)
            curl = UpstreamFetch::start(url, upstream_batch(plan, delivered, resuming, kUpstreamBatch), part_path);
        if (!curl) return ended(StreamDownload::End::Failed, whole, "curl could not start");
        const FetchOutcome outcome = curl->next(request, plan.span->size() - delivered, target);
        delivered += outcome.bytes;
        const RelayStep step = after_fetch(plan, request, resuming, delivered, outcome);
        if (step != RelayStep::NextChunk || !curl->can_continue()) curl.reset();
        switch (step) {
            case RelayStep::NextChunk:
            case RelayStep::Complete:
                if (::fdatasync(file.get()) != 0) {
                    return ended(StreamDownload::End::Failed, whole, "cannot write " + part_path + ": " + errno_text());
                }
                whole = done + delivered;
                on_piece(whole);
                if (step == RelayStep::Complete) return ended(StreamDownload::End::Complete, whole);
                resuming = false;
                break;
            case RelayStep::AskAgain: resuming = true; break;
            case RelayStep::ClientGone:
                return ended(StreamDownload::End::Failed, whole, "cannot write " + part_path + ": " + errno_text());
            case RelayStep::Refused: return ended(StreamDownload::End::Refused, whole, "refused", *outcome.refused);
            case RelayStep::Cut: return ended(StreamDownload::End::Cut, whole, "the server stopped sending");
        }
    }
}

}  // namespace mirabel
