// The rules every request to the phone remote passes before anything acts
// on it, as pure functions: the page and the pairing answer are open to
// any phone on the network; everything else needs a paired phone's
// session cookie; every state-changing request is a POST from the page's
// own origin that carries the session's request token in a header, so no
// other site a phone visits can act through its browser. The Host header
// must name the server's own address (a name that resolves to it from
// elsewhere is refused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace mirabel {

// Bounds of what one request may bring.
inline constexpr std::size_t kRemoteBodyLimit = 4096;     // bytes of a POST's body
inline constexpr std::size_t kRemoteHeaderLimit = 8192;   // bytes of the request's head
inline constexpr std::size_t kRemoteConnectionLimit = 8;  // open at once
inline constexpr std::size_t kRemotePerAddressLimit = 4;  // open at once from one address
inline constexpr unsigned kRemoteIdleSeconds = 20;        // a connection silent longer is closed

inline constexpr const char* kSessionCookie = "mirabel_session";
inline constexpr const char* kRequestTokenHeader = "X-Mirabel-Token";

struct RemoteRequest {
    std::string method;
    std::string path;
    std::string host;           // the Host header
    std::string origin;         // the Origin header ("" when absent)
    std::string cookie;         // the Cookie header
    std::string request_token;  // the X-Mirabel-Token header
    std::size_t body_size = 0;
};

enum class Access : std::uint8_t {
    Open,     // the page or the pairing answer: no session needed
    Session,  // a paired phone's request
};

struct Admission {
    int status = 200;  // 200: admitted; else the answer's status
    Access access = Access::Open;
    std::string token;   // the session token the cookie holds ("" without one)
    std::string reason;  // why it was refused
};

// The session token in a Cookie header ("" when there is none).
std::string session_cookie_token(std::string_view cookie);

// The decision for `request` at a server that answers as `own_host`
// ("ADDRESS:PORT"); `known(token)` says whether a token is a paired
// phone's and `request_token(token)` gives its header token.
template <class Known, class RequestToken>
Admission admit(const RemoteRequest& request, std::string_view own_host, Known known, RequestToken request_token);

// Whether a path is open without a session (the page, its pairing answer).
bool open_path(std::string_view method, std::string_view path);

// Requests from one address within a window: at most kLimit in
// kWindowSeconds, counted by the times of the last kLimit.
class RequestRate {
public:
    static constexpr std::size_t kLimit = 60;
    static constexpr std::int64_t kWindowSeconds = 10;
    // False when this request is past the rate (it is not counted).
    bool allow(std::int64_t now_ms);

private:
    std::deque<std::int64_t> times_;
};

// -- template definition ---------------------------------------------------

Admission admit_head(const RemoteRequest& request, std::string_view own_host);

template <class Known, class RequestToken>
Admission admit(const RemoteRequest& request, std::string_view own_host, Known known, RequestToken request_token) {
    Admission admission = admit_head(request, own_host);
    if (admission.status != 200) return admission;
    admission.token = session_cookie_token(request.cookie);
    const bool paired = !admission.token.empty() && known(admission.token);
    if (!paired) admission.token.clear();
    if (open_path(request.method, request.path)) return admission;
    if (!paired) return {401, Access::Session, "", "Not paired"};
    if (request.method == "POST" && request.request_token != request_token(admission.token)) {
        return {403, Access::Session, "", "Missing request token"};
    }
    admission.access = Access::Session;
    return admission;
}

}  // namespace mirabel
