/*
 * Carries what a phone asks for to the loop that may touch the screen's state, and sends back what
 * plays. Plays and queue edits are only posted as a RemoteAsk; remote_turn takes them out between
 * videos and RemoteTurns does so from a session's ticks. Both hand asks to apply_remote_ask and
 * finish by publishing through a RemotePublisher of their own. Searches and suggestions bypass
 * that mailbox and are answered within the call.
 */
#include "main/remote_link.hpp"

#include "base/log.hpp"
#include "base/machine.hpp"
#include "ui/remote_asks.hpp"
#include "youtube/search.hpp"
#include "youtube/suggest.hpp"

namespace mirabel {
namespace {

constexpr std::uint32_t kRemoteToastFrames = 90;

// A null remote, as before use() is called, gives the same error as a refused post.
Status posted(PhoneRemote* remote, RemoteAsk ask) {
    if (!remote || !remote->post(std::move(ask))) return Error{"The handheld is busy: try again"};
    return {};
}

class RemoteTurns final : public PlayerFeature {
public:
    RemoteTurns(ScreenContext ctx, PhoneRemote& remote) : ctx_(ctx), remote_(remote) {}

    // Empties the mailbox but returns one command at most. Next wins over Say whatever their
    // order, and among messages the first is kept: asks saying "A" then "B" return "A", and a skip
    // among them returns Next.
    std::optional<PlayerCommand> on_tick(const NowPlaying& now) override {
        if (!remote_.running()) return std::nullopt;
        std::optional<PlayerCommand> asked;
        bool changed = false;
        while (auto ask = remote_.take()) {
            bool skip = false;
            const std::string said = apply_remote_ask(ctx_, *ask, true, skip);
            changed = true;
            if (skip) {
                asked = PlayerCommand{PlayerCommand::Kind::Next, 0, "", "phone"};
            } else if (!said.empty() && !asked) {
                asked = PlayerCommand{PlayerCommand::Kind::Say, 0, said, "phone"};
            }
        }
        publisher_.publish(ctx_, remote_, now, changed);
        return asked;
    }

private:
    ScreenContext ctx_;
    // Held by reference, so the remote must outlive this feature.
    PhoneRemote& remote_;
    RemotePublisher publisher_;
};

}  // namespace

Result<std::vector<VideoItem>> ProgramRemoteActions::search(const std::string& query) {
    CancellableRunner runner(real_machine(), nullptr);
    auto found = search_online(shared_, query, YouTubeHosts{}, runner);
    if (!found) return Error{"Search failed: the service could not be reached"};
    return std::move(*found);
}

Result<std::vector<std::string>> ProgramRemoteActions::suggest(const std::string& query) {
    return fetch_suggestions(query, shared_.region->get());
}

Status ProgramRemoteActions::play(const VideoItem& card, PlayHow how, std::uint32_t start) {
    // kind is not set here: the ask relies on RemoteAsk's default being Play, which remote_turn
    // tests before it looks at how.
    RemoteAsk ask;
    ask.card = card;
    ask.how = how;
    ask.start = start;
    return posted(remote_, std::move(ask));
}

Status ProgramRemoteActions::play_playlist(const std::string& /*playlist_id*/, PlayHow /*how*/) {
    return Error{"A playlist is opened on the handheld; send one of its videos"};
}

Status ProgramRemoteActions::edit_queue(const QueueEdit& edit) {
    RemoteAsk ask;
    ask.kind = RemoteAsk::Kind::EditQueue;
    ask.edit = edit;
    return posted(remote_, std::move(ask));
}

void RemotePublisher::publish(ScreenContext& ctx, PhoneRemote& remote, const NowPlaying& now, bool changed) {
    // A change does not restart the count: after a read for a change at turn 30, the next periodic
    // one comes 20 calls later, when turns_ is back at 0.
    if (changed || turns_ == 0) queue_ = ctx.services.records.queue();
    turns_ = (turns_ + 1) % kQueueTurns;
    RemoteState state = remote_state(ctx, now, 0);
    state.queue = queue_;
    remote.publish(std::move(state));
}

bool remote_turn(ScreenContext& ctx, PhoneRemote& remote, RemotePublisher& publisher, const NowPlaying& now) {
    AppState& s = ctx.state;
    bool changed = false;
    const std::string address = remote.address();
    if (address != s.remote_address) {
        s.remote_address = address;
        changed = true;
    }
    if (remote.take_paired()) {
        s.remote_code.clear();
        s.toast.set("Phone paired", kRemoteToastFrames);
        changed = true;
    }
    if (const std::string failed = remote.take_save_failure(); !failed.empty()) {
        s.toast.set(failed, 150);
        changed = true;
    }
    if (const bool connected = remote.phone_connected(); connected != s.phone_connected) {
        s.phone_connected = connected;
        changed = true;
    }
    // The steps above also run with the remote stopped, so that a changed address or a lost phone
    // still reaches the screen.
    if (!remote.running()) return changed;
    bool asked = false;
    while (auto ask = remote.take()) {
        asked = true;
        changed = true;
        if (ask->kind == RemoteAsk::Kind::Play && ask->how == PlayHow::Now) {
            play_remote_now(ctx, *ask);
            continue;
        }
        // Required by the call but not read afterwards: only on_tick has a session to move on.
        bool skip = false;
        if (const std::string said = apply_remote_ask(ctx, *ask, false, skip); !said.empty()) {
            s.toast.set(said, kRemoteToastFrames);
        }
    }
    // Passes asked, not changed: a new address or pairing needs a redraw but no fresh read of the
    // queue.
    publisher.publish(ctx, remote, now, asked);
    return changed;
}

std::unique_ptr<PlayerFeature> remote_feature(ScreenContext ctx, PhoneRemote& remote) {
    return std::make_unique<RemoteTurns>(ctx, remote);
}

}  // namespace mirabel
