// The one proxy the program keeps, with the video it serves, so that the
// same video played again (back from background audio) skips resolution.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/machine.hpp"
#include "player/answer/player_answer.hpp"
#include "player/proxy/proxy.hpp"

namespace mirabel {

// Used by the main thread only; the mutex keeps each step whole.
class ActiveProxy {
public:
    using Clock = Machine::Clock;

    struct Reused {
        std::uint16_t port;
        std::shared_ptr<const PlayerAnswer> answer;  // the player answer its streams came from, when kept
    };

    std::optional<Reused> reuse(const std::string& video_id);
    // Stops the proxy kept before, then keeps this one. `resolved_at`: when
    // its addresses were resolved, on the machine's boot clock.
    // `answer`: the player answer its streams came from, kept with it.
    void register_proxy(const std::string& video_id, std::unique_ptr<ProxyHandle> handle,
                        Clock::duration resolved_at = {}, std::shared_ptr<const PlayerAnswer> answer = nullptr);

    // About the kept proxy, when it serves `video_id`: the refusal its
    // current addresses met, how many of its relays ended short, and when
    // its addresses were resolved.
    std::optional<UpstreamRefusal> refusal(const std::string& video_id);
    std::uint64_t relay_cuts(const std::string& video_id);
    std::optional<Clock::duration> resolved_at(const std::string& video_id);
    // The client of the service profile whose answer gave its addresses.
    std::string client(const std::string& video_id);
    // Whether the kept proxy of `video_id` serves the sound apart from the
    // picture (its "/audio"), as its addresses stand now: the one answer
    // every pipeline of the video asks. False when none is kept.
    bool separate_audio(const std::string& video_id);
    // How far behind the live edge the kept proxy's live stream lets
    // playback go, in seconds (0 when it serves no live stream).
    std::uint32_t live_window(const std::string& video_id);
    // Whether the kept proxy's live stream has gone off air.
    bool live_off_air(const std::string& video_id);
    // The height of the kept proxy's live variant that plays (0 when it
    // serves no live stream or has not read its master playlist yet).
    std::uint32_t live_height(const std::string& video_id);
    // Why the last playlist of the kept proxy's live stream did not come
    // ("" when it came; with `lasting`, when one came in the last 30 s).
    std::string live_failure(const std::string& video_id, bool lasting = false);
    // The player of `video_id` paused or resumed its pipeline: the kept
    // proxy's relays wait for a paused client without a bound.
    void set_paused(const std::string& video_id, bool paused);
    // Points the kept proxy of `video_id` at new addresses, on the same
    // port. False when no proxy of that video is kept.
    bool renew(const std::string& video_id, const ResolvedStream& stream, Clock::duration resolved_at);

    // Stops the kept proxy (if any) and the relays it runs.
    void release();
    bool empty();

private:
    struct Record {
        std::string video_id;
        std::unique_ptr<ProxyHandle> handle;
        std::uint16_t port = 0;
        Clock::duration resolved_at{};
        std::shared_ptr<const PlayerAnswer> answer;
    };
    // The kept record's stream source when it serves `video_id`; under the
    // mutex.
    StreamSource* source_of(const std::string& video_id);
    std::mutex mutex_;
    std::optional<Record> record_;
};

}  // namespace mirabel
