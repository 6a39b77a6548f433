/*
 * Issues pairing codes, trades a right code for a session token, and recognises that token later
 * by its hash. new_code sets the code that pair checks; a successful pair clears both the code and
 * the list of wrong tries, then stores the new phone. The lock is worked out from the times in
 * wrong_ whenever it is asked for, so no timer has to end it.
 */
#include "remote/pairing.hpp"

#include <sodium.h>

#include <algorithm>

namespace mirabel {
namespace {

std::string hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// The purpose is the hash's key, so one token gives unrelated results for its stored hash and its
// request token. libsodium takes keys of at most 64 bytes; both purposes used here are 21.
std::string keyed_hash(std::string_view text, std::string_view purpose) {
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       reinterpret_cast<const unsigned char*>(purpose.data()), purpose.size());
    return hex(out, sizeof out);
}

// Compares in time independent of where the texts differ.
bool same_secret(std::string_view a, std::string_view b) {
    // The sizes must match first, because sodium_memcmp reads a.size() bytes from both texts.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

PairingRules::PairingRules(RandomSource random) : random_(std::move(random)) {
    if (!random_) {
        random_ = [](unsigned char* buffer, std::size_t size) {
            if (sodium_init() < 0) std::abort();
            randombytes_buf(buffer, size);
        };
    }
}

std::string PairingRules::random_hex(std::size_t bytes) {
    unsigned char buffer[64];
    bytes = std::min(bytes, sizeof buffer);
    random_(buffer, bytes);
    return hex(buffer, bytes);
}

const std::string& PairingRules::new_code() {
    std::string next;
    do {
        unsigned char bytes[4];
        random_(bytes, sizeof bytes);
        const std::uint32_t n =
            (std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3]);
        // In a do-while, continue goes to the condition: next is still empty or the old code
        // there, so another number is drawn.
        if (n >= 4'294'000'000U) continue;  // drop the uneven tail so every code is as likely
        // Gives six digits without a leading zero: n = 1000000 makes 100000 + 100000 = 200000.
        next = std::to_string(100000 + n % 900000);
    } while (next.empty() || next == code_);
    code_ = next;
    return code_;
}

// Wrong tries at 0, 10, 20, 30 and 40 lock pairing until 100, counted from the last one; at 70,
// pair reports 60 - (70 - 40) = 30 seconds left.
bool PairingRules::locked(std::int64_t now) const {
    return wrong_.size() >= kWrongCodeLimit && wrong_.back() - wrong_.front() < kLockSeconds &&
           now - wrong_.back() < kLockSeconds;
}

PairOutcome PairingRules::pair(std::string_view code, std::int64_t now) {
    // A try during the lock returns before it is recorded, so it does not lengthen the lock.
    if (locked(now)) return {PairOutcome::Kind::Locked, "", kLockSeconds - (now - wrong_.back())};
    if (code_.empty()) return {PairOutcome::Kind::NoCode, "", 0};
    if (!same_secret(code, code_)) {
        while (!wrong_.empty() && now - wrong_.front() >= kLockSeconds) wrong_.pop_front();
        wrong_.push_back(now);
        if (wrong_.size() > kWrongCodeLimit) wrong_.pop_front();
        if (locked(now)) return {PairOutcome::Kind::Locked, "", kLockSeconds};
        return {PairOutcome::Kind::WrongCode, "", 0};
    }
    wrong_.clear();
    code_.clear();
    std::string token = random_hex(32);
    if (phones_.size() >= kPhoneLimit) phones_.erase(phones_.begin());
    phones_.push_back({token_hash(token), now});
    return {PairOutcome::Kind::Paired, std::move(token), 0};
}

bool PairingRules::knows(std::string_view token) const {
    if (token.size() != 64) return false;
    const std::string hash = token_hash(token);
    bool found = false;
    // The comparison stands left of the ||, so it runs for each phone even after a match.
    for (const auto& phone : phones_) found = same_secret(phone.token_hash, hash) || found;
    return found;
}

std::string PairingRules::request_token(std::string_view token) { return keyed_hash(token, "mirabel-request-token"); }

std::string PairingRules::token_hash(std::string_view token) { return keyed_hash(token, "mirabel-session-token"); }

void PairingRules::restore(std::vector<PairedPhone> phones) {
    // pair drops phones_.begin() as the oldest, so the list must be in order of time. With ten
    // phones read back, the first two go.
    std::stable_sort(phones.begin(), phones.end(),
                     [](const PairedPhone& a, const PairedPhone& b) { return a.paired_at < b.paired_at; });
    if (phones.size() > kPhoneLimit) phones.erase(phones.begin(), phones.end() - kPhoneLimit);
    phones_ = std::move(phones);
}

}  // namespace mirabel
