/*
 * Holds at most one proxy together with the id of the video it serves, and passes questions about
 * it on to the proxy's stream source. register_proxy fills the record, renew changes the addresses
 * behind it, and release empties it. A question about a video other than the kept one gets an
 * empty, zero or false answer, so callers need not check first. Each public method takes the mutex
 * for its whole run.
 */
#include "player/proxy/active_proxy.hpp"

namespace mirabel {

// Takes no lock itself: the callers already hold the mutex, and std::mutex cannot be locked twice
// by one thread. The raw pointer carries no ownership, so it must not be used after the lock is
// dropped.
StreamSource* ActiveProxy::source_of(const std::string& video_id) {
    if (!record_ || record_->video_id != video_id || !record_->handle) return nullptr;
    return record_->handle->source().get();
}

std::optional<ActiveProxy::Reused> ActiveProxy::reuse(const std::string& video_id) {
    std::lock_guard lock(mutex_);
    if (!record_ || record_->video_id != video_id) return std::nullopt;
    // Only the id is compared here, so a record registered with a null handle is still returned,
    // with port 0.
    return Reused{record_->port, record_->answer};
}

void ActiveProxy::register_proxy(const std::string& video_id, std::unique_ptr<ProxyHandle> handle,
                                 Clock::duration resolved_at, std::shared_ptr<const PlayerAnswer> answer) {
    std::lock_guard lock(mutex_);
    // The old record goes before the new one is stored, so the two are not kept side by side.
    record_.reset();
    // The port is read before the handle is moved into the record below.
    const std::uint16_t port = handle ? handle->port() : 0;
    record_ = Record{video_id, std::move(handle), port, resolved_at, std::move(answer)};
}

std::optional<UpstreamRefusal> ActiveProxy::refusal(const std::string& video_id) {
    std::lock_guard lock(mutex_);
    const StreamSource* source = source_of(video_id);
    return source ? source->refusal() : std::nullopt;
}

std::uint64_t ActiveProxy::relay_cuts(const std::string& video_id) {
    std::lock_guard lock(mutex_);
    const StreamSource* source = source_of(video_id);
    return source ? source->cuts() : 0;
}

std::string ActiveProxy::client(const std::string& video_id) {
    std::lock_guard lock(mutex_);
    const StreamSource* source = source_of(video_id);
    return source ? source->snapshot().stream.client : std::string();
}

bool ActiveProxy::separate_audio(const std::string& video_id) {
    std::lock_guard lock(mutex_);
    const StreamSource* source = source_of(video_id);
    return source && source->snapshot().stream.has_separate_audio();
}

std::optional<ActiveProxy::Clock::duration> ActiveProxy::resolved_at(const std::string& video_id) {
    std::lock_guard lock(mutex_);
    if (!record_ || record_->video_id != video_id) return std::nullopt;
    return record_->resolved_at;
}

std::uint32_t ActiveProxy::live_window(const std::string& video_id) {
    std::lock_guard lock(mutex_);
    StreamSource* source = source_of(video_id);
    return source ? source->live().seekable_seconds() : 0;
}

std::uint32_t ActiveProxy::live_height(const std::string& video_id) {
    std::lock_guard lock(mutex_);
    StreamSource* source = source_of(video_id);
    return source ? source->live().variant_height() : 0;
}

bool ActiveProxy::live_off_air(const std::string& video_id) {
    std::lock_guard lock(mutex_);
    StreamSource* source = source_of(video_id);
    return source && source->live().off_air();
}

std::string ActiveProxy::live_failure(const std::string& video_id, bool lasting) {
    std::lock_guard lock(mutex_);
    StreamSource* source = source_of(video_id);
    return source ? source->live().failure(lasting) : std::string();
}

void ActiveProxy::set_paused(const std::string& video_id, bool paused) {
    std::lock_guard lock(mutex_);
    if (StreamSource* source = source_of(video_id)) source->set_paused(paused);
}

bool ActiveProxy::renew(const std::string& video_id, const ResolvedStream& stream, Clock::duration resolved_at) {
    std::lock_guard lock(mutex_);
    StreamSource* source = source_of(video_id);
    if (!source) return false;
    // Another choice of the same answer (a quality) keeps the client it
    // came from.
    ResolvedStream renewed = stream;
    // The snapshot must be read before replace() puts the new stream in its place.
    if (renewed.client.empty()) renewed.client = source->snapshot().stream.client;
    source->replace(std::move(renewed));
    // record_ is known to hold a value here, since source_of found a source in it. Its port and
    // its player answer stay as they were.
    record_->resolved_at = resolved_at;
    return true;
}

void ActiveProxy::release() {
    std::lock_guard lock(mutex_);
    record_.reset();  // stops its proxy and ends its relays
}

bool ActiveProxy::empty() {
    std::lock_guard lock(mutex_);
    return !record_.has_value();
}

}  // namespace mirabel
