// The service profile: the clients the program speaks as, as data. For each
// player client its name and version, the members of its request's
// context.client, its headers, the other members of its body, its endpoint
// and what its answers can be trusted to give; the order in which they are
// tried; and the clients of the search and of the web pages (channels,
// playlists, watch-next). The compiled-in profile holds today's identities;
// a profile read from text is checked whole before it is used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mirabel {

// One identity of the player endpoint.
struct ProfileClient {
    std::string name;      // clientName ("VISIONOS")
    std::string version;   // clientVersion ("1.02")
    std::int64_t id = 0;   // X-YouTube-Client-Name (101)
    std::string endpoint;  // path and query under the web API's host
    // context.client besides clientName, clientVersion and visitorData,
    // which the request sets.
    Json context = Json::object();
    // Headers after Content-Type and the two X-YouTube-Client ones, in order
    // ("Origin: https://www.youtube.com").
    std::vector<std::string> headers;
    // Body members besides context and videoId ("contentCheckOk", ...).
    Json body = Json::object();
    // What its answers can be trusted to give: direct addresses of adaptive
    // formats, of the combined (muxed) formats, and whether it plays videos
    // other clients are refused as age-restricted.
    bool adaptive = false;
    bool muxed = false;
    bool age_restricted = false;
};

// The search or web client: name, version and X-YouTube-Client-Name.
struct ProfileBrowser {
    std::string name;
    std::string version;
    std::int64_t id = 0;
};

struct ServiceProfile {
    std::int64_t serial = 0;             // 0: the compiled-in profile
    std::string date;                    // "2027-01-02"; "" for the compiled-in one
    std::vector<ProfileClient> clients;  // in the order they are tried
    ProfileBrowser search;
    ProfileBrowser web;
};

// At most this many player clients are kept of a profile (the rest are
// ignored), and a profile's text is at most this long.
inline constexpr std::size_t kMaxProfileClients = 12;
inline constexpr std::size_t kMaxProfileBytes = 64 * 1024;

// Reads a profile: unknown members are ignored; a client the program cannot
// speak (a member missing or malformed, a header or endpoint that could
// carry anything but itself, answers trusted for no direct address) is left
// out, and a profile left with no client, or without its search and web
// clients, is refused whole with the reason.
Result<ServiceProfile> read_service_profile(std::string_view text);

// The compiled-in profile: VISIONOS exactly as the program has always
// asked, then IOS and ANDROID (trusted for its combined itag 18 only).
const ServiceProfile& builtin_service_profile();
// Its text, in the format read_service_profile reads.
std::string_view builtin_service_profile_text();

// The player request of `client` for a video: compact JSON, members in
// ascending byte order, visitorData among context.client's members.
std::string client_player_body(const ProfileClient& client, const std::string& video_id,
                               const std::string& visitor_data);
// Its headers: Content-Type, the client's name and version, then its own.
std::vector<std::string> client_player_headers(const ProfileClient& client);

// The search and web clients every such request speaks as: the compiled-in
// profile's until a newer profile is taken (at start). Guarded: any thread
// may read them.
ProfileBrowser search_client();
ProfileBrowser web_client();
void use_browser_clients(const ServiceProfile& profile);

// How the profile in use is named in the settings: "built-in", or its date
// and serial ("2027-01-02 (7)").
std::string profile_label(const ServiceProfile& profile);

}  // namespace mirabel
