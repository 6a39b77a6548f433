// Who may use the phone remote: the six-digit code the handheld shows, the
// phones it paired (at most kPhoneLimit, the oldest dropped), and the lock
// after kWrongCodeLimit wrong codes within kLockSeconds. A phone holds a
// session token (in an HttpOnly cookie); only its hash is kept, and the
// per-session token that state-changing requests carry in a header is
// derived from the token, so a page that cannot read the cookie cannot
// make it. Times are the caller's seconds (the clock is its seam). Not
// thread-safe: the server guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirabel {

struct PairedPhone {
    std::string token_hash;  // hex of the token's hash
    std::int64_t paired_at = 0;
};

// Fills its buffer with random bytes (libsodium's by default).
using RandomSource = std::function<void(unsigned char*, std::size_t)>;

struct PairOutcome {
    enum class Kind : std::uint8_t { Paired, WrongCode, Locked, NoCode };
    Kind kind = Kind::NoCode;
    std::string token;             // Paired: the phone's session token (hex)
    std::int64_t retry_after = 0;  // Locked: seconds until pairing opens again
};

class PairingRules {
public:
    static constexpr std::size_t kPhoneLimit = 8;
    static constexpr std::size_t kWrongCodeLimit = 5;
    static constexpr std::int64_t kLockSeconds = 60;

    explicit PairingRules(RandomSource random = {});

    // A new code (the last one no longer pairs), for the screen to show.
    const std::string& new_code();
    // No code pairs until the next new_code (the screen closed).
    void close_code() { code_.clear(); }
    const std::string& code() const { return code_; }

    // A phone's try with `code` at `now`. A paired phone uses up the code.
    PairOutcome pair(std::string_view code, std::int64_t now);

    // Whether `token` is a paired phone's.
    bool knows(std::string_view token) const;
    // The header token of the session `token` opens.
    static std::string request_token(std::string_view token);
    static std::string token_hash(std::string_view token);

    const std::vector<PairedPhone>& phones() const { return phones_; }
    // Phones read back from remote.json (the newest kPhoneLimit kept).
    void restore(std::vector<PairedPhone> phones);
    void forget_all() { phones_.clear(); }

private:
    bool locked(std::int64_t now) const;
    std::string random_hex(std::size_t bytes);

    RandomSource random_;
    std::string code_;
    std::deque<std::int64_t> wrong_;   // times of the last wrong codes, at most kWrongCodeLimit
    std::vector<PairedPhone> phones_;  // oldest first
};

}  // namespace mirabel
