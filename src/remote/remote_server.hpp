// The phone remote's HTTP server: libmicrohttpd, one thread per connection
// (at most kRemoteConnectionLimit, kRemotePerAddressLimit from one
// address), listening on one address of the local network while the
// remote is on. It serves the page, answers the pairing, and hands every
// paired request that passed the rules (request_rules.hpp) and the rate to
// the RemoteApi. It fetches nothing on a phone's behalf.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "remote/pairing.hpp"
#include "remote/request_rules.hpp"

struct MHD_Daemon;

namespace mirabel {

struct RemoteCall {
    std::string method;
    std::string path;
    std::string body;
    std::function<std::string(const char*)> arg;  // a query argument ("" when absent)
};

struct RemoteAnswer {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
};

// What a paired phone's requests reach (called on the connection's thread;
// an answer may wait, as a long poll does).
class RemoteApi {
public:
    virtual ~RemoteApi() = default;
    virtual RemoteAnswer answer(const RemoteCall& call) = 0;
};

struct RemoteEvents {
    std::function<void()> paired;                                         // "Phone paired"
    std::function<void(const std::vector<PairedPhone>&)> phones_changed;  // to keep in remote.json
};

class RemoteServer {
public:
    static constexpr std::uint16_t kFirstPort = 8990;
    static constexpr std::uint16_t kPortTries = 10;

    RemoteServer(PairingRules& pairing, std::mutex& pairing_guard, RemoteApi& api, RemoteEvents events);
    ~RemoteServer();
    RemoteServer(const RemoteServer&) = delete;
    RemoteServer& operator=(const RemoteServer&) = delete;

    // Listens on `address` (dotted IPv4), at kFirstPort or the next free
    // one; the port taken.
    Result<std::uint16_t> start(const std::string& address, std::uint16_t first_port = kFirstPort);
    void stop();
    bool running() const { return daemon_ != nullptr; }
    // "ADDRESS:PORT" while it listens.
    const std::string& host() const { return host_; }
    // The time (ms of the steady clock) of a paired phone's last request, 0
    // before one.
    std::int64_t last_paired_request_ms() const { return last_paired_ms_.load(); }
    // The connections open now (their threads not yet ended), 0 when it
    // does not listen.
    unsigned open_connections() const;

    // For libmicrohttpd's callback.
    struct Request;
    int handle(void* connection, const char* url, const char* method, const char* upload, std::size_t* upload_size,
               void** state);

private:
    int answer(void* connection, const RemoteRequest& head, const Admission& admission, const std::string& body);
    RemoteAnswer pair_answer(const std::string& body, std::string& cookie);
    bool rate_allows(void* connection);

    PairingRules& pairing_;
    std::mutex& pairing_guard_;
    RemoteApi& api_;
    RemoteEvents events_;
    MHD_Daemon* daemon_ = nullptr;
    std::string host_;
    std::atomic<std::int64_t> last_paired_ms_{0};
    struct Rates;
    std::unique_ptr<Rates> rates_;
};

}  // namespace mirabel
