/*
 * Answers the phone page's API calls: it reads the JSON, checks it, hands the work to
 * RemoteActions and turns the result into a status and a JSON body. GET-style calls read the state
 * or search; POST calls play, send a link, command the player or edit the queue. The cards of the
 * last search are kept under cards_mutex_, because a later play names a card only by its id.
 * Malformed input is answered with 400 before an action is called.
 */
#include "remote/remote_api.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "remote/share_link.hpp"

namespace mirabel {
namespace {

RemoteAnswer json_answer(int status, const OrderedJson& body) {
    return {status, "application/json", dump_json(body, -1)};
}

RemoteAnswer error_answer(int status, const std::string& reason) { return json_answer(status, {{"error", reason}}); }

// A refusal by the program becomes a 409 with its reason, which sets it apart from the 400 of a
// malformed request.
RemoteAnswer done(const Status& status) {
    if (!status) return error_answer(409, status.message());
    return json_answer(200, {{"ok", true}});
}

// takes_value decides whether command_from_json demands a "value" member; for the other commands a
// value sent along is ignored.
struct CommandName {
    const char* name;
    PlayerCommand::Kind kind;
    bool takes_value;
};

// What a phone may ask of the player. The keys' own commands (the menu,
// the controls) stay the pad's.
constexpr std::array<CommandName, 12> kCommands = {{
    {"seek_by", PlayerCommand::Kind::SeekBy, true},
    {"seek_to", PlayerCommand::Kind::SeekTo, true},
    {"pause", PlayerCommand::Kind::Pause, false},
    {"resume", PlayerCommand::Kind::Resume, false},
    {"toggle_pause", PlayerCommand::Kind::TogglePause, false},
    {"next", PlayerCommand::Kind::Next, false},
    {"previous", PlayerCommand::Kind::Previous, false},
    {"speed", PlayerCommand::Kind::Speed, true},
    {"quality", PlayerCommand::Kind::Quality, true},
    {"captions", PlayerCommand::Kind::Captions, true},
    {"volume", PlayerCommand::Kind::Volume, true},
    {"background", PlayerCommand::Kind::Minimize, false},
}};

std::optional<std::uint64_t> number(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12" gives 12, while "", "-1", "12x" and a number beyond 64
    // bits give nothing.
    if (failed != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The pointer leads into body, so it is good only as long as body lives unchanged. Null stands for
// a body that is no object, a missing member and one that is not a string.
const std::string* string_member(const Json& body, const char* name) {
    const Json* member = body.is_object() ? member_path(body, {name}) : nullptr;
    return member && member->is_string() ? member->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

OrderedJson card_json(const VideoItem& card) {
    const char* kind = card.is_playlist() ? "playlist" : card.is_channel() ? "channel" : "video";
    return {{"id", card.id},
            {"kind", kind},
            {"title", card.title},
            {"channel", card.author},
            {"length", card.duration},
            {"views", card.views},
            {"thumbnail", card.thumbnail_url}};
}

OrderedJson state_json(const RemoteState& state, std::uint64_t revision) {
    const NowPlaying& now = state.now;
    // With nothing playing, "now" holds just {"playing": false}, so a reader must check that
    // member before using the others.
    OrderedJson playing = {{"playing", now.playing}};
    if (now.playing) {
        playing = {{"playing", true},
                   {"card", card_json(now.card)},
                   {"position", now.position},
                   {"length", now.length},
                   {"paused", now.paused},
                   {"live", now.live},
                   {"background", now.background},
                   {"speed", now.speed_percent},
                   {"quality", now.quality_height},
                   {"captions", now.captions},
                   {"chapter", now.chapter}};
    }
    OrderedJson queue = OrderedJson::array();
    for (const auto& card : state.queue) queue.push_back(card_json(card));
    const RemoteChoices& c = state.choices;
    OrderedJson choices = {
        {"qualities", c.qualities}, {"speeds", c.speeds}, {"captions", c.captions}, {"sleep", c.sleep}};
    return {{"revision", revision}, {"now", playing}, {"queue", queue}, {"choices", choices}, {"volume", state.volume}};
}

// {"kind": "seek_by", "value": -10} becomes a SeekBy command with value -10, marked as coming from
// the phone. A name outside kCommands is refused.
Result<PlayerCommand> command_from_json(const Json& body) {
    const std::string* kind = string_member(body, "kind");
    if (!kind) return Error{"A command names its kind"};
    for (const auto& known : kCommands) {
        if (*kind != known.name) continue;
        PlayerCommand command;
        command.kind = known.kind;
        command.from = "phone";
        if (!known.takes_value) return command;
        const Json* value = member_path(body, {"value"});
        // Negative whole numbers pass; 1.5 and the string "10" do not.
        if (!value || !value->is_number_integer()) return Error{"The command " + *kind + " takes a whole number"};
        const auto v = value->get<std::int64_t>();
        // The limit is 30 days in seconds, 2592000 either way, both ends included. It is one limit
        // for all the commands with a value; narrower ones, such as for volume, are not applied
        // here.
        if (v < -86'400 * 30 || v > 86'400 * 30) return Error{"The command's value is out of range"};
        command.value = v;
        return command;
    }
    // The name comes from the request, so at most 40 bytes of it are repeated in the answer.
    return Error{"No such command: " + kind->substr(0, 40)};
}

Result<PlayHow> play_how_from_text(const std::string& how) {
    if (how == "now") return PlayHow::Now;
    if (how == "next") return PlayHow::Next;
    if (how == "queue") return PlayHow::Queue;
    if (how == "later") return PlayHow::WatchLater;
    return Error{"Play now, next, queue or later"};
}

Result<QueueEdit> queue_edit_from_json(const Json& body) {
    const std::string* op = string_member(body, "op");
    if (!op) return Error{"A queue edit names its op"};
    QueueEdit edit;
    // A default QueueEdit stands for clear, so this returns before an index is asked for.
    if (*op == "clear") return edit;
    if (*op == "up")
        edit.kind = QueueEdit::Kind::Up;
    else if (*op == "down")
        edit.kind = QueueEdit::Kind::Down;
    else if (*op == "remove")
        edit.kind = QueueEdit::Kind::Remove;
    else
        return Error{"Move up, down, remove or clear"};
    const Json* index = member_path(body, {"index"});
    // The type is tested before the number is read, which refuses negative, fractional and missing
    // places. 100000 itself still passes; whether the queue has that place is not checked here.
    if (!index || !index->is_number_unsigned() || index->get<std::uint64_t>() > 100000) {
        return Error{"A queue edit names its place"};
    }
    edit.index = index->get<std::size_t>();
    return edit;
}

RemoteAnswer RemoteRoutes::answer(const RemoteCall& call) {
    // Any method but POST is treated as a read and goes on to the paths below.
    if (call.method == "POST") return post(call);
    if (call.path == "/api/state") {
        // A "seen" that does not parse counts as 0. The answer carries the revision belonging to
        // its state, which is the number to send as "seen" in the next call.
        const auto seen = number(call.arg("seen")).value_or(0);
        auto [state, revision] = board_.wait_past(seen);
        return json_answer(200, state_json(state, revision));
    }
    if (call.path == "/api/search" || call.path == "/api/suggest") return search(call);
    return error_answer(404, "No such page");
}

RemoteAnswer RemoteRoutes::search(const RemoteCall& call) {
    const std::string query = call.arg("q");
    // Suggestions and searches share this check, so neither action is called with an empty or
    // overlong query.
    if (query.empty() || query.size() > kQueryLimit) return error_answer(400, "Type what to search for");
    if (call.path == "/api/suggest") {
        auto found = actions_.suggest(query);
        if (!found) return error_answer(502, found.error().message);
        return json_answer(200, {{"suggestions", *found}});
    }
    auto found = actions_.search(query);
    if (!found) return error_answer(502, found.error().message);
    // Cut before the cards are both sent and kept, so that the phone sees exactly the cards play
    // can find.
    if (found->size() > kCardLimit) found->resize(kCardLimit);
    OrderedJson cards = OrderedJson::array();
    for (const auto& card : *found) cards.push_back(card_json(card));
    {
        // The JSON is built before this, since the move empties the results. Each successful
        // search replaces the cards for all phones; a failed one returned earlier and leaves the
        // last cards in place.
        const std::lock_guard lock(cards_mutex_);
        cards_ = std::move(*found);
    }
    return json_answer(200, {{"cards", cards}});
}

// The phone sends an id and a how; title, kind and the rest come from the card kept by search. An
// id from an older search therefore gets a 404.
RemoteAnswer RemoteRoutes::play(const Json& body) {
    const std::string* id = string_member(body, "id");
    const std::string* how_text = string_member(body, "how");
    if (!id || !how_text) return error_answer(400, "Play names a card and how");
    const auto how = play_how_from_text(*how_text);
    if (!how) return error_answer(400, how.error().message);
    std::optional<VideoItem> card;
    {
        const std::lock_guard lock(cards_mutex_);
        for (const auto& c : cards_) {
            // Copies the card, so the lock is released before the action runs and another search
            // may replace cards_ meanwhile. If an id occurs twice, the later card wins.
            if (c.id == *id) card = c;
        }
    }
    if (!card) return error_answer(404, "That card is no longer in the results");
    // Playlists go by id alone and channels are refused, so only videos reach actions_.play,
    // starting at second 0.
    if (card->is_playlist()) return done(actions_.play_playlist(card->id, *how));
    if (!card->is_video()) return error_answer(400, "A channel does not play");
    return done(actions_.play(*card, *how, 0));
}

RemoteAnswer RemoteRoutes::link(const Json& body) {
    const std::string* text = string_member(body, "link");
    const std::string* how_text = string_member(body, "how");
    if (!text || !how_text) return error_answer(400, "Send names a link and how");
    const auto how = play_how_from_text(*how_text);
    if (!how) return error_answer(400, how.error().message);
    const auto link = parse_share_link(*text);
    if (!link) return error_answer(400, link.error().message);
    // A link that names both a video and a playlist plays the video; the playlist is used only
    // when there is no video id. The start time is passed on for videos only.
    if (link->video_id.empty()) return done(actions_.play_playlist(link->playlist_id, *how));
    // Only the id is known from a link, so the title and the other fields keep their defaults.
    VideoItem card;
    card.id = link->video_id;
    return done(actions_.play(card, *how, link->start));
}

RemoteAnswer RemoteRoutes::post(const RemoteCall& call) {
    auto body = parse_json_text(call.body);
    // Comes before the path is looked at, so a malformed body gets 400 even on an unknown path.
    // The handlers below can rely on an object.
    if (!body || !body->is_object()) return error_answer(400, "The request is not a JSON object");
    if (call.path == "/api/play") return play(*body);
    if (call.path == "/api/link") return link(*body);
    if (call.path == "/api/command") {
        auto command = command_from_json(*body);
        if (!command) return error_answer(400, command.error().message);
        // command answers only yes or no, so a refusal has one fixed text and a 503, unlike the
        // actions that go through done.
        if (!actions_.command(*command)) return error_answer(503, "The player is busy");
        return json_answer(200, {{"ok", true}});
    }
    if (call.path == "/api/queue") {
        auto edit = queue_edit_from_json(*body);
        if (!edit) return error_answer(400, edit.error().message);
        return done(actions_.edit_queue(*edit));
    }
    return error_answer(404, "No such request");
}

// Tells whether two states count as equal. Of the playing card only the id and title are compared,
// so a change in its views or thumbnail alone goes unnoticed, while a different position makes the
// states differ. A field added to NowPlaying must be added here too, or a change in it will not
// count.
bool same_remote_state(const RemoteState& a, const RemoteState& b) {
    const NowPlaying& x = a.now;
    const NowPlaying& y = b.now;
    const bool same_now = x.playing == y.playing && x.card.id == y.card.id && x.card.title == y.card.title &&
                          x.position == y.position && x.length == y.length && x.paused == y.paused &&
                          x.live == y.live && x.background == y.background && x.speed_percent == y.speed_percent &&
                          x.quality_height == y.quality_height && x.captions == y.captions && x.chapter == y.chapter;
    return same_now && a.queue == b.queue && a.choices == b.choices && a.volume == b.volume;
}

}  // namespace mirabel
