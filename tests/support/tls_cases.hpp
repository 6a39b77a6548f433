// The tests' own authority and its certificates (tests/support/make_certs.py),
// made afresh for each test, and the table of what each one is refused for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "test_util.hpp"
#include "youtube/trust.hpp"

namespace mirabel::test {

struct TlsCase {
    const char* cert;                   // the certificate's name in the folder
    std::optional<std::string> reason;  // why it is refused; nothing: it is answered
};

// The right certificate, one of an unknown authority, an expired one, one
// for another host and one whose validity starts after today.
inline std::vector<TlsCase> tls_cases() {
    return {
        {"good", std::nullopt},
        {"stranger", "the certificate could not be verified"},
        {"expired", "the certificate has expired"},
        {"wrong_host", "the certificate is for another host"},
        {"future", "the handheld's clock is wrong (" + today_utc() + ")"},
    };
}

class TestCertificates {
public:
    TestCertificates() {
        const auto made = run_quiet({"python3", MIRABEL_SOURCE_DIR "/tests/support/make_certs.py", dir_.path()});
        ok_ = made && *made == 0;
    }
    bool ok() const { return ok_; }
    std::string authority() const { return dir_.file("ca.pem"); }
    // The certificate's and its key's paths, as the tests' server takes them.
    std::vector<std::string> pair(const char* cert) const {
        return {dir_.file(std::string(cert) + ".pem"), dir_.file(std::string(cert) + ".key")};
    }

private:
    TempDir dir_;
    bool ok_ = false;
};

}  // namespace mirabel::test
