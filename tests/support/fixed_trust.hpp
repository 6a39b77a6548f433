// Connection rules of a test's own for as long as it lives: a known CA bundle
// and host list, so that argument lists can be compared word for word.
#pragma once

#include <string>
#include <vector>

#include "youtube/trust.hpp"

namespace mirabel::test {

// Of a request that follows no redirect (or follows them itself).
inline const char* const kTrustArgs = "--globoff --proto =https --cacert /ca.pem";

class FixedTrust {
public:
    explicit FixedTrust(ConnectionTrust trust = {"/ca.pem", built_in_service_hosts(), {}})
        : previous_(connection_trust()) {
        set_connection_trust(std::move(trust));
    }
    ~FixedTrust() { set_connection_trust(previous_); }
    FixedTrust(const FixedTrust&) = delete;
    FixedTrust& operator=(const FixedTrust&) = delete;

private:
    ConnectionTrust previous_;
};

}  // namespace mirabel::test
