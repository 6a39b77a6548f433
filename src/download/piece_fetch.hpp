// One curl appending a batch of a download's pieces straight to its part
// file, on one connection: the body bytes never pass through this program,
// only the answers' heads do, so that each can be checked before its piece
// counts. curl itself keeps every piece where it belongs: it resumes each
// transfer at the file's end and refuses an answer that starts elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/machine.hpp"
#include "base/process.hpp"
#include "base/unique_fd.hpp"
#include "player/proxy/upstream_plan.hpp"

namespace mirabel {

class PieceFetch {
public:
    // curl on `pieces` (in order) through `runner`, which must outlive the
    // fetch, giving up on an upstream silent for `stall_seconds`. Nothing
    // when it cannot start.
    static std::unique_ptr<PieceFetch> start(CommandRunner& runner, const std::string& url,
                                             const std::vector<UpstreamRequest>& pieces, const std::string& part_path,
                                             std::uint32_t stall_seconds);
    PieceFetch(CommandRunner& runner, ReadingChild curl, std::string url)
        : runner_(runner),
          child_(std::move(curl.child)),
          out_(std::move(curl.out)),
          err_(std::move(curl.err)),
          url_(std::move(url)) {}
    // Kills curl if it still runs: nothing is written to the file after.
    ~PieceFetch();
    PieceFetch(const PieceFetch&) = delete;
    PieceFetch& operator=(const PieceFetch&) = delete;

    // The head of the next answer, once whole (status 0 when what came is
    // no HTTP head); nothing once curl's output has ended.
    std::optional<AnswerHead> next_head();
    // Waits for curl to end: whether every transfer ended cleanly. A refused
    // certificate is noted for the screen with its reason.
    bool ended_cleanly();

private:
    CommandRunner& runner_;
    Child child_;
    UniqueFd out_;
    UniqueFd err_;
    std::string url_;
    std::string pending_;
};

}  // namespace mirabel
