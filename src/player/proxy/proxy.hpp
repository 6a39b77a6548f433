// The loopback streaming proxy: "/video" and "/audio" on 127.0.0.1, each
// request relayed from its upstream address through curl children, byte
// ranges included, so that ffmpeg can seek in a plain local HTTP source; a
// live stream's playlists and segments under "/live/" (player/live_stream).
// This file: what a running proxy shares with the player, its handle and
// its start; the listener and each connection's route, answer head and
// relay.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/machine.hpp"
#include "base/result.hpp"
#include "player/proxy/live_stream.hpp"

namespace mirabel {

struct ResolvedStream {
    std::string video_url;
    std::string audio_url;  // empty when the video stream carries the sound
    std::uint64_t video_length = 0;
    std::uint64_t audio_length = 0;
    // A live stream: its master playlist (HLS) in place of the files, and
    // the picture height its variant is chosen by (0: as for "auto").
    std::string live_url;
    std::uint32_t live_height = 0;
    // The client of the service profile whose answer gave the addresses
    // ("" when not known).
    std::string client;

    bool has_separate_audio() const { return !audio_url.empty(); }
    bool is_live() const { return !live_url.empty(); }
    bool operator==(const ResolvedStream&) const = default;
};

inline constexpr std::uint16_t kProxyPort = 8989;

// The upstream answered a relay's request with an HTTP error.
struct UpstreamRefusal {
    int status = 0;
    std::string path;  // "/video" or "/audio", as the client asked
    // What the refused relay had delivered before (a stream the service cut
    // after its first megabytes, not an address that expired).
    std::uint64_t after_bytes = 0;
    bool operator==(const UpstreamRefusal&) const = default;
};

// What a proxy serves, shared by its listener, its workers and the player:
// renewing the stream points the same port at new addresses. Each
// generation of addresses keeps the refusal that tells the player most (an
// address refusal over a passing server error), and the proxy counts the
// relays that ended before their body was whole, so the player learns of a
// stream that stopped while the other plays on. Its relays run curl through
// `runner`, which outlives every worker.
class StreamSource {
public:
    explicit StreamSource(ResolvedStream stream, CommandRunner& runner = real_machine())
        : stream_(std::move(stream)), runner_(runner) {}

    CommandRunner& runner() const { return runner_; }
    // A live stream's playlists as last asked of the service.
    LiveStream& live() { return live_; }

    struct Snapshot {
        ResolvedStream stream;
        std::uint64_t generation = 0;
    };
    Snapshot snapshot() const;
    // New addresses: a new generation, with no refusal yet.
    void replace(ResolvedStream stream);
    // Ignored when the addresses have been replaced since `generation`, and
    // for a 416 (a range the proxy should not have asked for).
    void record_refusal(std::uint64_t generation, UpstreamRefusal refusal);
    std::optional<UpstreamRefusal> refusal() const;
    // A relay ended short (refused, stopped twice, misplaced or failed).
    void record_cut();
    std::uint64_t cuts() const;

    // The relays' curl children, known while they run (the caller keeps
    // each alive, unreaped, until it says it ended), so that a stopping
    // proxy ends them through their groups; one started after the stop is
    // ended at once.
    void relay_started(const Child& curl);
    void relay_ended(const Child& curl);
    // Ends the relays' curl children and shuts their clients' sockets, so
    // that a worker waiting on a client that reads nothing ends too.
    void end_relays();
    // The proxy stopped: no relay asks its upstream again.
    bool stopped() const;

    // The sockets of the connections being served: a copy of each is kept
    // until the connection ends (its number is never another's); at most
    // one per worker. One opened after the stop is shut at once. The copy
    // (-1 when none could be made) is what client_closed takes.
    int client_opened(int sock);
    void client_closed(int copy);

    // The player's pipeline is paused: a relay's client that reads nothing
    // then has not gone. The relays' clients that take nothing for
    // `client_read_bound` (outside a pause) have gone.
    void set_paused(bool paused) { paused_.store(paused); }
    const std::atomic<bool>& paused() const { return paused_; }
    static constexpr std::chrono::milliseconds kClientReadBound{60000};
    std::chrono::milliseconds client_read_bound() const { return read_bound_.load(); }
    void set_client_read_bound(std::chrono::milliseconds bound) { read_bound_.store(bound); }
    // Sends that waited a whole slice while the player was paused.
    std::atomic<std::uint64_t>& paused_waits() { return paused_waits_; }

private:
    mutable std::mutex mutex_;
    ResolvedStream stream_;
    std::uint64_t generation_ = 0;
    std::optional<UpstreamRefusal> refusal_;
    std::uint64_t cuts_ = 0;
    std::vector<const Child*> relays_;  // at most one per worker
    std::vector<int> clients_;          // copies of the connections' sockets; at most one per worker
    bool stopped_ = false;
    std::atomic<bool> paused_{false};
    std::atomic<std::chrono::milliseconds> read_bound_{kClientReadBound};
    std::atomic<std::uint64_t> paused_waits_{0};
    CommandRunner& runner_;
    LiveStream live_{runner_};
};

// A running proxy. Destroying or stopping it stops accepting, joins the
// listener and ends the relays' curl children; their workers then end.
class ProxyHandle {
public:
    ProxyHandle(std::shared_ptr<std::atomic<bool>> stop, std::thread listener, std::uint16_t port,
                std::shared_ptr<StreamSource> source);
    ProxyHandle(ProxyHandle&&) noexcept = default;
    ProxyHandle& operator=(ProxyHandle&& other) noexcept;
    ~ProxyHandle();

    void stop();
    std::uint16_t port() const { return port_; }
    const std::shared_ptr<StreamSource>& source() const { return source_; }

private:
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread listener_;
    std::uint16_t port_ = 0;
    std::shared_ptr<StreamSource> source_;
};

// Binds 127.0.0.1:`preferred_port` (an ephemeral port when that is taken)
// and starts the listener thread; the relays' curl runs through `runner`.
Result<std::unique_ptr<ProxyHandle>> start_proxy(const ResolvedStream& stream,
                                                 std::uint16_t preferred_port = kProxyPort,
                                                 CommandRunner& runner = real_machine());

}  // namespace mirabel
