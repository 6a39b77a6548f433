/*
 * Ties the pairing rules, the state board and the HTTP server together behind one object, and
 * queues what phones ask until the main thread takes it. pairing_guard_ covers the pairing rules,
 * which the server also receives, and asks_mutex_ covers the queue. Saving can fail after a phone
 * has paired, so the failure is kept as text for the screen to collect.
 */
#include "remote/phone_remote.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <chrono>
#include <utility>

#include "base/log.hpp"
#include "remote/remote_store.hpp"

namespace mirabel {

bool is_local_network_address(std::uint32_t a) {
    return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1) || (a >> 16) == ((192u << 8) | 168) ||
           (a >> 16) == ((169u << 8) | 254);
}

std::string local_network_address() {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return "";
    std::string found;
    for (const ifaddrs* i = all; i && found.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        const in_addr where = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
        // sin_addr is in network order, while the check shifts a host-order number.
        if (!is_local_network_address(ntohl(where.s_addr))) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &where, text, sizeof text)) found = text;
    }
    freeifaddrs(all);
    return found;
}

// The kept phones are restored before the server exists, so its first request already meets them.
PhoneRemote::PhoneRemote(std::string dir, RemoteActions& actions)
    : path_((dir.empty() ? std::string(".") : dir) + "/" + kRemoteFile), routes_(actions, board_) {
    RecordList<PairedPhone> kept = load_phones(path_);
    load_notice_ = kept_aside_notice(kRemoteFile, kept, PairingRules::kPhoneLimit);
    pairing_.restore(std::move(kept.entries));
    server_ = std::make_unique<RemoteServer>(
        pairing_, pairing_guard_, routes_,
        RemoteEvents{[this] { paired_ = true; }, [this](const std::vector<PairedPhone>& phones) { keep(phones); }});
}

PhoneRemote::~PhoneRemote() { stop(); }

Status PhoneRemote::start(const std::string& address) {
    // When already listening, the call succeeds and the given address is ignored.
    if (running()) return {};
    const std::string where = address.empty() ? local_network_address() : address;
    if (where.empty()) return Error{"No Wi-Fi address: connect to a network first"};
    auto port = server_->start(where);
    if (!port) return Error{port.error().message};
    return {};
}

void PhoneRemote::stop() {
    close_code();
    // The long polls go first, so that the server's threads can end.
    board_.close();
    server_->stop();
    // Opens the board again, so that a later start can serve long polls.
    board_.reopen();
}

std::string PhoneRemote::address() const { return running() ? "http://" + server_->host() + "/" : ""; }

std::string PhoneRemote::new_code() {
    const std::lock_guard lock(pairing_guard_);
    // The reference is copied into the returned string before the lock is released.
    return pairing_.new_code();
}

void PhoneRemote::close_code() {
    const std::lock_guard lock(pairing_guard_);
    pairing_.close_code();
}

Status PhoneRemote::forget_phones() {
    std::vector<PairedPhone> none;
    {
        const std::lock_guard lock(pairing_guard_);
        pairing_.forget_all();
    }
    log_line("[Remote] Forgot every paired phone");
    // Written after the lock is released. The phones are already forgotten in memory, even when
    // this write fails.
    return save_phones(path_, none);
}

void PhoneRemote::keep(const std::vector<PairedPhone>& phones) {
    const Status saved = save_phones(path_, phones);
    if (!saved) save_failure_.set("Could not save remote.json: " + saved.message());
}

std::string PhoneRemote::take_save_failure() {
    // The exchange leaves an empty string behind, so a failure is reported once.
    return save_failure_.with([](std::string& failure) { return std::exchange(failure, std::string()); });
}

bool PhoneRemote::post(RemoteAsk ask) {
    const std::lock_guard lock(asks_mutex_);
    if (asks_.size() >= kAskLimit) return false;
    asks_.push_back(std::move(ask));
    return true;
}

std::optional<RemoteAsk> PhoneRemote::take() {
    const std::lock_guard lock(asks_mutex_);
    if (asks_.empty()) return std::nullopt;
    RemoteAsk ask = std::move(asks_.front());
    asks_.pop_front();
    return ask;
}

bool PhoneRemote::phone_connected() const {
    const std::int64_t last = server_->last_paired_request_ms();
    // 0 means that no paired phone has asked yet.
    if (last == 0) return false;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return now - last < kConnectedMs;
}

}  // namespace mirabel
