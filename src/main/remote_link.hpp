// The phone remote joined to the program: the page's requests answered by
// the catalogue and the player's mailbox, its plays and queue changes
// carried out on the main thread (the main loop's turn, or the player's
// loop through a feature), and what plays published for the page.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/shared_state.hpp"
#include "player/engine/player_command.hpp"
#include "player/features/player_feature.hpp"
#include "remote/phone_remote.hpp"
#include "ui/screens.hpp"

namespace mirabel {

class ProgramRemoteActions final : public RemoteActions {
public:
    ProgramRemoteActions(const SharedState& shared, PlayerCommands& commands) : shared_(shared), commands_(commands) {}
    void use(PhoneRemote* remote) { remote_ = remote; }

    Result<std::vector<VideoItem>> search(const std::string& query) override;
    Result<std::vector<std::string>> suggest(const std::string& query) override;
    Status play(const VideoItem& card, PlayHow how, std::uint32_t start) override;
    Status play_playlist(const std::string& playlist_id, PlayHow how) override;
    Status edit_queue(const QueueEdit& edit) override;
    bool command(const PlayerCommand& command) override { return commands_.post(command); }

private:
    const SharedState& shared_;
    PlayerCommands& commands_;
    PhoneRemote* remote_ = nullptr;
};

// What the page shows, read again from the files only after a change or
// every kQueueTurns turns (a turn is 16 to 40 ms).
class RemotePublisher {
public:
    static constexpr std::uint32_t kQueueTurns = 50;
    void publish(ScreenContext& ctx, PhoneRemote& remote, const NowPlaying& now, bool changed);

private:
    std::uint32_t turns_ = 0;
    std::vector<VideoItem> queue_;
};

// The main loop's turn: the phones' asks carried out, pairing and failures
// said, the state published; true when the screen changed.
bool remote_turn(ScreenContext& ctx, PhoneRemote& remote, RemotePublisher& publisher, const NowPlaying& now);

// The player's feature: while a video plays in full screen or in the
// background, the asks are carried out and the state published from the
// player's own loop; Play now moves the session on to the video.
std::unique_ptr<PlayerFeature> remote_feature(ScreenContext ctx, PhoneRemote& remote);

}  // namespace mirabel
