/*
 * Decides in which order the clients of a service profile are asked, from which of them last
 * worked and which were lately refused, and keeps one visitor data value beside that. The free
 * functions are pure: they take a memory and a time and return an order, a changed memory or its
 * JSON text. ClientChain holds the state they work on, reads it from two files when built, and
 * guards it with one mutex. Callers take order(), then report each outcome through worked() or
 * refused(), which shapes the next order.
 */
#include "player/answer/client_chain.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/file_io.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "storage/record_file.hpp"

namespace mirabel {

namespace {

// A time later than `now`, as after the clock was set back, counts as outside the memory, so it
// cannot hold a client in place for longer than the window.
bool within_memory(std::int64_t since, std::int64_t now) { return since <= now && now - since < kClientMemorySeconds; }

// A missing or mistyped field gives 0, which for a real clock lies long past: an entry without its
// time has no effect on the order.
std::int64_t memory_integer(const Json& j, const char* name) {
    const auto it = j.find(name);
    return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

std::string memory_string(const Json& j, const char* name) {
    const auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Clients not benched come first in the profile's order, then the benched ones, longest benched
// first; none is left out. With A, B, C, D in the profile, A benched at 200, C at 100 and D the
// last that worked, all within the window, the order is D, B, C, A.
std::vector<ProfileClient> asking_order(const ServiceProfile& profile, const ClientMemory& memory, std::int64_t now) {
    std::vector<ProfileClient> front;
    std::vector<ProfileClient> back;
    const auto benched_since = [&](const std::string& name) -> std::optional<std::int64_t> {
        for (const auto& b : memory.benched) {
            if (b.client == name && within_memory(b.since, now)) return b.since;
        }
        return std::nullopt;
    };
    for (const auto& c : profile.clients) (benched_since(c.name) ? back : front).push_back(c);
    std::stable_sort(back.begin(), back.end(), [&](const ProfileClient& a, const ProfileClient& b) {
        // Both dereferences hold because each client in `back` got there by having a bench time,
        // looked up with the same `now`.
        return *benched_since(a.name) < *benched_since(b.name);
    });
    if (!memory.last_worked.empty() && within_memory(memory.worked_at, now)) {
        const auto it = std::find_if(front.begin(), front.end(),
                                     [&](const ProfileClient& c) { return c.name == memory.last_worked; });
        // Moves that one client to the front and shifts those before it back by one, their order
        // kept. A last worked client that is benched is not in `front` and gains no lead.
        if (it != front.end()) std::rotate(front.begin(), it, it + 1);
    }
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

ClientMemory remember_worked(ClientMemory memory, const std::string& client, std::int64_t now) {
    memory.last_worked = client;
    memory.worked_at = now;
    std::erase_if(memory.benched, [&](const ClientMemory::Benched& b) { return b.client == client; });
    return memory;
}

// The client's older entry goes first, so it has one entry with the newest time; lapsed entries
// are cleared on the way. New entries join at the end, so past the limit the one dropped has stood
// in the list longest.
ClientMemory remember_refused(ClientMemory memory, const std::string& client, std::int64_t now) {
    std::erase_if(memory.benched,
                  [&](const ClientMemory::Benched& b) { return b.client == client || !within_memory(b.since, now); });
    memory.benched.push_back({client, now});
    if (memory.benched.size() > kMaxProfileClients) memory.benched.erase(memory.benched.begin());
    // Without this a client just refused would get its lead back as soon as its bench lapsed, if
    // its success were still within the window.
    if (memory.last_worked == client) memory.last_worked.clear();
    return memory;
}

// Text that is not a JSON object gives an empty memory, which leaves the profile's order as it is.
// Bench entries without a client name are skipped, and those past kMaxProfileClients are ignored.
ClientMemory read_client_memory(std::string_view text) {
    ClientMemory memory;
    auto json = parse_json_text(text);
    if (!json || !json->is_object()) return memory;
    memory.last_worked = memory_string(*json, "lastWorked");
    memory.worked_at = memory_integer(*json, "workedAt");
    if (const auto it = json->find("benched"); it != json->end() && it->is_array()) {
        for (const auto& b : *it) {
            if (!b.is_object() || memory.benched.size() >= kMaxProfileClients) continue;
            std::string client = memory_string(b, "client");
            if (!client.empty()) memory.benched.push_back({std::move(client), memory_integer(b, "since")});
        }
    }
    return memory;
}

std::string client_memory_text(const ClientMemory& memory) {
    OrderedJson j = OrderedJson::object();
    j["lastWorked"] = memory.last_worked;
    j["workedAt"] = memory.worked_at;
    j["benched"] = OrderedJson::array();
    for (const auto& b : memory.benched) j["benched"].push_back(OrderedJson{{"client", b.client}, {"since", b.since}});
    return dump_json(j, 2) + "\n";
}

// Accepts 1 to 1024 characters of the two base64 alphabets, with '=' and '%' for padding and
// percent escapes; quotes, spaces and line breaks are thus refused.
bool plausible_visitor_data(const std::string& value) {
    return !value.empty() && value.size() <= 1024 && std::all_of(value.begin(), value.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '%' || c == '=' || c == '+' || c == '/';
    });
}

VisitorData read_visitor_data(std::string_view text) {
    auto json = parse_json_text(text);
    if (!json || !json->is_object()) return {};
    VisitorData v{memory_string(*json, "visitorData"), memory_integer(*json, "fetched")};
    // Also covers a missing field: it reads as an empty string, which is not plausible, and the
    // time is then dropped with it.
    return plausible_visitor_data(v.value) ? v : VisitorData{};
}

std::string visitor_data_text(const VisitorData& visitor) {
    OrderedJson j = OrderedJson::object();
    j["visitorData"] = visitor.value;
    j["fetched"] = visitor.fetched;
    return dump_json(j, 2) + "\n";
}

ClientChain::ClientChain(std::string cache_dir, WallClock now, const ServiceProfile& profile)
    : dir_(std::move(cache_dir)), clock_(std::move(now)), profile_(profile) {
    // With no directory nothing is read or written, and the memory lasts as long as the object.
    if (dir_.empty()) return;
    if (auto text = read_file(dir_ + "/clients.json", kClientMemoryBytes)) memory_ = read_client_memory(*text);
    if (auto text = read_file(dir_ + "/visitor.json", kClientMemoryBytes)) visitor_ = read_visitor_data(*text);
}

std::int64_t ClientChain::now() const {
    if (clock_) return clock_();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<ProfileClient> ClientChain::order() {
    std::lock_guard lock(mutex_);
    return asking_order(profile_, memory_, now());
}

// The memory stays: benches and the last success are kept by client name, so they apply to clients
// of the same name in the new profile.
void ClientChain::use_profile(ServiceProfile profile) {
    std::lock_guard lock(mutex_);
    profile_ = std::move(profile);
}

ServiceProfile ClientChain::profile() {
    std::lock_guard lock(mutex_);
    return profile_;
}

void ClientChain::worked(const std::string& client) {
    std::lock_guard lock(mutex_);
    // Copied before memory_ is moved from, to compare the two states below.
    const ClientMemory before = memory_;
    memory_ = remember_worked(std::move(memory_), client, now());
    // The same client working again within the hour of the time kept is
    // not written (one write an hour at most while all goes well); the kept
    // time stays, so its lead may end up to an hour before six hours of the
    // last success.
    if (before.last_worked == client && before.benched == memory_.benched &&
        memory_.worked_at - before.worked_at < 3600) {
        // Putting the written time back lets the hour run out. With successes at 0, 1800 and 3600
        // the third is written, 3600 after the kept 0; had the kept time moved to 1800, steady
        // successes would keep putting off the write.
        memory_.worked_at = before.worked_at;
        return;
    }
    save_memory();
}

void ClientChain::refused(const std::string& client) {
    std::lock_guard lock(mutex_);
    memory_ = remember_refused(std::move(memory_), client, now());
    log_line("[Player] " + client + " goes to the back of the order for six hours");
    save_memory();
}

// Called with mutex_ held, by worked() and refused(). A failed write is ignored, as memory_ still
// guides this run.
void ClientChain::save_memory() {
    if (!dir_.empty()) (void)save_record(dir_ + "/clients.json", client_memory_text(memory_));
}

// The age is not looked at here: a value past its time is still handed out until a newer one is
// offered.
std::string ClientChain::visitor_data() {
    std::lock_guard lock(mutex_);
    return visitor_.value;
}

void ClientChain::offered_visitor_data(const std::string& value) {
    if (!plausible_visitor_data(value)) return;
    std::lock_guard lock(mutex_);
    const std::int64_t t = now();
    // The value kept stands until kVisitorDataSeconds have passed, so later offers do not replace
    // it or cause a write. A fetch time ahead of the clock does not count as fresh, and the offer
    // is taken.
    if (!visitor_.value.empty() && t >= visitor_.fetched && t - visitor_.fetched < kVisitorDataSeconds) return;
    visitor_ = VisitorData{value, t};
    log_line("[Player] Visitor data kept for a day");
    if (!dir_.empty()) (void)save_record(dir_ + "/visitor.json", visitor_data_text(visitor_));
}

}  // namespace mirabel
