// A service profile, as it comes from the update server or the card: the
// reader, and the requests built from each client it keeps.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "youtube/service_profile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto profile = mirabel::read_service_profile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!profile) return 0;
    for (const auto& client : profile->clients) {
        (void)mirabel::client_player_body(client, "vid", "visitor");
        (void)mirabel::client_player_headers(client);
    }
    (void)mirabel::profile_label(*profile);
    return 0;
}
