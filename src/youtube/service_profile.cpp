#include "youtube/service_profile.hpp"

#include <algorithm>
#include <mutex>

namespace mirabel {

namespace {

// Today's identities. VISIONOS is the request the program has always made;
// IOS and ANDROID are the identities whose recorded answers carry direct
// addresses (ANDROID's adaptive formats have come without them since 2026,
// so only its combined itag 18 is trusted). TVHTML5 is left out: its
// addresses need the "n" parameter transformed before they serve.
constexpr std::string_view kBuiltinProfile = R"profile({
  "format": 1,
  "serial": 0,
  "order": ["VISIONOS", "IOS", "ANDROID"],
  "clients": [
    {
      "name": "VISIONOS",
      "version": "1.02",
      "id": 101,
      "endpoint": "/youtubei/v1/player?prettyPrint=false",
      "context": {
        "deviceMake": "Apple", "deviceModel": "RealityDevice17,1", "gl": "US", "hl": "en",
        "osName": "visionOS", "osVersion": "26.5.23O471",
        "userAgent": "Mozilla/5.0 (Macintosh; Intel Mac OS X 15_7_3) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.0 Safari/605.1.15"
      },
      "headers": [
        "Origin: https://www.youtube.com",
        "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 15_7_3) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.0 Safari/605.1.15"
      ],
      "body": {
        "contentCheckOk": true,
        "playbackContext": {"contentPlaybackContext": {"html5Preference": "HTML5_PREF_WANTS", "signatureTimestamp": 20717}},
        "racyCheckOk": true
      },
      "gives": ["adaptive", "muxed"]
    },
    {
      "name": "IOS",
      "version": "19.28.1",
      "id": 5,
      "endpoint": "/youtubei/v1/player?prettyPrint=false",
      "context": {
        "deviceMake": "Apple", "deviceModel": "iPhone16,2", "gl": "US", "hl": "en",
        "osName": "iPhone", "osVersion": "17.5.1.21F90",
        "userAgent": "com.google.ios.youtube/19.28.1 (iPhone16,2; U; CPU iOS 17_5_1 like Mac OS X; US)"
      },
      "headers": [
        "Origin: https://www.youtube.com",
        "User-Agent: com.google.ios.youtube/19.28.1 (iPhone16,2; U; CPU iOS 17_5_1 like Mac OS X; US)"
      ],
      "body": {"contentCheckOk": true, "racyCheckOk": true},
      "gives": ["adaptive", "muxed"]
    },
    {
      "name": "ANDROID",
      "version": "19.13.36",
      "id": 3,
      "endpoint": "/youtubei/v1/player?prettyPrint=false",
      "context": {
        "androidSdkVersion": 34, "gl": "US", "hl": "en", "osName": "Android", "osVersion": "14",
        "userAgent": "com.google.android.youtube/19.13.36 (Linux; U; Android 14) gzip"
      },
      "headers": [
        "Origin: https://www.youtube.com",
        "User-Agent: com.google.android.youtube/19.13.36 (Linux; U; Android 14) gzip"
      ],
      "body": {"contentCheckOk": true, "params": "CgIIAQ%3D%3D", "racyCheckOk": true},
      "gives": ["muxed"]
    }
  ],
  "search": {"name": "MWEB", "version": "2.20240901.01.00", "id": 2},
  "web": {"name": "WEB", "version": "2.20260519.10.00", "id": 1}
})profile";

const Json* profile_member(const Json& j, const char* name) {
    if (!j.is_object()) return nullptr;
    const auto it = j.find(name);
    return it == j.end() ? nullptr : &*it;
}

std::string profile_string(const Json& j, const char* name) {
    const Json* m = profile_member(j, name);
    return m && m->is_string() ? m->get<std::string>() : std::string();
}

// A whole number in [1, max], else 0.
std::int64_t profile_number(const Json& j, const char* name, std::int64_t max) {
    const Json* m = profile_member(j, name);
    if (!m || !m->is_number_integer()) return 0;
    const auto v = m->get<std::int64_t>();
    return v >= 1 && v <= max ? v : 0;
}

// Printable ASCII without spaces, of a sensible length: names and versions.
bool plain_token(const std::string& s, std::size_t max) {
    return !s.empty() && s.size() <= max &&
           std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 0x7f && c != '"' && c != '\\'; });
}

// "Name: value": a header name of token characters, a value of printable
// characters (never a line break that would start another header).
bool header_line(const std::string& h) {
    const auto colon = h.find(": ");
    if (colon == std::string::npos || colon == 0 || h.size() > 1024) return false;
    const bool name_ok = std::all_of(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    const bool value_ok = std::all_of(h.begin() + static_cast<std::ptrdiff_t>(colon), h.end(),
                                      [](char c) { return static_cast<unsigned char>(c) >= ' ' && c != 0x7f; });
    return name_ok && value_ok;
}

// The path of the web API, with no host, no scheme and nothing curl would
// read as an option.
bool endpoint_path(const std::string& e) {
    return e.starts_with("/youtubei/v1/") && e.size() <= 200 && std::all_of(e.begin(), e.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("/?=&_-.%").find(c) != std::string_view::npos;
           });
}

// The headers the request sets itself are not the profile's to give.
bool own_header(const std::string& h) {
    std::string name = h.substr(0, h.find(':'));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "content-type" || name == "x-youtube-client-name" || name == "x-youtube-client-version" ||
           name == "content-length" || name == "host";
}

Result<std::vector<std::string>> read_headers(const Json& client) {
    std::vector<std::string> out;
    const Json* headers = profile_member(client, "headers");
    if (!headers) return out;
    if (!headers->is_array() || headers->size() > 16) return Error{"its headers are not a short list"};
    for (const auto& h : *headers) {
        if (!h.is_string() || !header_line(h.get<std::string>()) || own_header(h.get<std::string>())) {
            return Error{"a header that is not one plain header line"};
        }
        out.push_back(h.get<std::string>());
    }
    return out;
}

// What the client's answers can be trusted to give; unknown words ignored.
void read_gives(const Json& client, ProfileClient& out) {
    const Json* gives = profile_member(client, "gives");
    if (!gives || !gives->is_array()) return;
    for (const auto& g : *gives) {
        if (!g.is_string()) continue;
        const auto& word = g.get_ref<const std::string&>();
        if (word == "adaptive") out.adaptive = true;
        if (word == "muxed") out.muxed = true;
        if (word == "age-restricted") out.age_restricted = true;
    }
}

Result<ProfileClient> read_client(const Json& j) {
    if (!j.is_object()) return Error{"not an object"};
    ProfileClient c;
    c.name = profile_string(j, "name");
    c.version = profile_string(j, "version");
    c.id = profile_number(j, "id", 9999);
    c.endpoint = profile_string(j, "endpoint");
    if (!plain_token(c.name, 64)) return Error{"no name"};
    if (!plain_token(c.version, 64) || c.id == 0) return Error{"no version or client number"};
    if (!endpoint_path(c.endpoint)) return Error{"an endpoint that is not a path of the web API"};
    for (auto [name, target] : {std::pair{"context", &c.context}, std::pair{"body", &c.body}}) {
        if (const Json* m = profile_member(j, name)) {
            if (!m->is_object()) return Error{std::string("its ") + name + " is not an object"};
            *target = *m;
        }
    }
    for (const char* set_here : {"clientName", "clientVersion", "visitorData"}) c.context.erase(set_here);
    for (const char* set_here : {"context", "videoId"}) c.body.erase(set_here);
    auto headers = read_headers(j);
    if (!headers) return headers.error();
    c.headers = std::move(*headers);
    read_gives(j, c);
    if (!c.adaptive && !c.muxed) return Error{"its answers are trusted for no direct address"};
    return c;
}

Result<ProfileBrowser> read_browser(const Json& profile, const char* which) {
    const Json* j = profile_member(profile, which);
    if (!j) return Error{std::string("it names no ") + which + " client"};
    ProfileBrowser b{profile_string(*j, "name"), profile_string(*j, "version"), profile_number(*j, "id", 9999)};
    if (!plain_token(b.name, 64) || !plain_token(b.version, 64) || b.id == 0) {
        return Error{std::string("its ") + which + " client is incomplete"};
    }
    return b;
}

// The clients in the profile's order (its "order" names; without one, as
// listed), each name once, those it cannot speak left out.
std::vector<ProfileClient> ordered_clients(const Json& profile) {
    std::vector<ProfileClient> listed;
    if (const Json* clients = profile_member(profile, "clients"); clients && clients->is_array()) {
        for (const auto& c : *clients) {
            auto client = read_client(c);
            if (client && std::none_of(listed.begin(), listed.end(),
                                       [&](const ProfileClient& l) { return l.name == client->name; })) {
                listed.push_back(std::move(*client));
            }
        }
    }
    const Json* order = profile_member(profile, "order");
    if (!order || !order->is_array()) return listed;
    std::vector<ProfileClient> out;
    for (const auto& name : *order) {
        if (!name.is_string()) continue;
        auto it = std::find_if(listed.begin(), listed.end(), [&](const ProfileClient& c) { return c.name == name; });
        if (it != listed.end() && out.size() < kMaxProfileClients) {
            out.push_back(*it);
            listed.erase(it);
        }
    }
    return out;
}

}  // namespace

Result<ServiceProfile> read_service_profile(std::string_view text) {
    if (text.size() > kMaxProfileBytes) return Error{"it is too large"};
    auto json = parse_json_text(text);
    if (!json) return Error{"it is not JSON (" + json.error().message + ")"};
    if (!json->is_object()) return Error{"it is not a profile"};
    if (profile_number(*json, "format", 1000) != 1) return Error{"its format is not one this program reads"};
    ServiceProfile p;
    if (const Json* serial = profile_member(*json, "serial"); serial && serial->is_number_integer()) {
        p.serial = std::max<std::int64_t>(0, serial->get<std::int64_t>());
    }
    p.date = profile_string(*json, "date");
    if (!p.date.empty() && !plain_token(p.date, 32)) return Error{"its date is not a date"};
    p.clients = ordered_clients(*json);
    if (p.clients.size() > kMaxProfileClients) p.clients.resize(kMaxProfileClients);
    if (p.clients.empty()) return Error{"it names no client this program can speak"};
    auto search = read_browser(*json, "search");
    if (!search) return search.error();
    auto web = read_browser(*json, "web");
    if (!web) return web.error();
    p.search = std::move(*search);
    p.web = std::move(*web);
    return p;
}

std::string_view builtin_service_profile_text() { return kBuiltinProfile; }

const ServiceProfile& builtin_service_profile() {
    // Read once and never destroyed: the resolvers' threads may use it up to
    // the process's end. The tests check that the compiled-in text reads whole.
    static const ServiceProfile* const profile = [] {
        auto p = read_service_profile(kBuiltinProfile);
        return new ServiceProfile(p ? std::move(*p) : ServiceProfile{});
    }();
    return *profile;
}

std::string client_player_body(const ProfileClient& client, const std::string& video_id,
                               const std::string& visitor_data) {
    Json context = client.context;
    context["clientName"] = client.name;
    context["clientVersion"] = client.version;
    if (!visitor_data.empty()) context["visitorData"] = visitor_data;
    Json body = client.body;
    body["context"] = Json{{"client", std::move(context)}};
    body["videoId"] = video_id;
    return dump_json(body, -1);
}

std::vector<std::string> client_player_headers(const ProfileClient& client) {
    std::vector<std::string> headers = {"Content-Type: application/json",
                                        "X-YouTube-Client-Name: " + std::to_string(client.id),
                                        "X-YouTube-Client-Version: " + client.version};
    headers.insert(headers.end(), client.headers.begin(), client.headers.end());
    return headers;
}

namespace {

struct BrowserClients {
    std::mutex mutex;
    ProfileBrowser search;
    ProfileBrowser web;
};

// Made at first use and never destroyed: request threads read it to the end.
BrowserClients& browser_clients() {
    static BrowserClients* const clients =
        new BrowserClients{{}, builtin_service_profile().search, builtin_service_profile().web};
    return *clients;
}

}  // namespace

ProfileBrowser search_client() {
    BrowserClients& c = browser_clients();
    std::lock_guard lock(c.mutex);
    return c.search;
}

ProfileBrowser web_client() {
    BrowserClients& c = browser_clients();
    std::lock_guard lock(c.mutex);
    return c.web;
}

void use_browser_clients(const ServiceProfile& profile) {
    BrowserClients& c = browser_clients();
    std::lock_guard lock(c.mutex);
    c.search = profile.search;
    c.web = profile.web;
}

std::string profile_label(const ServiceProfile& profile) {
    if (profile.serial == 0) return "built-in";
    return (profile.date.empty() ? std::string("serial") : profile.date) + " (" + std::to_string(profile.serial) + ")";
}

}  // namespace mirabel
