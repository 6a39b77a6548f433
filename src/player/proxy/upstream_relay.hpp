// The proxy's upstream requests: one curl child on the stream's address asks
// a batch of ranges one after another on one connection; each answer's head
// is checked against what was asked before its body is relayed to the
// client's socket as it arrives.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.hpp"
#include "base/machine.hpp"
#include "base/process.hpp"
#include "base/unique_fd.hpp"
#include "player/proxy/upstream_plan.hpp"

namespace mirabel {

// The client of one connection, as the relays of its requests see it.
// `ended`: the client has ended its sending side (a half-close, or a close
// that only a write would tell apart); from then on, an upstream quiet for
// two seconds counts as the client having gone. A download's "client" is
// the file the body goes to (`kind` File).
// A socket whose client takes no byte for `read_bound` (when given) has
// gone too, unless `paused` says its player is paused (a paused pipeline
// reads nothing, for as long as the pause lasts): the socket's sends wait
// at most kSendSlice each (SO_SNDTIMEO, set by relay_send_slices), and the
// time without progress is counted over them.
struct ClientSocket {
    int fd = -1;
    bool ended = false;
    FdKind kind = FdKind::Socket;
    std::chrono::milliseconds read_bound{0};
    const std::atomic<bool>* paused = nullptr;
    // Times a send waited its whole slice while the player was paused.
    std::atomic<std::uint64_t>* paused_waits = nullptr;
};

inline constexpr std::chrono::milliseconds kSendSlice{500};
// Sends to `fd` wait at most kSendSlice each.
void relay_send_slices(int fd);

class UpstreamFetch {
public:
    // curl on `requests` (in order) through `runner`, which must outlive
    // the fetch, giving up after `stall_seconds` with nothing received when
    // given. Nothing when it cannot start.
    static std::unique_ptr<UpstreamFetch> start(CommandRunner& runner, const std::string& url,
                                                const std::vector<UpstreamRequest>& requests, const std::string& path,
                                                std::optional<std::uint32_t> stall_seconds = std::nullopt);
    UpstreamFetch(CommandRunner& runner, ReadingChild curl, std::size_t count, std::string url, std::string path);
    // Kills curl if it still runs.
    ~UpstreamFetch();
    UpstreamFetch(const UpstreamFetch&) = delete;
    UpstreamFetch& operator=(const UpstreamFetch&) = delete;

    // The answer to the batch's next request, `request`: relayed, at most
    // the bytes the request must bring (with an upstream that sends the
    // whole stream, at most `rest`, the bytes the body still lacks).
    FetchOutcome next(const UpstreamRequest& request, std::optional<std::uint64_t> rest, ClientSocket& client);
    // Whether the answer to the batch's next request can still be read.
    bool can_continue() const { return in_step_ && answered_ < count_; }
    // curl, while the fetch lives.
    const Child& child() const { return child_; }

private:
    std::optional<AnswerHead> read_head(ClientSocket& client, bool& client_gone);
    std::uint64_t send_pending(std::uint64_t& skip, std::optional<std::uint64_t> cap, ClientSocket& client,
                               bool& client_gone);
    bool skip_from_pipe(std::uint64_t count, ClientSocket& client, bool& client_gone);
    FetchOutcome& finish(FetchOutcome& out, bool stop);

    CommandRunner& runner_;
    Child child_;
    UniqueFd out_;
    UniqueFd err_;
    std::size_t count_;
    std::string url_;
    std::string path_;
    std::size_t answered_ = 0;
    bool in_step_ = true;
    // Bytes read from curl's output and not used yet: the next head, or the
    // first bytes of a body.
    std::string pending_;
};

}  // namespace mirabel
