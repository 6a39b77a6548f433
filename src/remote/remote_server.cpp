/*
 * Runs the HTTP side of the remote on libmicrohttpd. For each request the library calls
 * on_request, which forwards to handle(): it gathers the body, applies the size limit, then the
 * address's rate, then admit(), and only then lets answer() pick the route. The page, pairing and
 * session are answered here, and other paths go to the RemoteApi. Handlers run on one thread per
 * connection, so the pairing rules are used under pairing_guard_ and the rates under their own
 * mutex.
 */
#include "remote/remote_server.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <utility>

#include "base/json.hpp"
#include "base/log.hpp"
#include "remote/remote_page.hpp"
#include "remote/request_rules.hpp"

namespace mirabel {

// One per HTTP request: made on the first call of handle(), kept through the library's state
// pointer, and freed by on_done.
struct RemoteServer::Request {
    std::string body;
    bool too_large = false;
};

namespace {

// Monotonic, so a change of the system's date can't upset the rate or the time of the last paired
// request.
std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t wall_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A missing header and an empty one both come back as "".
std::string header(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? value : "";
}

MHD_Result send(MHD_Connection* connection, const RemoteAnswer& answer, const std::string& cookie = "") {
    // The library must copy the body: the answer is often a temporary that is gone before the
    // bytes are sent. The const_cast only satisfies the C signature.
    MHD_Response* response = MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, "Content-Type", answer.content_type.c_str());
    MHD_add_response_header(response, "Cache-Control", "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "X-Frame-Options", "DENY");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    // Everything is denied except what the page uses: its inline script and style, thumbnails from
    // one host, and requests back to this server.
    MHD_add_response_header(response, "Content-Security-Policy",
                            "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                            "img-src https://i.ytimg.com; connect-src 'self'; form-action 'self'; "
                            "frame-ancestors 'none'");
    if (!cookie.empty()) MHD_add_response_header(response, "Set-Cookie", cookie.c_str());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    // Drops only our own reference; the queued response keeps its own until it is sent.
    MHD_destroy_response(response);
    return queued;
}

// The page shows the "error" member to the user as it stands, so the reason should be readable
// text.
RemoteAnswer refusal(int status, const std::string& reason) {
    OrderedJson body = {{"error", reason}};
    return {status, "application/json", dump_json(body, -1)};
}

MHD_Result on_request(void* self, MHD_Connection* connection, const char* url, const char* method,
                      const char* /*version*/, const char* upload, size_t* upload_size, void** state) {
    return static_cast<RemoteServer*>(self)->handle(connection, url, method, upload, upload_size, state) == MHD_YES
               ? MHD_YES
               : MHD_NO;
}

// Called when a request ends, including one cut off midway, so the Request is freed here and not
// in handle().
void on_done(void* /*self*/, MHD_Connection* /*connection*/, void** state, MHD_RequestTerminationCode /*code*/) {
    delete static_cast<RemoteServer::Request*>(*state);
    *state = nullptr;
}

}  // namespace

// The rate of each address that asked lately: at most kAddresses kept, the
// one asked longest ago making room.
struct RemoteServer::Rates {
    static constexpr std::size_t kAddresses = 16;
    std::mutex mutex;
    struct One {
        // In network byte order, which is enough since it is only compared for equality; 0 stands
        // for a client without an IPv4 address.
        std::uint32_t address = 0;
        std::int64_t last = 0;
        RequestRate rate;
    };
    std::vector<One> by_address;
};

// The pairing rules, their mutex and the API are held by reference and must outlive the server.
// Nothing listens until start().
RemoteServer::RemoteServer(PairingRules& pairing, std::mutex& pairing_guard, RemoteApi& api, RemoteEvents events)
    : pairing_(pairing),
      pairing_guard_(pairing_guard),
      api_(api),
      events_(std::move(events)),
      rates_(std::make_unique<Rates>()) {}

RemoteServer::~RemoteServer() { stop(); }

unsigned RemoteServer::open_connections() const {
    if (!daemon_) return 0;
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    return info ? info->num_connections : 0;
}

// Tries ports in turn: from 8990 with kPortTries of 10, that is 8990 to 8999. Any failure to start
// moves on to the next port.
Result<std::uint16_t> RemoteServer::start(const std::string& address, std::uint16_t first_port) {
    stop();
    sockaddr_in where{};
    where.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) return Error{"Remote: not an address: " + address};
    const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
    // Port 0 (the tests') takes any free one.
    const std::uint16_t tries = first_port == 0 ? 1 : kPortTries;
    for (std::uint16_t i = 0; i < tries; ++i) {
        const auto port = static_cast<std::uint16_t>(first_port + i);
        where.sin_port = htons(port);
        // MHD_OPTION_SOCK_ADDR decides the address and port really bound, hence sin_port is set on
        // each turn. The options are variadic, so each value must have the exact type the library
        // reads, and MHD_OPTION_END must close the list.
        daemon_ = MHD_start_daemon(flags, port, nullptr, nullptr, &on_request, this, MHD_OPTION_SOCK_ADDR, &where,
                                   MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(kRemoteConnectionLimit),
                                   MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(kRemotePerAddressLimit),
                                   MHD_OPTION_CONNECTION_TIMEOUT, kRemoteIdleSeconds,
                                   MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(kRemoteHeaderLimit * 2),
                                   MHD_OPTION_NOTIFY_COMPLETED, &on_done, this, MHD_OPTION_END);
        if (daemon_) {
            const MHD_DaemonInfo* bound = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
            // With port 0 the system picks the port, so the real one is asked of the daemon.
            const std::uint16_t taken = bound && bound->port ? bound->port : port;
            host_ = address + ":" + std::to_string(taken);
            log_line("[Remote] Listening on http://" + host_ + "/");
            return taken;
        }
    }
    return Error{"Remote: no free port from " + std::to_string(first_port) + " on " + address};
}

// Does nothing when not running, so start() and the destructor can call it freely. Stopping waits
// for the connection threads: a long poll delays it until its wait ends, and a caller holding
// pairing_guard_ could deadlock with a handler that wants it.
void RemoteServer::stop() {
    if (!daemon_) return;
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    log_line("[Remote] Stopped");
    host_.clear();
}

bool RemoteServer::rate_allows(void* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(static_cast<MHD_Connection*>(connection), MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    std::uint32_t address = 0;
    if (info && info->client_addr && info->client_addr->sa_family == AF_INET) {
        address = reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr.s_addr;
    }
    const std::int64_t now = steady_ms();
    const std::lock_guard lock(rates_->mutex);
    auto& all = rates_->by_address;
    Rates::One* one = nullptr;
    for (auto& entry : all) one = entry.address == address ? &entry : one;
    if (!one) {
        // The list is full, so a 17th address replaces the one with the oldest last request; if
        // that one returns, it starts with a fresh rate. The erase comes before emplace_back, so
        // the pointer taken below stays valid.
        if (all.size() >= Rates::kAddresses) {
            auto oldest = all.begin();
            for (auto it = all.begin(); it != all.end(); ++it) oldest = it->last < oldest->last ? it : oldest;
            all.erase(oldest);
        }
        one = &all.emplace_back();
        one->address = address;
    }
    // Set for refused requests too, so an address that keeps asking is not the first to be
    // dropped.
    one->last = now;
    return one->rate.allow(now);
}

RemoteAnswer RemoteServer::pair_answer(const std::string& body, std::string& cookie) {
    auto parsed = parse_json_text(body);
    const Json* code = parsed ? member_path(*parsed, {"code"}) : nullptr;
    if (!code || !code->is_string()) return refusal(400, "Enter the code the handheld shows");
    PairOutcome outcome;
    std::vector<PairedPhone> phones;
    {
        // The lock covers only the attempt and the copy of the phones. The events below run
        // without it, so a callback may take the same mutex.
        const std::lock_guard lock(pairing_guard_);
        outcome = pairing_.pair(code->get<std::string>(), wall_seconds());
        phones = pairing_.phones();
    }
    switch (outcome.kind) {
        case PairOutcome::Kind::Paired: break;
        case PairOutcome::Kind::WrongCode: log_line("[Remote] A wrong pairing code"); return refusal(403, "Wrong code");
        case PairOutcome::Kind::Locked:
            log_line("[Remote] Pairing locked for a minute after wrong codes");
            return refusal(429, "Too many wrong codes: try again in " + std::to_string(outcome.retry_after) + " s");
        case PairOutcome::Kind::NoCode: return refusal(403, "Open Settings > Phone remote on the handheld for a code");
    }
    // HttpOnly hides the session token from the page's script, which gets the derived request
    // token in the answer instead. Max-Age is 365 days of 86400 seconds.
    cookie =
        std::string(kSessionCookie) + "=" + outcome.token + "; HttpOnly; SameSite=Strict; Path=/; Max-Age=31536000";
    log_line("[Remote] Phone paired");
    if (events_.phones_changed) events_.phones_changed(phones);
    if (events_.paired) events_.paired();
    OrderedJson answer = {{"paired", true}, {"request_token", PairingRules::request_token(outcome.token)}};
    return {200, "application/json", dump_json(answer, -1)};
}

namespace {

// True as well for a length that isn't a plain number, such as "-1" or "12x", or one that
// overflows. Without the header it is false, and handle() counts the bytes as they arrive.
bool declared_too_large(MHD_Connection* connection) {
    const std::string length = header(connection, "Content-Length");
    if (length.empty()) return false;
    std::size_t size = 0;
    const auto [end, failed] = std::from_chars(length.data(), length.data() + length.size(), size);
    return failed != std::errc{} || end != length.data() + length.size() || size > kRemoteBodyLimit;
}

}  // namespace

// Called several times per request: first with a null state, then once per piece of body, and last
// with an upload size of 0, when the answer is given.
int RemoteServer::handle(void* connection_ptr, const char* url, const char* method, const char* upload,
                         std::size_t* upload_size, void** state) {
    auto* connection = static_cast<MHD_Connection*>(connection_ptr);
    if (!*state) {
        *state = new Request;
        // Refused before its body is read.
        if (declared_too_large(connection)) return send(connection, refusal(413, "Request too large"));
        return MHD_YES;
    }
    auto* request = static_cast<Request*>(*state);
    if (*upload_size > 0) {
        // A piece that would pass the limit is dropped, so the stored body stays within it.
        // Setting the size to 0 below tells the library that the piece was consumed.
        if (request->body.size() + *upload_size > kRemoteBodyLimit) {
            request->too_large = true;
        } else {
            request->body.append(upload, *upload_size);
        }
        *upload_size = 0;
        return MHD_YES;
    }
    if (request->too_large) return send(connection, refusal(413, "Request too large"));
    if (!rate_allows(connection)) return send(connection, refusal(429, "Too many requests"));
    const RemoteRequest head{method,
                             url,
                             header(connection, "Host"),
                             header(connection, "Origin"),
                             header(connection, "Cookie"),
                             header(connection, kRequestTokenHeader),
                             request->body.size()};
    Admission admission;
    {
        // Held while admit() looks up tokens, and released before answering, so a waiting long
        // poll doesn't block pairing.
        const std::lock_guard lock(pairing_guard_);
        admission = admit(
            head, host_, [&](std::string_view token) { return pairing_.knows(token); },
            [](std::string_view token) { return PairingRules::request_token(token); });
    }
    if (admission.status != 200) return send(connection, refusal(admission.status, admission.reason));
    if (!admission.token.empty()) last_paired_ms_ = steady_ms();
    return answer(connection, head, admission, request->body);
}

int RemoteServer::answer(void* connection_ptr, const RemoteRequest& head, const Admission& admission,
                         const std::string& body) {
    auto* connection = static_cast<MHD_Connection*>(connection_ptr);
    if (head.method == "GET" && head.path == "/")
        return send(connection, {200, "text/html; charset=utf-8", remote_page()});
    if (head.path == "/favicon.ico") return send(connection, {204, "text/plain", ""});
    if (head.path == "/api/pair") {
        std::string cookie;
        const RemoteAnswer paired = pair_answer(body, cookie);
        return send(connection, paired, cookie);
    }
    // Lets a reloaded page, whose script has lost its request token, get it again from the session
    // cookie.
    if (head.path == "/api/session") {
        OrderedJson session = {{"request_token", PairingRules::request_token(admission.token)}};
        return send(connection, {200, "application/json", dump_json(session, -1)});
    }
    // The arg function reads from the live connection, so the call must not be kept after the
    // answer is returned.
    RemoteCall call{head.method, head.path, body, [connection](const char* name) {
                        const char* value = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name);
                        return std::string(value ? value : "");
                    }};
    return send(connection, api_.answer(call));
}

}  // namespace mirabel
