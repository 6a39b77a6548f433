// What keeps one video's stream playing, for the full-screen session and
// background audio alike: the proxy's relays watched for a stream that
// stopped, the kept addresses checked for refusal or age, and the one way
// they are resolved again (the same proxy then serves the new addresses on
// its port). Two renewals in a row that bring no playable stream end it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/machine.hpp"
#include "input/input_queue.hpp"
#include "player/answer/refusal.hpp"
#include "player/answer/resolution.hpp"
#include "player/proxy/active_proxy.hpp"

namespace mirabel {

// Stream addresses expire some six hours after their resolution; older
// than this they are resolved again before the pipeline restarts.
inline constexpr auto kAddressLifetime = std::chrono::hours(3);

// Why the addresses of a stopped pipeline are resolved again: the upstream
// refused them (403, 404 and 410 are what expiry looks like), or they are
// past their lifetime.
enum class Renewal : std::uint8_t { None, Refused, Old };
Renewal renewal_needed(std::optional<int> refusal_status, Machine::Clock::duration age);
// A stream the service cut: refused (403) after the relay had delivered
// this much, with addresses that are not old. The client that gave them is
// then passed over and the next one asked.
inline constexpr std::uint64_t kCutAfterBytes = 1024 * 1024;
bool service_cut(const std::optional<UpstreamRefusal>& refusal, bool addresses_old);

// Why the kept proxy's addresses for `video_id` should be resolved again,
// as the log says it; nothing when they are fine (or no proxy of this video
// is kept).
std::optional<std::string> renewal_reason(ActiveProxy& proxy, const std::string& video_id, Machine& machine);

// What a watch keeps between its looks: the relay cuts already seen and the
// renewals in a row that failed. Plain data, kept by its owner (a session,
// the background audio's record).
struct StreamWatchState {
    std::uint64_t seen_cuts = 0;
    int failed_renewals = 0;
    // A renewal in place that failed is tried again no sooner than this
    // (since boot).
    Machine::Clock::duration retry_at{};
    // Why the last renewal brought no stream ("" when it did).
    std::string renewal_failure;
};

// Cheap to make for each look; the state lives with its owner.
class StreamWatch {
public:
    // Renewals in a row that bring no playable stream before giving up.
    static constexpr int kRenewalLimit = 2;

    // `component` prefixes the log lines ("[Player]", "[MiniPlayer]").
    StreamWatch(ActiveProxy& proxy, Machine& machine, const StreamResolver& resolve, std::string video_id,
                const char* component, StreamWatchState& state)
        : proxy_(proxy),
          machine_(machine),
          resolve_(resolve),
          id_(std::move(video_id)),
          component_(component),
          state_(state) {}

    // A new pipeline starts: what the relays of earlier ones ended with is
    // theirs.
    void pipeline_started() { state_.seen_cuts = proxy_.relay_cuts(id_); }
    // The pipeline was paused or resumed: a paused one reads nothing of the
    // proxy for as long as the pause lasts.
    void pipeline_paused(bool paused) { proxy_.set_paused(id_, paused); }
    // True once for each relay of the proxy that ended short since the last
    // look: a stream stopped while the other may play on.
    bool relay_cut();

    std::optional<std::string> renewal_due() const { return renewal_reason(proxy_, id_, machine_); }
    // The kept addresses are past their lifetime (whether refused or not).
    bool addresses_old() const;
    // A new player request; on success the proxy serves the new addresses
    // (returned). Nothing when no playable stream came back.
    // With `cut_short_by` keys, B or Menu end the request (its curl with
    // it) while it waits: then nothing comes back and `cancelled` holds.
    std::optional<ResolvedStream> renew(const std::string& why);
    void cut_short_by(InputQueue* input) { input_ = input; }
    bool cancelled() const { return cancelled_; }
    int failed_renewals() const { return state_.failed_renewals; }
    // The live stream the proxy serves has gone off air.
    bool off_air() const { return proxy_.live_off_air(id_); }
    // Why the live stream's last playlist did not come ("" when it came;
    // with `lasting`, when one came in the last 30 s).
    std::string live_failure(bool lasting = false) const { return proxy_.live_failure(id_, lasting); }
    // Renewals give up after the limit, or at once when every client that
    // could follow the one the service cut has been asked.
    bool gave_up() const { return state_.failed_renewals >= kRenewalLimit || service_stopped(); }
    bool service_stopped() const { return state_.renewal_failure == kStoppedServingText; }

private:
    ActiveProxy& proxy_;
    Machine& machine_;
    const StreamResolver& resolve_;
    std::string id_;
    const char* component_;
    StreamWatchState& state_;
    InputQueue* input_ = nullptr;
    bool cancelled_ = false;
};

}  // namespace mirabel
