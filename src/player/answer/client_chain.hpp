// What the resolver keeps between videos: the order in which the profile's
// clients are asked (a client that was refused for a reason of its own goes
// to the back for six hours, and the one that last worked comes first), and
// the visitor data the service handed out (asked for again once a day).
// Shared by every resolver of the program (playback, prefetch, background
// audio, downloads, live streams), guarded by its mutex, kept in
// "cache/clients.json" and "cache/visitor.json" (small, each written whole
// and atomically).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "youtube/service_profile.hpp"

namespace mirabel {

// How long a refused client stays at the back, and the last that worked at
// the front; and how long fetched visitor data serves before the next
// answer's replaces it.
inline constexpr std::int64_t kClientMemorySeconds = 6 * 3600;
inline constexpr std::int64_t kVisitorDataSeconds = 24 * 3600;
inline constexpr std::size_t kClientMemoryBytes = 16 * 1024;

inline constexpr const char* kClientsFile = "cache/clients.json";
inline constexpr const char* kVisitorFile = "cache/visitor.json";

// Times are seconds since the epoch.
struct ClientMemory {
    std::string last_worked;
    std::int64_t worked_at = 0;
    struct Benched {
        std::string client;
        std::int64_t since = 0;
        bool operator==(const Benched&) const = default;
    };
    std::vector<Benched> benched;  // at most kMaxProfileClients, oldest first
    bool operator==(const ClientMemory&) const = default;
};

// The profile's clients in the order of asking at `now`: the one that last
// worked (within six hours) first, then the profile's order with the clients
// refused within six hours at the back, the longest refused first.
std::vector<ProfileClient> asking_order(const ServiceProfile& profile, const ClientMemory& memory, std::int64_t now);

ClientMemory remember_worked(ClientMemory memory, const std::string& client, std::int64_t now);
ClientMemory remember_refused(ClientMemory memory, const std::string& client, std::int64_t now);

// A damaged or foreign file reads as nothing remembered.
ClientMemory read_client_memory(std::string_view text);
std::string client_memory_text(const ClientMemory& memory);

struct VisitorData {
    std::string value;
    std::int64_t fetched = 0;
};
// Visitor data the service may have handed out: base64 letters, "-", "_"
// and the "%3D" of its padding, at most 1 KiB.
bool plausible_visitor_data(const std::string& value);
VisitorData read_visitor_data(std::string_view text);
std::string visitor_data_text(const VisitorData& visitor);

class ClientChain {
public:
    using WallClock = std::function<std::int64_t()>;  // seconds since the epoch

    // Files under `cache_dir` ("" keeps nothing on the card).
    explicit ClientChain(std::string cache_dir = "cache", WallClock now = {},
                         const ServiceProfile& profile = builtin_service_profile());

    std::vector<ProfileClient> order();
    ServiceProfile profile();
    // A newer profile from now on (the order's memory of clients it no
    // longer names is harmless).
    void use_profile(ServiceProfile profile);
    void worked(const std::string& client);
    void refused(const std::string& client);

    // What the player request presents: the kept visitor data, else "" (the
    // caller then presents the built-in token).
    std::string visitor_data();
    // An answer's responseContext.visitorData: kept when none is, or the
    // kept one is a day old.
    void offered_visitor_data(const std::string& value);

private:
    void save_memory();
    std::int64_t now() const;

    std::mutex mutex_;
    std::string dir_;
    WallClock clock_;
    ServiceProfile profile_;
    ClientMemory memory_;
    VisitorData visitor_;
};

}  // namespace mirabel
