// The proxy's side facing its clients: the loopback listening socket, the
// request head read under one deadline, and the two ways a connection ends.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace mirabel {

// A listening TCP socket on 127.0.0.1:`port` (0: an ephemeral port),
// close-on-exec, address reuse on.
Result<UniqueFd> bind_loopback(std::uint16_t port);
std::uint16_t bound_port(int listener);

// Connects to 127.0.0.1:`port` and closes at once (wakes a listener).
void poke_loopback(std::uint16_t port);

// A request head as read: until its blank line, 4096 bytes, the end of the
// client's stream, an error, or three seconds in all.
struct HeadRead {
    enum class End : std::uint8_t {
        Complete,      // the blank line arrived
        Full,          // 4096 bytes without one
        ClientClosed,  // the client ended its stream first
        TimedOut,      // the deadline (or an error) came first
    };
    std::string bytes;
    End end = End::TimedOut;
};
HeadRead read_head(int sock);

// Ends a connection whose answer is whole: our side is shut first (the
// client sees the end of the body), then what the client still sends is
// dropped until it closes, for a bounded time (however much it sends), so
// that unread bytes do not turn the close into a reset.
void close_gracefully(UniqueFd sock);
// Ends a connection whose body stops short with a reset, so that a client
// that cannot count the body still sees that it is not whole. What was
// relayed is let go first (a bounded wait while the client takes it).
void close_with_reset(UniqueFd sock);

}  // namespace mirabel
