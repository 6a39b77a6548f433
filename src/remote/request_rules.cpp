#include "remote/request_rules.hpp"

namespace mirabel {

std::string session_cookie_token(std::string_view cookie) {
    const std::string_view name = kSessionCookie;
    while (!cookie.empty()) {
        const std::size_t semi = cookie.find(';');
        std::string_view pair = cookie.substr(0, semi);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
            return std::string(pair.substr(name.size() + 1));
        }
        if (semi == std::string_view::npos) break;
        cookie.remove_prefix(semi + 1);
    }
    return {};
}

bool open_path(std::string_view method, std::string_view path) {
    if (method == "GET") return path == "/" || path == "/favicon.ico";
    return method == "POST" && path == "/api/pair";
}

Admission admit_head(const RemoteRequest& request, std::string_view own_host) {
    if (request.method != "GET" && request.method != "POST") return {405, Access::Open, "", "Only GET and POST"};
    if (request.host != own_host) return {421, Access::Open, "", "Not this server's address"};
    if (request.body_size > kRemoteBodyLimit) return {413, Access::Open, "", "Request too large"};
    if (request.method == "GET" && request.body_size > 0) return {400, Access::Open, "", "A GET has no body"};
    // A POST names its origin (every browser sends it): it must be the
    // page's own. A GET from elsewhere may arrive (a link, an image) but
    // changes nothing and its answer stays unreadable to that site.
    if (request.method == "POST" && request.origin != "http://" + std::string(own_host)) {
        return {403, Access::Open, "", "Not from the remote's page"};
    }
    return {};
}

bool RequestRate::allow(std::int64_t now_ms) {
    while (!times_.empty() && now_ms - times_.front() >= kWindowSeconds * 1000) times_.pop_front();
    if (times_.size() >= kLimit) return false;
    times_.push_back(now_ms);
    return true;
}

}  // namespace mirabel
