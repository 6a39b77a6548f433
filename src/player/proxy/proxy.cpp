#include "player/proxy/proxy.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <system_error>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/unique_fd.hpp"
#include "network/loopback.hpp"
#include "player/proxy/http_dialect.hpp"
#include "player/proxy/upstream_plan.hpp"
#include "player/proxy/upstream_relay.hpp"
#include "youtube/curl.hpp"
#include "youtube/trust.hpp"

namespace mirabel {

namespace {

// An upstream the proxy may ask: an address of the service's own hosts, and
// never the proxy itself (the port this connection came in on).
bool upstream_allowed(const std::string& url, int sock) {
    if (!is_service_url(url)) return false;
    sockaddr_in own{};
    socklen_t length = sizeof own;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&own), &length) != 0) return false;
    return !names_loopback_port(url, ntohs(own.sin_port));
}

// Connections served at once by one proxy; ffmpeg keeps one or two open. A
// connection past the bound is closed at once.
constexpr int kMaxConnections = 64;
constexpr auto kAcceptPoll = std::chrono::milliseconds(1000);
constexpr auto kAcceptErrorPause = std::chrono::milliseconds(50);

// The stream a request path names.
struct Route {
    const std::string* url = nullptr;
    std::uint64_t length = 0;
    const char* content_type = nullptr;
};
Route route(const std::string& path, const ResolvedStream& stream) {
    if (path.starts_with("/video")) return {&stream.video_url, stream.video_length, "video/mp4"};
    if (path.starts_with("/audio")) return {&stream.audio_url, stream.audio_length, "audio/mp4"};
    return {};
}

// How a relay ended.
enum class BodyEnd : std::uint8_t { Whole, ClientGone, Short };

// A relay's curl, known to the source while it runs.
class TrackedFetch {
public:
    explicit TrackedFetch(StreamSource& source) : source_(source) {}
    ~TrackedFetch() { reset(); }
    TrackedFetch(const TrackedFetch&) = delete;
    TrackedFetch& operator=(const TrackedFetch&) = delete;

    void reset(std::unique_ptr<UpstreamFetch> next = nullptr) {
        if (fetch_) source_.relay_ended(fetch_->child());
        fetch_ = std::move(next);
        if (fetch_) source_.relay_started(fetch_->child());
    }
    explicit operator bool() const { return fetch_ != nullptr; }
    UpstreamFetch* operator->() const { return fetch_.get(); }

private:
    StreamSource& source_;
    std::unique_ptr<UpstreamFetch> fetch_;
};

// The body, request after request: chunk by chunk when it is long (the
// chunks of one curl asked on one connection), a request that stops short
// asked again once from where it stopped. An HTTP error of the upstream
// ends the relay and is kept for the player; its error page is never
// relayed.
BodyEnd relay_body(StreamSource& source, std::uint64_t generation, const std::string& first_url,
                   const UpstreamPlan& plan, ClientSocket& client, const std::string& path) {
    std::uint64_t delivered = 0;
    bool resuming = false;
    std::string url = first_url;  // a redirect's address once checked
    int hops = 0;
    TrackedFetch curl(source);
    for (;;) {
        // A stopped proxy's relay ends where it stands: its curl was ended,
        // and a new one would outlive the session.
        if (source.stopped()) return BodyEnd::Short;
        const UpstreamRequest request = next_upstream_request(plan, delivered, resuming);
        if (!curl) {
            curl.reset(UpstreamFetch::start(source.runner(), url,
                                            upstream_batch(plan, delivered, resuming, kUpstreamBatch), path));
        }
        if (!curl) {
            source.record_cut();
            return BodyEnd::Short;
        }
        const std::optional<std::uint64_t> rest =
            plan.span ? std::optional(plan.span->size() - delivered) : std::nullopt;
        const FetchOutcome outcome = curl->next(request, rest, client);
        delivered += outcome.bytes;
        const std::string at = std::to_string((plan.span ? plan.span->first : request.from) + delivered);
        const RelayStep step = after_fetch(plan, request, resuming, delivered, outcome);
        if (step != RelayStep::NextChunk || !curl->can_continue()) curl.reset();
        switch (step) {
            case RelayStep::NextChunk: resuming = false; break;
            case RelayStep::AskAgain:
                log_line("[Proxy] Upstream stopped at byte " + at + " of " + path + "; asking again from there");
                resuming = true;
                break;
            case RelayStep::Complete: return BodyEnd::Whole;
            case RelayStep::ClientGone: return BodyEnd::ClientGone;
            case RelayStep::Refused:
                log_line("[Proxy] Upstream refused " + path + " with HTTP " + std::to_string(*outcome.refused) +
                         "; ending the relay");
                source.record_refusal(generation, UpstreamRefusal{*outcome.refused, path, delivered});
                source.record_cut();
                return BodyEnd::Short;
            case RelayStep::Redirect: {
                const auto next = resolve_location(url, outcome.redirect);
                if (!next || !upstream_allowed(*next, client.fd) || ++hops > kMaxRedirectHops) {
                    log_line("[Proxy] Redirect of " + path + " not followed: " + outcome.redirect.substr(0, 120));
                    source.record_cut();
                    return BodyEnd::Short;
                }
                url = *next;
                break;
            }
            case RelayStep::Cut:
                if (resuming) {
                    log_line("[Proxy] Upstream stopped again at byte " + at + " of " + path + "; ending the relay");
                }
                source.record_cut();
                return BodyEnd::Short;
        }
    }
}

// The connection's socket, known to the source while it is served: the
// source's end shuts it. Made before the socket and ended after it closed.
class TrackedClient {
public:
    TrackedClient(StreamSource& source, int sock) : source_(source), copy_(source.client_opened(sock)) {}
    ~TrackedClient() { source_.client_closed(copy_); }
    TrackedClient(const TrackedClient&) = delete;
    TrackedClient& operator=(const TrackedClient&) = delete;

private:
    StreamSource& source_;
    int copy_;
};

// A relay's view of its client: bounded in the time it may take nothing,
// outside the player's pauses.
ClientSocket relay_client(StreamSource& source, int sock, bool ended) {
    relay_send_slices(sock);
    return ClientSocket{.fd = sock,
                        .ended = ended,
                        .read_bound = source.client_read_bound(),
                        .paused = &source.paused(),
                        .paused_waits = &source.paused_waits()};
}

void answer_not_found(UniqueFd sock, const std::string& line) {
    log_line(line);
    (void)write_all(sock.get(), kNotFoundHead, FdKind::Socket);
    close_gracefully(std::move(sock));
}

// A live stream's playlist (asked of the service as ffmpeg asks for it) or
// segment (relayed whole, its length unknown). A refused playlist is kept
// for the player, as a refused file is.
void serve_live(StreamSource& source, const StreamSource::Snapshot& snap, const RequestHead& head, bool client_ended,
                UniqueFd sock) {
    const LivePath path = parse_live_path(head.path);
    if (path.kind == LivePath::Kind::None || !snap.stream.is_live()) {
        return answer_not_found(std::move(sock), "[Proxy] 404 for path: " + head.path);
    }
    if (path.kind == LivePath::Kind::Master || path.kind == LivePath::Kind::Playlist) {
        int refused = 0;
        auto text =
            source.live().playlist(path, snap.stream.live_url, snap.stream.live_height, snap.generation, refused);
        if (!text) {
            // A refusal stops the stream until the player renews it; a
            // playlist that did not come is asked again at ffmpeg's next reload.
            if (refused > 0) {
                source.record_refusal(snap.generation, UpstreamRefusal{refused, head.path});
                source.record_cut();
            }
            return answer_not_found(std::move(sock),
                                    "[Proxy] Live playlist " + head.path + " not served: " + text.error().message);
        }
        if (write_all(sock.get(), ok_head("application/vnd.apple.mpegurl", text->size()), FdKind::Socket) &&
            head.method != "HEAD") {
            (void)write_all(sock.get(), *text, FdKind::Socket);
        }
        return close_gracefully(std::move(sock));
    }
    const std::string url = source.live().segment_url(path);
    if (url.empty() || !upstream_allowed(url, sock.get())) {
        return answer_not_found(std::move(sock), "[Proxy] 404 no live segment for path: " + head.path);
    }
    if (!write_all(sock.get(), ok_head(path.kind == LivePath::Kind::Map ? "video/mp4" : "video/mp2t", 0),
                   FdKind::Socket)) {
        log_line("[Proxy] Error writing response headers: " + errno_text());
        return;
    }
    if (head.method == "HEAD") return close_gracefully(std::move(sock));
    ClientSocket client = relay_client(source, sock.get(), client_ended);
    switch (relay_body(source, snap.generation, url, plan_upstream(std::nullopt, 0), client, head.path)) {
        case BodyEnd::Whole: close_gracefully(std::move(sock)); break;
        case BodyEnd::ClientGone: break;
        case BodyEnd::Short: close_with_reset(std::move(sock)); break;
    }
}

void serve_connection(std::shared_ptr<StreamSource> source, UniqueFd sock) {
    const HeadRead read = read_head(sock.get());
    if (read.bytes.empty()) return;
    if (read.end == HeadRead::End::TimedOut) {
        // A head cut short is never served as if it were whole.
        (void)write_all(sock.get(), kTimeoutHead, FdKind::Socket);
        close_gracefully(std::move(sock));
        return;
    }
    const RequestHead head = parse_request_head(read.bytes);
    const StreamSource::Snapshot snap = source->snapshot();
    if (head.path.starts_with("/live/")) {
        return serve_live(*source, snap, head, read.end == HeadRead::End::ClientClosed, std::move(sock));
    }
    const Route to = route(head.path, snap.stream);
    if (!to.url) return answer_not_found(std::move(sock), "[Proxy] 404 for path: " + head.path);
    // An address that is not a web address never reaches curl as an option,
    // and only the service's own hosts are asked (never the proxy itself).
    if (to.url->empty() || !upstream_allowed(*to.url, sock.get())) {
        return answer_not_found(std::move(sock), "[Proxy] 404 empty stream url for path: " + head.path);
    }
    const RangeAnswer range = answer_range(head.range, to.length);
    std::string response;
    switch (range.kind) {
        case RangeAnswer::Kind::Whole: response = ok_head(to.content_type, to.length); break;
        case RangeAnswer::Kind::Partial: response = partial_head(to.content_type, range.range, to.length); break;
        case RangeAnswer::Kind::Unsatisfiable: response = unsatisfiable_head(to.length); break;
    }
    if (!write_all(sock.get(), response, FdKind::Socket)) {
        log_line("[Proxy] Error writing response headers: " + errno_text());
        return;
    }
    if (head.method == "HEAD" || range.kind == RangeAnswer::Kind::Unsatisfiable) {
        return close_gracefully(std::move(sock));
    }
    const UpstreamPlan plan =
        plan_upstream(range.kind == RangeAnswer::Kind::Partial ? std::optional(range.range) : std::nullopt, to.length);
    ClientSocket client = relay_client(*source, sock.get(), read.end == HeadRead::End::ClientClosed);
    switch (relay_body(*source, snap.generation, *to.url, plan, client, head.path)) {
        case BodyEnd::Whole: close_gracefully(std::move(sock)); break;
        case BodyEnd::ClientGone: break;  // closed as it is: nobody reads it
        case BodyEnd::Short: close_with_reset(std::move(sock)); break;
    }
}

// One worker per connection, at most kMaxConnections at once; a connection
// beyond that, or one whose worker cannot be started, is closed at once.
void start_worker(const std::shared_ptr<StreamSource>& source, UniqueFd conn,
                  const std::shared_ptr<std::atomic<int>>& active) {
    if (active->fetch_add(1) >= kMaxConnections) {
        active->fetch_sub(1);
        log_line("[Proxy] Too many connections; refused one");
        return;
    }
    const int fd = conn.release();
    try {
        std::thread([source, fd, active] {
            {
                const TrackedClient tracked(*source, fd);
                serve_connection(source, UniqueFd(fd));
            }
            active->fetch_sub(1);
        }).detach();
    } catch (const std::system_error& e) {
        UniqueFd closing(fd);
        active->fetch_sub(1);
        log_line(std::string("[Proxy] Cannot start a worker; refused a connection: ") + e.what());
    }
}

void listen_loop(std::shared_ptr<StreamSource> source, std::shared_ptr<std::atomic<bool>> stop, UniqueFd listener,
                 std::uint16_t port) {
    auto active = std::make_shared<std::atomic<int>>(0);
    while (!stop->load()) {
        UniqueFd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (conn) {
            start_worker(source, std::move(conn), active);
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Wait for the next connection: the stop's own connection wakes
            // it at once, and the stop flag is looked at every second in
            // case that one never came (no wake-ups while the sound plays).
            pollfd p{listener.get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(kAcceptPoll.count()));
            continue;
        }
        if (!stop->load()) log_line("[Proxy] Accept error: " + errno_text());
        std::this_thread::sleep_for(kAcceptErrorPause);
    }
    log_line("[Proxy] Listener terminated on port " + std::to_string(port));
}

}  // namespace

StreamSource::Snapshot StreamSource::snapshot() const {
    std::lock_guard lock(mutex_);
    return {stream_, generation_};
}

void StreamSource::replace(ResolvedStream stream) {
    std::lock_guard lock(mutex_);
    stream_ = std::move(stream);
    ++generation_;
    refusal_.reset();
}

void StreamSource::record_refusal(std::uint64_t generation, UpstreamRefusal refusal) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || refusal.status == 416) return;
    if (!refusal_ || (is_address_refusal(refusal.status) && !is_address_refusal(refusal_->status))) {
        refusal_ = std::move(refusal);
    }
}

std::optional<UpstreamRefusal> StreamSource::refusal() const {
    std::lock_guard lock(mutex_);
    return refusal_;
}

void StreamSource::record_cut() {
    std::lock_guard lock(mutex_);
    ++cuts_;
}

std::uint64_t StreamSource::cuts() const {
    std::lock_guard lock(mutex_);
    return cuts_;
}

void StreamSource::relay_started(const Child& curl) {
    std::lock_guard lock(mutex_);
    if (stopped_) {
        runner_.signal_child(curl, SIGKILL);
        return;
    }
    relays_.push_back(&curl);
}

void StreamSource::relay_ended(const Child& curl) {
    std::lock_guard lock(mutex_);
    std::erase(relays_, &curl);
}

void StreamSource::end_relays() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (const Child* curl : relays_) runner_.signal_child(*curl, SIGKILL);
    for (const int copy : clients_) ::shutdown(copy, SHUT_RDWR);
}

bool StreamSource::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

int StreamSource::client_opened(int sock) {
    const int copy = ::fcntl(sock, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return -1;
    std::lock_guard lock(mutex_);
    if (stopped_) ::shutdown(copy, SHUT_RDWR);
    clients_.push_back(copy);
    return copy;
}

void StreamSource::client_closed(int copy) {
    if (copy < 0) return;
    std::lock_guard lock(mutex_);
    std::erase(clients_, copy);
    ::close(copy);
}

ProxyHandle::ProxyHandle(std::shared_ptr<std::atomic<bool>> stop, std::thread listener, std::uint16_t port,
                         std::shared_ptr<StreamSource> source)
    : stop_(std::move(stop)), listener_(std::move(listener)), port_(port), source_(std::move(source)) {}

ProxyHandle& ProxyHandle::operator=(ProxyHandle&& other) noexcept {
    if (this != &other) {
        stop();
        stop_ = std::move(other.stop_);
        listener_ = std::move(other.listener_);
        port_ = other.port_;
        source_ = std::move(other.source_);
    }
    return *this;
}

ProxyHandle::~ProxyHandle() { stop(); }

void ProxyHandle::stop() {
    if (!stop_ || stop_->exchange(true)) return;
    // Wake the listener with a connection of our own; it is served as an
    // empty request and closed.
    poke_loopback(port_);
    if (listener_.joinable()) listener_.join();
    if (source_) source_->end_relays();
}

Result<std::unique_ptr<ProxyHandle>> start_proxy(const ResolvedStream& stream, std::uint16_t preferred_port,
                                                 CommandRunner& runner) {
    // splice(2) into a socket whose client went away raises SIGPIPE; the
    // relay wants the EPIPE instead.
    static std::once_flag ignore_sigpipe;
    std::call_once(ignore_sigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
    auto fd = bind_loopback(preferred_port);
    if (!fd) {
        log_line("[Proxy] Port " + std::to_string(preferred_port) + " unavailable (" + fd.error().message +
                 "), using ephemeral port...");
        fd = bind_loopback(0);
        if (!fd) return fd.error();
    }
    const std::uint16_t port = bound_port(fd->get());
    if (port == preferred_port) log_line("[Proxy] Started HTTP streaming proxy on 127.0.0.1:" + std::to_string(port));
    ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto source = std::make_shared<StreamSource>(stream, runner);
    try {
        std::thread listener(listen_loop, source, stop, std::move(*fd), port);
        return std::make_unique<ProxyHandle>(stop, std::move(listener), port, std::move(source));
    } catch (const std::system_error& e) {
        return Error{std::string("cannot start the listener: ") + e.what()};
    }
}

}  // namespace mirabel
