// What a player session works with: the screen and the keys, the machine,
// the volume, the kept proxy and how a stream is resolved and served, the
// settings of the moment, the mailbox of commands, where what plays is
// published, the features, and the screens above the player that it may
// ask for (the Details over the paused picture).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/machine.hpp"
#include "core/revision.hpp"
#include "core/shared_state.hpp"
#include "graphics/text.hpp"
#include "input/input_queue.hpp"
#include "player/answer/chapters.hpp"
#include "player/answer/prefetch.hpp"
#include "player/answer/resolution.hpp"
#include "player/engine/now_playing.hpp"
#include "player/engine/player_command.hpp"
#include "player/engine/volume.hpp"
#include "player/features/player_feature.hpp"
#include "player/proxy/active_proxy.hpp"
#include "player/proxy/proxy.hpp"
#include "storage/records.hpp"

namespace mirabel {

// How the Details screen over the paused picture ended: B (the video stays
// paused), a time of its description chosen (played from), or the user left
// the player for what the screen opened (the channel).
struct DetailsEnd {
    enum class Kind : std::uint8_t { Back, PlayFrom, Leave };
    Kind kind = Kind::Back;
    std::uint32_t seconds = 0;  // PlayFrom
};

// The screens' Details of `video` over `picture` (the paused frame, the
// session's own copy: held, not copied again, while the screen is up),
// until the user ends it; the caller above the player draws it and takes
// the keys meanwhile.
using DetailsScreen = std::function<DetailsEnd(const VideoItem& video, const std::vector<std::uint32_t>& picture)>;

// What a session works with. `resolve` and `start_proxy` are the real
// resolver and proxy in the program and stand-ins in tests.
struct PlayerContext {
    TextRenderer& text;
    InputQueue& input;
    Machine& machine;
    VolumeControl& volume;
    ActiveProxy& proxy;
    StreamResolver resolve;
    std::function<Result<std::unique_ptr<ProxyHandle>>(const ResolvedStream&)> start_proxy;
    Revision revision = kRevision;
    // Streams resolved ahead of a press of A, when the program keeps them.
    StreamPrefetch* prefetch = nullptr;
    // The player's settings of the moment (the one value the settings
    // screen changes): the picture's height, the speed, the captions'
    // language; read as each video starts.
    std::shared_ptr<Guarded<PlayerSettings>> settings = std::make_shared<Guarded<PlayerSettings>>();
    // Commands posted for the player from other threads, when the program
    // keeps a mailbox.
    PlayerCommands* commands = nullptr;
    // Where what plays is published, when the program keeps it.
    NowPlayingBoard* now_playing = nullptr;
    // The player's features, whose hooks the session calls.
    PlayerFeatures* features = nullptr;
    // The service's own chapters of a video (its watch-next answer), asked
    // on a thread of its own while the video plays; none asked without it.
    std::function<Result<std::vector<Chapter>>(const std::string& video_id, CancelToken* cancel)> service_chapters;
    // The Details screen the player's menu opens (none: the row says so).
    DetailsScreen details;
};

}  // namespace mirabel
