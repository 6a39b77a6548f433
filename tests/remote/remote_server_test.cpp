/*
 * Drives a live RemoteServer over loopback with curl and a Python script, so each request goes
 * through sockets and HTTP before it reaches the routes. Served wires pairing, guard, actions,
 * board and routes to one server, and pair_phone trades a fresh code for the session cookie and
 * request token that later requests carry. RecordedActions stands at the far end, and the tests
 * compare what it recorded with the HTTP answers. Codes are made under the guard the server was
 * given, and the records are read under the actions' own mutex, because the server works on other
 * threads.
 */
#include "remote/remote_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/process.hpp"
#include "remote/remote_api.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

// The program's side as a record of what the page asked.
class RecordedActions : public RemoteActions {
public:
    // Puts the query into the title, so a test can tell from the answer that the q parameter
    // arrived: q=cats comes back as "Found: cats".
    Result<std::vector<VideoItem>> search(const std::string& query) override {
        VideoItem a{.id = "dQw4w9WgXcQ",
                    .title = "Found: " + query,
                    .author = "Channel",
                    .views = "1M views",
                    .duration = "3:33",
                    .thumbnail_url = "https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg"};
        return std::vector<VideoItem>{a};
    }
    Result<std::vector<std::string>> suggest(const std::string& query) override {
        return std::vector<std::string>{query + " one", query + " two"};
    }
    // Records id, how and start as one text, with how as its enum number, so "dQw4w9WgXcQ/0/42" is
    // that video with how 0 from second 42. The lock is needed because the call comes from a
    // server thread while the test reads the list from its own.
    Status play(const VideoItem& card, PlayHow how, std::uint32_t start) override {
        const std::lock_guard lock(mutex);
        played.push_back(card.id + "/" + std::to_string(static_cast<int>(how)) + "/" + std::to_string(start));
        return {};
    }
    Status play_playlist(const std::string& id, PlayHow) override {
        const std::lock_guard lock(mutex);
        played.push_back("list:" + id);
        return {};
    }
    Status edit_queue(const QueueEdit&) override { return Error{"The queue is empty"}; }
    // Only the kind is kept, so a test sees that a seek_to arrived but not the 90 it carried.
    bool command(const PlayerCommand& command) override {
        const std::lock_guard lock(mutex);
        commands.push_back(command.kind);
        return true;
    }
    std::mutex mutex;
    std::vector<std::string> played;
    std::vector<PlayerCommand::Kind> commands;
};

// The order of the members matters. Routes are built from actions and board, and server from
// pairing, guard and routes, so those must stand above it. Destruction runs in reverse, so the
// server goes before the things it uses and before paired and kept, which its callbacks write.
struct Served {
    PairingRules pairing;
    std::mutex guard;
    RecordedActions actions;
    RemoteBoard board;
    RemoteRoutes routes{actions, board};
    int paired = 0;
    std::vector<PairedPhone> kept;
    RemoteServer server{pairing, guard, routes,
                        RemoteEvents{[this] { ++paired; }, [this](const auto& phones) { kept = phones; }}};
    std::uint16_t port = 0;
    std::string base;

    // Port 0 lets the system pick a free port, and start() returns the one it got. If the start
    // fails, port stays 0, which a test can assert on before it sends anything.
    Served() {
        auto started = server.start("127.0.0.1", 0);
        if (started) port = *started;
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    // A destructor's body runs before the members are destroyed, so the board is closed while the
    // server and its routes are still whole.
    ~Served() { board.close(); }
};

struct CurlAnswer {
    int status = 0;
    std::string head;
    std::string body;
};

// One request with curl: its status, head and body.
CurlAnswer curl(const std::string& url, std::vector<std::string> extra = {}) {
    // The output is built to be cut apart again: -D - puts the head on standard output before the
    // body, and -w adds a line break and the status code after it.
    std::vector<std::string> argv = {"curl", "-s", "-D", "-", "-w", "\n%{http_code}", url};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto out = run_capture(argv);
    CurlAnswer answer;
    // When curl could not be run the status stays 0, so the caller's check of the status fails
    // with a plain mismatch.
    if (!out) return answer;
    const std::string& text = out->out;
    // The last line break is the one -w wrote, since only digits follow it. Line breaks inside the
    // body come earlier and stay part of it.
    const auto last = text.rfind('\n');
    answer.status = std::atoi(text.c_str() + last + 1);
    // The head ends at the first blank line, whose four characters belong to neither part. With
    // split at 100 and last at 150, the body starts at 104 and is 46 characters long.
    const auto split = text.find("\r\n\r\n");
    answer.head = text.substr(0, split);
    answer.body = split == std::string::npos ? "" : text.substr(split + 4, last - split - 4);
    return answer;
}

// Origin is given by hand because curl sends none by itself. --data-binary sends the body
// unchanged, but curl would take a body that starts with @ as a file name.
std::vector<std::string> post_json(const std::string& origin, const std::string& body) {
    return {"-X", "POST", "-H", "Origin: " + origin, "-H", "Content-Type: application/json", "--data-binary", body};
}

// The cookie is kept as the whole name=value text, ready for a Cookie header, and the token goes
// into X-Mirabel-Token. Both stay empty when pairing failed.
struct Pairing {
    std::string cookie;
    std::string token;
};

Pairing pair_phone(Served& s) {
    // The guard is held only while the code is made. The server shares this mutex, so holding it
    // through the request could leave both sides waiting for each other.
    const std::string code = [&] {
        const std::lock_guard lock(s.guard);
        return s.pairing.new_code();
    }();
    const CurlAnswer paired = curl(s.base + "/api/pair", post_json(s.base, R"({"code":")" + code + R"("})"));
    Pairing p;
    const auto at = paired.head.find("mirabel_session=");
    if (at == std::string::npos) return p;
    // Cuts at the first semicolon, so "mirabel_session=abc; HttpOnly" gives "mirabel_session=abc"
    // without the attributes.
    p.cookie = paired.head.substr(at, paired.head.find(';', at) - at);
    auto body = parse_json_text(paired.body);
    if (body && body->contains("request_token")) p.token = (*body)["request_token"].get<std::string>();
    return p;
}

TEST(RemoteServer, APhonePairsWithTheCodeAndItsSessionActs) {
    Served s;
    ASSERT_NE(s.port, 0);
    const CurlAnswer page = curl(s.base + "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(test::contains(page.body, "Mirabel remote"));
    EXPECT_TRUE(test::contains(page.head, "Content-Security-Policy: default-src 'none'"));
    EXPECT_EQ(curl(s.base + "/api/state").status, 401);
    {
        // A code is open while the wrong one is tried, so the 403 is about the code sent and not
        // about there being none to match.
        const std::lock_guard lock(s.guard);
        s.pairing.new_code();
    }
    EXPECT_EQ(curl(s.base + "/api/pair", post_json(s.base, R"({"code":"12345x"})")).status, 403);

    // Pairs by hand instead of through pair_phone, because the cookie's attributes are checked in
    // the raw head.
    const CurlAnswer paired = [&] {
        std::string code;
        {
            const std::lock_guard lock(s.guard);
            code = s.pairing.new_code();
        }
        return curl(s.base + "/api/pair", post_json(s.base, R"({"code":")" + code + R"("})"));
    }();
    EXPECT_EQ(paired.status, 200);
    EXPECT_TRUE(test::contains(paired.head, "HttpOnly; SameSite=Strict"));
    // The callbacks are expected to have run by the time curl has its answer, so no waiting is
    // needed here.
    EXPECT_EQ(s.paired, 1);
    EXPECT_EQ(s.kept.size(), 1u);

    const Pairing phone = pair_phone(s);
    ASSERT_FALSE(phone.token.empty());
    auto act = post_json(s.base, R"({"kind":"seek_to","value":90})");
    // A request that acts carries the origin, the cookie and the token together. The search
    // further down only reads, and gets by with the cookie.
    act.insert(act.end(), {"-H", "Cookie: " + phone.cookie, "-H", "X-Mirabel-Token: " + phone.token});
    EXPECT_EQ(curl(s.base + "/api/command", act).status, 200);
    auto link = post_json(s.base, R"({"link":"https://youtu.be/dQw4w9WgXcQ?t=42","how":"now"})");
    link.insert(link.end(), {"-H", "Cookie: " + phone.cookie, "-H", "X-Mirabel-Token: " + phone.token});
    EXPECT_EQ(curl(s.base + "/api/link", link).status, 200);
    auto refused = post_json(s.base, R"({"link":"https://vimeo.com/1","how":"now"})");
    refused.insert(refused.end(), {"-H", "Cookie: " + phone.cookie, "-H", "X-Mirabel-Token: " + phone.token});
    const CurlAnswer refusal = curl(s.base + "/api/link", refused);
    EXPECT_EQ(refusal.status, 400);
    EXPECT_TRUE(test::contains(refusal.body, "Not a YouTube link"));
    const CurlAnswer found = curl(s.base + "/api/search?q=cats", {"-H", "Cookie: " + phone.cookie});
    EXPECT_TRUE(test::contains(found.body, R"("title":"Found: cats")"));
    auto play = post_json(s.base, R"({"id":"dQw4w9WgXcQ","how":"queue"})");
    play.insert(play.end(), {"-H", "Cookie: " + phone.cookie, "-H", "X-Mirabel-Token: " + phone.token});
    EXPECT_EQ(curl(s.base + "/api/play", play).status, 200);

    // The link gave how 0 and, from its t=42, start 42. The card queued by id gave how 2 and start
    // 0. The refused link left no record, so it was stopped before play().
    const std::lock_guard lock(s.actions.mutex);
    EXPECT_EQ(s.actions.commands, std::vector{PlayerCommand::Kind::SeekTo});
    EXPECT_EQ(s.actions.played, (std::vector<std::string>{"dQw4w9WgXcQ/0/42", "dQw4w9WgXcQ/2/0"}));
}

TEST(RemoteServer, TheStateWaitsForAChange) {
    Served s;
    const Pairing phone = pair_phone(s);
    RemoteState state;
    state.now.playing = true;
    state.now.card.id = "dQw4w9WgXcQ";
    state.now.position = 5;
    s.board.publish(state);
    // A state is already published, so seen=0 is answered without a further change. The revision
    // in that answer is what the next request names as seen.
    const CurlAnswer first = curl(s.base + "/api/state?seen=0", {"-H", "Cookie: " + phone.cookie});
    auto body = parse_json_text(first.body);
    ASSERT_TRUE(body.ok()) << first.body;
    const auto revision = (*body)["revision"].get<std::uint64_t>();
    EXPECT_EQ((*body)["now"]["position"], 5);
    // The next answer comes when the position moves.
    std::thread mover([&] {
        // It does not matter whether this publish comes before or after the request arrives.
        // Either way the board has moved past the revision named as seen, so the answer holds
        // position 6.
        state.now.position = 6;
        s.board.publish(state);
    });
    const CurlAnswer next =
        curl(s.base + "/api/state?seen=" + std::to_string(revision), {"-H", "Cookie: " + phone.cookie});
    // The thread uses state by reference, so it must end before state goes out of scope.
    mover.join();
    EXPECT_TRUE(test::contains(next.body, R"("position":6)")) << next.body;
}

TEST(RemoteServer, MisbehavingClientsAreRefusedAndOthersStillServed) {
    Served s;
    const Pairing phone = pair_phone(s);
    ASSERT_FALSE(phone.cookie.empty());
    // Each phase once the server has closed the last one's connections
    // (their threads end as they notice the close).
    std::string r, err;
    for (const char* phase : {"refusals", "slow", "crowd", "after"}) {
        // Waits at most 1000 times 10 ms, about ten seconds, so a connection that stays open fails
        // the assertion below instead of hanging the test.
        for (int i = 0; i < 1000 && s.server.open_connections() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(s.server.open_connections(), 0u) << phase;
        auto out = run_capture({"python3", MIRABEL_SOURCE_DIR "/tests/remote/misbehaving_clients.py",
                                std::to_string(s.port), phone.cookie, phone.token, phase});
        ASSERT_TRUE(out.ok());
        r += out->out;
        err += out->err;
    }
    SCOPED_TRACE(r + err);
    // The line break added to each text makes the status match to its end, so "good 200" is not
    // found in a line that goes on after it.
    for (const char* line : {"no_cookie 401", "no_token 403", "stolen_cookie_other_origin 403", "rebound_host 421",
                             "good 200", "oversized_body 413", "while_slow 200", "while_crowded 200", "after 200"}) {
        EXPECT_TRUE(test::contains(r, std::string(line) + "\n")) << line;
    }
    // A server may close the connection before the client has read the answer, so a closed
    // connection counts as a refusal as well as the status does.
    EXPECT_TRUE(test::contains(r, "oversized_chunked 413") || test::contains(r, "oversized_chunked closed"));
    EXPECT_TRUE(test::contains(r, "oversized_head 431") || test::contains(r, "oversized_head closed") ||
                test::contains(r, "oversized_head 413"));
    const std::lock_guard lock(s.actions.mutex);
    // Exactly one command came through all the phases, so the refused requests did not reach
    // command().
    EXPECT_EQ(s.actions.commands, std::vector{PlayerCommand::Kind::Pause});
}

TEST(RemoteServer, ATakenPortGivesTheNextOne) {
    PairingRules pairing;
    std::mutex guard;
    RecordedActions actions;
    RemoteBoard board;
    RemoteRoutes routes{actions, board};
    RemoteServer first{pairing, guard, routes, {}};
    RemoteServer second{pairing, guard, routes, {}};
    auto a = first.start("127.0.0.1", 0);
    ASSERT_TRUE(a.ok());
    // The first server still listens on this port, so the second has to settle on another, and
    // host() must name the port it really got.
    auto b = second.start("127.0.0.1", *a);
    ASSERT_TRUE(b.ok()) << b.error().message;
    EXPECT_NE(*b, *a);
    EXPECT_EQ(second.host(), "127.0.0.1:" + std::to_string(*b));
    // A part of an IPv4 address is at most 255, so this one cannot be listened on and start()
    // reports an error.
    EXPECT_FALSE(first.start("999.1.1.1").ok());
}

}  // namespace
}  // namespace mirabel
