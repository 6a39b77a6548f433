// One upstream request of the proxy: a curl child on the stream's address,
// the head of its answer checked against what was asked, and the body
// relayed to the client's socket as it arrives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/upstream_plan.hpp"

namespace mirabel {

// The client of one connection, as the relays of its requests see it.
// `ended`: the client has ended its sending side (a half-close, or a close
// that only a write would tell apart); from then on, an upstream quiet for
// two seconds counts as the client having gone.
struct ClientSocket {
    int fd = -1;
    bool ended = false;
};

// Fetches `request` and relays its body, at most the bytes the request must
// bring (with an upstream that sends the whole stream, at most `rest`, the
// bytes the body still lacks, when known). Nothing when curl cannot start.
std::optional<FetchOutcome> fetch_upstream(const std::string& url, const UpstreamRequest& request,
                                           std::optional<std::uint64_t> rest, ClientSocket& client,
                                           const std::string& path);

}  // namespace mirabel
