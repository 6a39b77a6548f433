/*
 * Tests the two halves of the phone remote's access rules: pairing by a short code, and deciding
 * whether a single request is let in. A code from new_code is exchanged through pair for a session
 * token, which knows later recognises and from which the request token is derived; admit then
 * judges a request by its host, origin, cookie and request token. Times are plain numbers passed
 * in by each test, so lock and rate limits are checked without waiting. The admission table
 * supplies its own token functions and therefore needs no paired phone.
 */
#include "remote/pairing.hpp"

#include <gtest/gtest.h>

#include <set>

#include "remote/request_rules.hpp"

namespace mirabel {
namespace {

// Gives a well-formed code that is sure to differ from the real one, even when the real one
// happens to be 123456.
std::string wrong_code(const std::string& code) { return code == "123456" ? "654321" : "123456"; }

TEST(Pairing, CodesAreSixDigitsAndNewEachTime) {
    PairingRules rules;
    std::set<std::string> seen;
    std::string last;
    for (int i = 0; i < 50; ++i) {
        const std::string code = rules.new_code();
        ASSERT_EQ(code.size(), 6u);
        EXPECT_NE(code, last);
        EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
        seen.insert(code);
        last = code;
    }
    // Only neighbouring codes have to differ; a code may come back later, so up to nine repeats
    // among the fifty are accepted.
    EXPECT_GT(seen.size(), 40u);
}

TEST(Pairing, ACodePairsOnceAndTheTokenOpensTheSession) {
    PairingRules rules;
    // Without an open code the answer is NoCode rather than WrongCode, so such an attempt is told
    // apart from a bad guess.
    EXPECT_EQ(rules.pair("000000", 100).kind, PairOutcome::Kind::NoCode);
    const std::string code = rules.new_code();
    const PairOutcome paired = rules.pair(code, 100);
    ASSERT_EQ(paired.kind, PairOutcome::Kind::Paired);
    EXPECT_EQ(paired.token.size(), 64u);
    EXPECT_TRUE(rules.knows(paired.token));
    EXPECT_FALSE(rules.knows(std::string(64, '0')));
    // Kept as a hash only; the request token is another value of it.
    ASSERT_EQ(rules.phones().size(), 1u);
    EXPECT_NE(rules.phones()[0].token_hash, paired.token);
    EXPECT_NE(PairingRules::request_token(paired.token), paired.token);
    // The session token, its kept hash and the request token must be three different values, so
    // that the stored list does not hold either of the two a phone sends.
    EXPECT_NE(PairingRules::request_token(paired.token), rules.phones()[0].token_hash);
    // The code is used up.
    EXPECT_EQ(rules.pair(code, 101).kind, PairOutcome::Kind::NoCode);
    rules.new_code();
    rules.close_code();
    // The used code is enough for this check: had the newer code still been open, the old one
    // would be answered as WrongCode, so NoCode shows that close_code took effect.
    EXPECT_EQ(rules.pair(code, 102).kind, PairOutcome::Kind::NoCode);
}

TEST(Pairing, FiveWrongCodesInAMinuteLockPairingForAMinute) {
    PairingRules rules;
    const std::string code = rules.new_code();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rules.pair(wrong_code(code), 1000 + i * 10).kind, PairOutcome::Kind::WrongCode);
    // The fifth wrong code is itself answered with Locked, and the minute runs from it: 1040 + 60
    // = 1100. At 1099 one second remains, which is the retry_after below, and at 1100 the same
    // code still pairs, so a lock does not use it up.
    EXPECT_EQ(rules.pair(wrong_code(code), 1040).kind, PairOutcome::Kind::Locked);
    // Even the right code waits out the minute.
    const PairOutcome locked = rules.pair(code, 1099);
    EXPECT_EQ(locked.kind, PairOutcome::Kind::Locked);
    EXPECT_EQ(locked.retry_after, 1);
    EXPECT_EQ(rules.pair(code, 1100).kind, PairOutcome::Kind::Paired);
}

TEST(Pairing, WrongCodesSpreadPastAMinuteDoNotLock) {
    PairingRules rules;
    const std::string code = rules.new_code();
    // At 16 s apart, the attempts at 0, 16, 32 and 48 fall within one minute, but the fifth comes
    // at 64, so no minute ever holds five of them.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(rules.pair(wrong_code(code), i * 16).kind, PairOutcome::Kind::WrongCode) << i;
    }
    EXPECT_EQ(rules.pair(code, 400).kind, PairOutcome::Kind::Paired);
}

TEST(Pairing, AtMostEightPhonesTheOldestDropped) {
    PairingRules rules;
    std::vector<std::string> tokens;
    // Each phone needs its own new_code, since a code pairs only once.
    for (int i = 0; i < 9; ++i) tokens.push_back(rules.pair(rules.new_code(), 100 + i).token);
    EXPECT_EQ(rules.phones().size(), PairingRules::kPhoneLimit);
    EXPECT_FALSE(rules.knows(tokens[0]));
    for (int i = 1; i < 9; ++i) EXPECT_TRUE(rules.knows(tokens[i])) << i;
    // Read back: the newest eight, oldest first.
    std::vector<PairedPhone> kept = rules.phones();
    // A ninth entry makes the list longer than the limit, so restore has to trim it as well. The
    // list holds hashes, not tokens, so knows must work from the hash of the token it is given.
    kept.push_back({"ab", 5});
    PairingRules restored;
    restored.restore(kept);
    EXPECT_EQ(restored.phones().size(), PairingRules::kPhoneLimit);
    EXPECT_FALSE(restored.knows(tokens[0]));
    EXPECT_TRUE(restored.knows(tokens[8]));
    restored.forget_all();
    EXPECT_FALSE(restored.knows(tokens[8]));
}

struct AdmitCase {
    const char* what;
    // In the table below the fields run: method, path, host, origin, cookie header, request token,
    // body length.
    RemoteRequest request;
    int status;
};

TEST(RequestRules, EveryRequestButThePageNeedsTheSessionAndAPostItsOriginAndToken) {
    const std::string host = "10.7.0.2:8990";
    const std::string good = std::string(64, 'a');
    // The session cookie follows another one, so admit has to search the header instead of reading
    // its start.
    const std::string cookie = std::string("other=1; ") + kSessionCookie + "=" + good;
    const std::string origin = "http://" + host;
    // These two take the place of PairingRules::knows and request_token, with fixed results: one
    // known token, and a request token that is the session token after "rt-".
    const auto known = [&](std::string_view t) { return t == good; };
    const auto token_of = [](std::string_view t) { return "rt-" + std::string(t); };
    const std::string rt = "rt-" + good;
    // Most refusals change one thing in a request that would otherwise pass, so the status points
    // to a single rule. The wrong host gives 421 even with a good cookie, and the wrong port does
    // so even for the open page.
    const AdmitCase cases[] = {
        {"the page, unpaired", {"GET", "/", host, "", "", "", 0}, 200},
        {"pairing, from the page", {"POST", "/api/pair", host, origin, "", "", 10}, 200},
        {"pairing, from another site", {"POST", "/api/pair", host, "http://evil.example", "", "", 10}, 403},
        {"pairing, with no origin", {"POST", "/api/pair", host, "", "", "", 10}, 403},
        {"state, unpaired", {"GET", "/api/state", host, "", "", "", 0}, 401},
        {"state, paired", {"GET", "/api/state", host, "", cookie, "", 0}, 200},
        {"state, a wrong cookie",
         {"GET", "/api/state", host, "", "mirabel_session=" + std::string(64, 'b'), "", 0},
         401},
        {"a command, paired", {"POST", "/api/command", host, origin, cookie, rt, 20}, 200},
        {"a command without the request token", {"POST", "/api/command", host, origin, cookie, "", 20}, 403},
        {"a command with another token", {"POST", "/api/command", host, origin, cookie, "rt-x", 20}, 403},
        {"a command from another site with the cookie",
         {"POST", "/api/command", host, "http://evil.example", cookie, rt, 20},
         403},
        {"a command from a null origin", {"POST", "/api/command", host, "null", cookie, rt, 20}, 403},
        {"another name for the address", {"GET", "/api/state", "evil.example:8990", "", cookie, "", 0}, 421},
        {"another port", {"GET", "/", "10.7.0.2:8991", "", "", "", 0}, 421},
        {"a body past the bound", {"POST", "/api/command", host, origin, cookie, rt, kRemoteBodyLimit + 1}, 413},
        {"a GET with a body", {"GET", "/api/state", host, "", cookie, "", 3}, 400},
        {"another method", {"PUT", "/api/command", host, origin, cookie, rt, 0}, 405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Admission a = admit(c.request, host, known, token_of);
        EXPECT_EQ(a.status, c.status) << a.reason;
    }
}

TEST(RequestRules, TheSessionCookieIsFoundAmongOthers) {
    EXPECT_EQ(session_cookie_token("mirabel_session=abc"), "abc");
    EXPECT_EQ(session_cookie_token("a=1;  mirabel_session=abc; b=2"), "abc");
    // The cookie's name must match whole: a longer name that merely ends or begins with it does
    // not count.
    EXPECT_EQ(session_cookie_token("xmirabel_session=abc"), "");
    EXPECT_EQ(session_cookie_token("mirabel_sessions=abc"), "");
    EXPECT_EQ(session_cookie_token(""), "");
}

TEST(RequestRules, TheRateCountsTheLastTenSeconds) {
    RequestRate rate;
    for (std::size_t i = 0; i < RequestRate::kLimit; ++i) EXPECT_TRUE(rate.allow(1000 + static_cast<std::int64_t>(i)));
    EXPECT_FALSE(rate.allow(5000));
    EXPECT_FALSE(rate.allow(10'999));
    // Times are in milliseconds. At 10,999 the first request, made at 1000, is 9,999 old and still
    // counts; at 11,000 it is exactly ten seconds old and drops out, freeing one place. That place
    // is free only because the two refused requests were not counted.
    EXPECT_TRUE(rate.allow(11'000));
}

}  // namespace
}  // namespace mirabel
