// The page's requests of a paired phone, answered in JSON: the state
// (long poll), search and its suggestions, play/queue a card or a shared
// link, the player's commands, and the queue's edits. What the program
// does for them goes through RemoteActions; the reading of each request
// and the writing of each answer are pure functions below.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "player/engine/player_command.hpp"
#include "remote/remote_board.hpp"
#include "remote/remote_server.hpp"
#include "storage/records.hpp"

namespace mirabel {

enum class PlayHow : std::uint8_t { Now, Next, Queue, WatchLater };

struct QueueEdit {
    enum class Kind : std::uint8_t { Up, Down, Remove, Clear };
    Kind kind = Kind::Clear;
    std::size_t index = 0;
};

// What the program does for the page (called on the server's threads).
class RemoteActions {
public:
    virtual ~RemoteActions() = default;
    virtual Result<std::vector<VideoItem>> search(const std::string& query) = 0;
    virtual Result<std::vector<std::string>> suggest(const std::string& query) = 0;
    // `start`: seconds into the video.
    virtual Status play(const VideoItem& card, PlayHow how, std::uint32_t start) = 0;
    virtual Status play_playlist(const std::string& playlist_id, PlayHow how) = 0;
    virtual Status edit_queue(const QueueEdit& edit) = 0;
    // False when the player takes no more commands now.
    virtual bool command(const PlayerCommand& command) = 0;
};

// -- the page's JSON ---------------------------------------------------------

OrderedJson card_json(const VideoItem& card);
OrderedJson state_json(const RemoteState& state, std::uint64_t revision);
// A command the page asks ({"kind": "seek_to", "value": 90}); only those a
// phone may send (no keys, no menu).
Result<PlayerCommand> command_from_json(const Json& body);
Result<PlayHow> play_how_from_text(const std::string& how);
Result<QueueEdit> queue_edit_from_json(const Json& body);

class RemoteRoutes : public RemoteApi {
public:
    // The last search's cards kept for Play by id (at most kCardLimit).
    static constexpr std::size_t kCardLimit = 60;
    static constexpr std::size_t kQueryLimit = 200;  // bytes of a search

    RemoteRoutes(RemoteActions& actions, RemoteBoard& board) : actions_(actions), board_(board) {}
    RemoteAnswer answer(const RemoteCall& call) override;

private:
    RemoteAnswer search(const RemoteCall& call);
    RemoteAnswer play(const Json& body);
    RemoteAnswer link(const Json& body);
    RemoteAnswer post(const RemoteCall& call);

    RemoteActions& actions_;
    RemoteBoard& board_;
    std::mutex cards_mutex_;
    std::vector<VideoItem> cards_;
};

}  // namespace mirabel
