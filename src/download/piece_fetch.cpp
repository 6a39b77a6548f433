/*
 * Starts one curl for a batch of pieces, hands out the answers' heads one by one as they come
 * through its output pipe, and at the end turns curl's exit status into a yes or no.
 */
#include "download/piece_fetch.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/log.hpp"
#include "youtube/curl.hpp"

namespace mirabel {

std::unique_ptr<PieceFetch> PieceFetch::start(CommandRunner& runner, const std::string& url,
                                              const std::vector<UpstreamRequest>& pieces, const std::string& part_path,
                                              std::uint32_t stall_seconds) {
    std::vector<std::string> ranges;
    // A piece without a range still adds an empty entry, so ranges and pieces stay matched by
    // position.
    for (const auto& piece : pieces) ranges.push_back(piece.range.value_or(""));
    CurlArgs argv = {"curl"};
    const CurlArgs args = download_pieces_args(ranges, url, part_path, stall_seconds);
    argv.insert(argv.end(), args.begin(), args.end());
    auto curl = runner.start_reading(argv, true);
    if (!curl) {
        log_line("[Download] Failed to spawn curl for " + part_path + ": " + curl.error().message);
        return nullptr;
    }
    return std::make_unique<PieceFetch>(runner, std::move(*curl), url);
}

PieceFetch::~PieceFetch() {
    if (child_) runner_.kill_child(child_);
}

std::optional<AnswerHead> PieceFetch::next_head() {
    char buf[4096];
    for (;;) {
        // One read may bring several heads, so what is already buffered is tried before a read
        // that could block; a head of 5000 bytes needs at least two reads.
        if (auto head = take_dumped_head(pending_)) return head;
        const ssize_t n = ::read(out_.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

// The last piece has no later head to show that its body is whole, so this exit status decides it.
bool PieceFetch::ended_cleanly() {
    if (!child_) return false;
    const auto status = runner_.wait_child(child_);
    if (status && *status != 0) {
        if (auto reason = note_refused_peer(*status, read_ended_errors(err_.get()), url_)) {
            log_line("[Download] Upstream refused: " + *reason);
        }
    }
    return status && *status == 0;
}

}  // namespace mirabel
