// What a phone's browser (or anything on the network) sends the remote:
// a shared link, the Cookie header, the bodies of the page's requests, and
// the rules a request passes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "remote/remote_api.hpp"
#include "remote/request_rules.hpp"
#include "remote/share_link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)mirabel::parse_share_link(text);
    const std::string token = mirabel::session_cookie_token(text);
    mirabel::RemoteRequest request{
        "POST",     "/api/command", "10.0.0.2:8990", "http://10.0.0.2:8990", std::string(text), std::string(text),
        text.size()};
    (void)mirabel::admit(
        request, "10.0.0.2:8990", [&](std::string_view t) { return t == token && !t.empty(); },
        [](std::string_view t) { return std::string(t); });
    if (auto body = mirabel::parse_json_text(text)) {
        (void)mirabel::command_from_json(*body);
        (void)mirabel::queue_edit_from_json(*body);
    }
    return 0;
}
