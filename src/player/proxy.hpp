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

// A running proxy. Destroying or stopping it stops accepting and joins the
// listener; requests being served go on until their relay ends.
class ProxyHandle {
public:
    ProxyHandle(std::shared_ptr<std::atomic<bool>> stop, std::thread listener, std::uint16_t port);
    ProxyHandle(ProxyHandle&&) noexcept = default;
    ProxyHandle& operator=(ProxyHandle&& other) noexcept;
    ~ProxyHandle();

    void stop();
    std::uint16_t port() const { return port_; }

private:
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread listener_;
    std::uint16_t port_ = 0;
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
    struct Reused {
        std::uint16_t port;
        bool has_separate_audio;
    };

    std::optional<Reused> reuse(const std::string& video_id);
    // Stops the proxy kept before, then keeps this one.
    void register_proxy(const std::string& video_id, std::unique_ptr<ProxyHandle> handle, bool has_separate_audio);
    // Stops the kept proxy (if any), then every media process.
    void release(Machine& machine);
    bool empty();

private:
    struct Record {
        std::string video_id;
        std::unique_ptr<ProxyHandle> handle;
        std::uint16_t port = 0;
        bool has_separate_audio = false;
    };
    std::mutex mutex_;
    std::optional<Record> record_;
};

}  // namespace mirabel
