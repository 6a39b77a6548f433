// What comes from outside to the trust checks: an address from an answer
// (its host, port and whether the service may be asked there), a key file
// and a signature file, and a JSON answer under the tree's memory bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "base/signature.hpp"
#include "youtube/curl.hpp"
#include "youtube/trust.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const mirabel::ConnectionTrust rules{"", mirabel::built_in_service_hosts(), {"127.0.0.1"}};
    (void)mirabel::url_host(text);
    (void)mirabel::url_port(text);
    (void)mirabel::is_service_url(text, rules);
    (void)mirabel::names_loopback_port(text, 8989);
    static const std::vector<mirabel::PublicKey> keys = [] {
        std::vector<mirabel::PublicKey> k;
        if (auto key = mirabel::parse_public_key(std::string(64, 'a'), "fuzz")) k.push_back(*key);
        return k;
    }();
    (void)mirabel::parse_public_key(text, "fuzz");
    (void)mirabel::verify_detached("message", text, keys);
    (void)mirabel::verify_detached(text, std::string(64, '\0'), keys);
    (void)mirabel::parse_json_bytes(text);
    return 0;
}
