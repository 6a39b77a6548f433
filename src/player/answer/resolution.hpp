// What a player request brought: the streams to play, or why there are
// none in the words the user reads; and the whole answer when one came.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/process.hpp"
#include "player/answer/player_answer.hpp"
#include "player/proxy/proxy.hpp"

namespace mirabel {

struct Resolution {
    std::optional<ResolvedStream> stream;
    PlayFailure failure;                         // when there is no stream
    std::shared_ptr<const PlayerAnswer> answer;  // null when no answer came

    Resolution() : failure{kNoConnectionText, ""} {}
    Resolution(ResolvedStream s) : stream(std::move(s)) {}                // NOLINT: a stream is the usual outcome
    Resolution(std::optional<ResolvedStream> s) : stream(std::move(s)) {  // NOLINT
        if (!stream) failure.reason = kNoConnectionText;
    }
    Resolution(std::nullopt_t) : Resolution() {}  // NOLINT
    static Resolution failed(PlayFailure why, std::shared_ptr<const PlayerAnswer> answer = nullptr) {
        Resolution r;
        r.failure = std::move(why);
        r.answer = std::move(answer);
        return r;
    }

    explicit operator bool() const { return stream.has_value(); }
    ResolvedStream& operator*() { return *stream; }
    const ResolvedStream& operator*() const { return *stream; }
    ResolvedStream* operator->() { return &*stream; }
    const ResolvedStream* operator->() const { return &*stream; }
};

// Resolves a video id; `cancel` (may be null) ends its request from another
// thread.
using StreamResolver = std::function<Resolution(const std::string& id, CancelToken* cancel)>;

// What a resolver is asked: a video, and when the service cut the stream of
// the client that gave the addresses in use (a renewal), that client, so
// that the next one of the order is asked. A renewal hands the resolver
// renewal_ask(...) in place of the bare id; video ids hold no space.
struct ResolveAsk {
    std::string video_id;
    std::string after_client;  // "" for the usual order
};
inline std::string renewal_ask(const std::string& video_id, const std::string& after_client) {
    return after_client.empty() ? video_id : video_id + " " + after_client;
}
inline ResolveAsk read_ask(const std::string& ask) {
    const auto space = ask.find(' ');
    if (space == std::string::npos) return {ask, ""};
    return {ask.substr(0, space), ask.substr(space + 1)};
}

}  // namespace mirabel
