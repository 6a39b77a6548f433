// The loopback streaming proxy: "/video" and "/audio" on 127.0.0.1, each
// request relayed from its upstream address through a curl child, byte
// ranges included, so that ffmpeg can seek in a plain local HTTP source.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/machine.hpp"
#include "base/result.hpp"

namespace mirabel {

struct ResolvedStream {
    std::string video_url;
    std::string audio_url;  // empty when the video stream carries the sound
    std::uint64_t video_length = 0;
    std::uint64_t audio_length = 0;

    bool has_separate_audio() const { return !audio_url.empty(); }
};

inline constexpr std::uint16_t kProxyPort = 8989;

// The upstream answered a relay's request with an HTTP error.
struct UpstreamRefusal {
    int status = 0;
    std::string path;  // "/video" or "/audio", as the client asked
    bool operator==(const UpstreamRefusal&) const = default;
};

// What a proxy serves, shared by its listener, its workers and the player:
// renewing the stream points the same port at new addresses, and each
// generation of addresses keeps the first refusal its upstream gave.
class StreamSource {
public:
    explicit StreamSource(ResolvedStream stream) : stream_(std::move(stream)) {}

    struct Snapshot {
        ResolvedStream stream;
        std::uint64_t generation = 0;
    };
    Snapshot snapshot() const;
    // New addresses: a new generation, with no refusal yet.
    void replace(ResolvedStream stream);
    // Ignored when the addresses have been replaced since `generation`.
    void record_refusal(std::uint64_t generation, UpstreamRefusal refusal);
    std::optional<UpstreamRefusal> refusal() const;

private:
    mutable std::mutex mutex_;
    ResolvedStream stream_;
    std::uint64_t generation_ = 0;
    std::optional<UpstreamRefusal> refusal_;
};

// A running proxy. Destroying or stopping it stops accepting and joins the
// listener; requests being served go on until their relay ends.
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
// and starts the listener thread.
Result<std::unique_ptr<ProxyHandle>> start_proxy(const ResolvedStream& stream,
                                                 std::uint16_t preferred_port = kProxyPort);

// The one proxy the program keeps, with the video it serves, so that the
// same video played again (back from background audio) skips resolution.
// Used by the main thread only.
class ActiveProxy {
public:
    using Clock = Machine::Clock;

    struct Reused {
        std::uint16_t port;
        bool has_separate_audio;
    };

    std::optional<Reused> reuse(const std::string& video_id);
    // Stops the proxy kept before, then keeps this one. `resolved_at`: when
    // its addresses were resolved, on the machine's boot clock.
    void register_proxy(const std::string& video_id, std::unique_ptr<ProxyHandle> handle, bool has_separate_audio,
                        Clock::duration resolved_at = {});

    // About the kept proxy, when it serves `video_id`: the refusal its
    // current addresses met, and when they were resolved.
    std::optional<UpstreamRefusal> refusal(const std::string& video_id);
    std::optional<Clock::duration> resolved_at(const std::string& video_id);
    // Points the kept proxy of `video_id` at new addresses, on the same
    // port. False when no proxy of that video is kept.
    bool renew(const std::string& video_id, const ResolvedStream& stream, Clock::duration resolved_at);

    // Stops the kept proxy (if any), then every media process.
    void release(Machine& machine);
    bool empty();

private:
    struct Record {
        std::string video_id;
        std::unique_ptr<ProxyHandle> handle;
        std::uint16_t port = 0;
        bool has_separate_audio = false;
        Clock::duration resolved_at{};
    };
    std::mutex mutex_;
    std::optional<Record> record_;
};

}  // namespace mirabel
