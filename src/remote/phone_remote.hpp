// The phone remote as the program holds it: on or off, the address a
// phone opens, the pairing code shown, the paired phones kept in
// remote.json, and what the phones asked that the main thread carries out
// (plays, the queue's changes: RemoteAsk, at most kAskLimit waiting).
// The server's threads post; the main thread (the main loop, or the
// player's loop through a feature) takes and publishes what plays.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/shared_state.hpp"
#include "remote/remote_api.hpp"
#include "remote/remote_board.hpp"
#include "remote/remote_server.hpp"

namespace mirabel {

struct RemoteAsk {
    enum class Kind : std::uint8_t { Play, PlayPlaylist, EditQueue };
    Kind kind = Kind::Play;
    VideoItem card;  // Play
    PlayHow how = PlayHow::Now;
    std::uint32_t start = 0;  // Play: seconds
    std::string playlist_id;  // PlayPlaylist
    QueueEdit edit;           // EditQueue
};

// Whether an IPv4 address (host order) is one a phone on the local network
// reaches: a private (10/8, 172.16/12, 192.168/16) or link-local
// (169.254/16) one; never a public one, nor the loopback.
bool is_local_network_address(std::uint32_t address);
// The handheld's first such address among its interfaces', dotted ("" when
// it has none).
std::string local_network_address();

class PhoneRemote {
public:
    static constexpr std::size_t kAskLimit = 16;

    // `dir`: where remote.json is kept; `actions`: the program's side of
    // the page's requests (search, suggestions, the player's commands).
    PhoneRemote(std::string dir, RemoteActions& actions);
    ~PhoneRemote();

    // Starts listening on `address` ("" for the handheld's own); the
    // reason it cannot.
    Status start(const std::string& address = "");
    void stop();
    bool running() const { return server_->running(); }
    // "http://ADDRESS:PORT/" while it listens.
    std::string address() const;
    // A new pairing code for the screen (the last one no longer pairs),
    // and none once the screen closes.
    std::string new_code();
    void close_code();
    // "Forget phones": every paired phone's session ends.
    Status forget_phones();

    // What a phone asked, oldest first (the main thread's).
    bool post(RemoteAsk ask);
    std::optional<RemoteAsk> take();
    void publish(RemoteState state) { board_.publish(std::move(state)); }

    // Once per pairing: true when a phone paired since the last call.
    bool take_paired() { return paired_.exchange(false); }
    // A failed write of remote.json since the last call ("" when none).
    std::string take_save_failure();
    // Whether a paired phone asked within the last kConnectedMs.
    static constexpr std::int64_t kConnectedMs = 20'000;
    bool phone_connected() const;

    // What load found damaged in remote.json, for the screen ("" when none).
    const std::string& load_notice() const { return load_notice_; }

private:
    void keep(const std::vector<PairedPhone>& phones);

    std::string path_;
    PairingRules pairing_;
    std::mutex pairing_guard_;
    RemoteBoard board_;
    RemoteRoutes routes_;
    std::unique_ptr<RemoteServer> server_;
    std::mutex asks_mutex_;
    std::deque<RemoteAsk> asks_;
    std::atomic<bool> paired_{false};
    Guarded<std::string> save_failure_;
    std::string load_notice_;
};

}  // namespace mirabel
