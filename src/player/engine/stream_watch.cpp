/*
 * Judges when a playing stream's addresses must be resolved again, and renews them in the running
 * proxy. The free functions weigh a refusal's status and the addresses' age; renewal_reason feeds
 * them from the proxy and returns a text that fits renew's `why`. StreamWatch carries the cut
 * count and the failed renewals in state_ from call to call.
 */
#include "player/engine/stream_watch.hpp"

#include "base/log.hpp"
#include "input/interruptible.hpp"

namespace mirabel {

// A refusal outranks age: a 403 gives Refused even on old addresses, while a 500 falls through to
// the age test.
Renewal renewal_needed(std::optional<int> refusal_status, Machine::Clock::duration age) {
    if (refusal_status && (*refusal_status == 403 || *refusal_status == 404 || *refusal_status == 410)) {
        return Renewal::Refused;
    }
    return age >= kAddressLifetime ? Renewal::Old : Renewal::None;
}

// Old addresses rule out a cut, since their age alone calls for a renewal.
bool service_cut(const std::optional<UpstreamRefusal>& refusal, bool addresses_old) {
    return refusal && refusal->status == 403 && refusal->after_bytes >= kCutAfterBytes && !addresses_old;
}

std::optional<std::string> renewal_reason(ActiveProxy& proxy, const std::string& video_id, Machine& machine) {
    const auto resolved_at = proxy.resolved_at(video_id);
    // Without a resolve time there is no age to judge, so a refusal is not looked at either.
    if (!resolved_at) return std::nullopt;
    const auto refusal = proxy.refusal(video_id);
    const auto age = machine.since_boot() - *resolved_at;
    switch (renewal_needed(refusal ? std::optional<int>(refusal->status) : std::nullopt, age)) {
        case Renewal::None: return std::nullopt;
        case Renewal::Refused:
            return "Upstream refused " + refusal->path + " with HTTP " + std::to_string(refusal->status);
        case Renewal::Old:
            return "Stream addresses are " +
                   std::to_string(std::chrono::duration_cast<std::chrono::minutes>(age).count()) + " min old";
    }
    return std::nullopt;
}

bool StreamWatch::addresses_old() const {
    const auto resolved_at = proxy_.resolved_at(id_);
    return resolved_at && renewal_needed(std::nullopt, machine_.since_boot() - *resolved_at) == Renewal::Old;
}

// Reading consumes the news: if the count goes from 2 to 5 between calls, the first call returns
// true and the next false.
bool StreamWatch::relay_cut() {
    const std::uint64_t cuts = proxy_.relay_cuts(id_);
    if (cuts == state_.seen_cuts) return false;
    state_.seen_cuts = cuts;
    return true;
}

std::optional<ResolvedStream> StreamWatch::renew(const std::string& why) {
    log_line(std::string(component_) + " " + why + "; resolving the stream again");
    // The service cut the client that gave these addresses: the renewal asks
    // the next one, the pipeline starting again where it stood.
    const std::string client = proxy_.client(id_);
    const bool cut = !client.empty() && service_cut(proxy_.refusal(id_), addresses_old());
    const std::string ask = cut ? renewal_ask(id_, client) : id_;
    const WaitStyle style{
        std::string(component_) + " User pressed Back while the stream was being renewed; cancelling the request",
        false, std::chrono::milliseconds(20)};
    // Stays empty only when the user cancels; a failed resolution still fills it.
    std::optional<Resolution> asked;
    if (input_) {
        asked = ask_interruptibly(
            *input_, Meanwhile::Keep, [&](CancelToken* cancel) { return resolve_(ask, cancel); }, style);
    } else {
        asked = resolve_(ask, nullptr);
    }
    // A cancel leaves failed_renewals as it was.
    if (!asked) {
        cancelled_ = true;
        return std::nullopt;
    }
    auto& stream = *asked;
    // Success also needs the proxy to accept the stream. It clears the count, so failures are
    // counted in a row: fail, fail, success, fail logs 1.
    if (stream && proxy_.renew(id_, *stream, machine_.since_boot())) {
        state_.failed_renewals = 0;
        state_.renewal_failure.clear();
        return std::move(*stream);
    }
    state_.renewal_failure = stream.failure.reason;
    ++state_.failed_renewals;
    log_line(std::string(component_) + " Stream renewal failed (" + std::to_string(state_.failed_renewals) + "/" +
             std::to_string(kRenewalLimit) + ")");
    return std::nullopt;
}

}  // namespace mirabel
