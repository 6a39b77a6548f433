#include "youtube/service_profile.hpp"

#include <gtest/gtest.h>

#include "youtube/channel.hpp"
#include "youtube/search.hpp"

namespace mirabel {
namespace {

// A small profile of one client, changed by each case.
Json one_client_profile() {
    return Json::parse(R"({"format":1,"serial":7,"date":"2027-01-02","order":["IOS"],
        "clients":[{"name":"IOS","version":"20.1","id":5,"endpoint":"/youtubei/v1/player?prettyPrint=false",
                    "context":{"deviceModel":"iPhone16,2","hl":"en"},"headers":["User-Agent: ios"],
                    "body":{"contentCheckOk":true},"gives":["adaptive"]}],
        "search":{"name":"MWEB","version":"2.1","id":2},"web":{"name":"WEB","version":"2.2","id":1}})");
}

TEST(ServiceProfile, TheCompiledInProfileIsTodaysIdentities) {
    const auto read = read_service_profile(builtin_service_profile_text());
    ASSERT_TRUE(read) << read.error().message;
    const ServiceProfile& p = builtin_service_profile();
    ASSERT_EQ(p.clients.size(), 3u);
    EXPECT_EQ(p.clients[0].name, "VISIONOS");
    EXPECT_EQ(p.clients[0].version, "1.02");
    EXPECT_EQ(p.clients[0].id, 101);
    EXPECT_TRUE(p.clients[0].adaptive && p.clients[0].muxed);
    EXPECT_EQ(p.clients[1].name, "IOS");
    EXPECT_TRUE(p.clients[1].adaptive);
    EXPECT_EQ(p.clients[2].name, "ANDROID");
    // ANDROID's adaptive formats come without addresses: only itag 18 counts.
    EXPECT_FALSE(p.clients[2].adaptive);
    EXPECT_TRUE(p.clients[2].muxed);
    for (const auto& c : p.clients) {
        EXPECT_NE(c.name, "TVHTML5");  // its addresses need the n transform
        EXPECT_EQ(c.endpoint, "/youtubei/v1/player?prettyPrint=false");
    }
    // The search and web requests speak as these clients.
    EXPECT_EQ(p.search.name, kInnerTubeClientName);
    EXPECT_EQ(p.search.version, kInnerTubeClientVersion);
    EXPECT_EQ(p.web.name, "WEB");
    EXPECT_EQ(p.web.version, kWebClientVersion);
    EXPECT_EQ(p.web.id, 1);
    EXPECT_EQ(profile_label(p), "built-in");
}

TEST(ServiceProfile, ARequestIsBuiltFromTheClientsData) {
    auto p = read_service_profile(one_client_profile().dump());
    ASSERT_TRUE(p);
    EXPECT_EQ(profile_label(*p), "2027-01-02 (7)");
    const ProfileClient& ios = p->clients.at(0);
    EXPECT_EQ(client_player_body(ios, "vid", "VD"),
              R"({"contentCheckOk":true,"context":{"client":{"clientName":"IOS","clientVersion":"20.1",)"
              R"("deviceModel":"iPhone16,2","hl":"en","visitorData":"VD"}},"videoId":"vid"})");
    EXPECT_EQ(client_player_headers(ios),
              (std::vector<std::string>{"Content-Type: application/json", "X-YouTube-Client-Name: 5",
                                        "X-YouTube-Client-Version: 20.1", "User-Agent: ios"}));
}

struct ProfileCase {
    const char* name;
    std::function<void(Json&)> change;
    const char* refusal;  // nullptr: read, with the clients below
    std::vector<std::string> clients;
};

TEST(ServiceProfile, WhatIsReadAndWhatIsRefused) {
    const ProfileCase cases[] = {
        {"unknown members are ignored",
         [](Json& j) {
             j["future"] = {1, 2};
             j["clients"][0]["poToken"] = "x";
         },
         nullptr,
         {"IOS"}},
        {"no order: as listed",
         [](Json& j) {
             j.erase("order");
             j["clients"].push_back(j["clients"][0]);
             j["clients"][1]["name"] = "TV";
         },
         nullptr,
         {"IOS", "TV"}},
        {"the order decides, unnamed clients are not asked",
         [](Json& j) {
             j["clients"].push_back(j["clients"][0]);
             j["clients"][1]["name"] = "TV";
             j["order"] = {"TV", "NOBODY"};
         },
         nullptr,
         {"TV"}},
        {"a client the program cannot speak is left out",
         [](Json& j) {
             j["clients"].push_back(j["clients"][0]);
             j["clients"][1]["name"] = "SABR";
             j["clients"][1]["gives"] = {"sabr"};
             j["order"] = {"SABR", "IOS"};
         },
         nullptr,
         {"IOS"}},
        {"a profile of clients it cannot speak",
         [](Json& j) { j["clients"][0]["gives"] = {"cipher"}; },
         "it names no client this program can speak",
         {}},
        {"a header that would start another",
         [](Json& j) { j["clients"][0]["headers"] = {"A: b\r\nCookie: x"}; },
         "it names no client this program can speak",
         {}},
        {"a header the request sets itself",
         [](Json& j) { j["clients"][0]["headers"] = {"Content-Type: text/x"}; },
         "it names no client this program can speak",
         {}},
        {"an endpoint on another host",
         [](Json& j) { j["clients"][0]["endpoint"] = "https://evil.example/youtubei/v1/player"; },
         "it names no client this program can speak",
         {}},
        {"an endpoint that is an option",
         [](Json& j) { j["clients"][0]["endpoint"] = "-o/tmp/x"; },
         "it names no client this program can speak",
         {}},
        {"no client number",
         [](Json& j) { j["clients"][0].erase("id"); },
         "it names no client this program can speak",
         {}},
        {"no search client", [](Json& j) { j.erase("search"); }, "it names no search client", {}},
        {"an incomplete web client", [](Json& j) { j["web"]["version"] = ""; }, "its web client is incomplete", {}},
        {"another format", [](Json& j) { j["format"] = 2; }, "its format is not one this program reads", {}},
        {"not an object", [](Json& j) { j = Json::array(); }, "it is not a profile", {}},
    };
    for (const auto& c : cases) {
        Json j = one_client_profile();
        c.change(j);
        const auto read = read_service_profile(j.dump());
        if (!c.refusal) {
            ASSERT_TRUE(read) << c.name << ": " << read.error().message;
            std::vector<std::string> names;
            for (const auto& client : read->clients) names.push_back(client.name);
            EXPECT_EQ(names, c.clients) << c.name;
        } else {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().message, c.refusal) << c.name;
        }
    }
    EXPECT_FALSE(read_service_profile("{\"format\":1,"));  // a damaged file
    EXPECT_EQ(read_service_profile(std::string(kMaxProfileBytes + 1, ' ')).error().message, "it is too large");
}

TEST(ServiceProfile, WhatTheRequestSetsIsNotTheProfilesToGive) {
    Json j = one_client_profile();
    j["clients"][0]["context"]["clientName"] = "WEB";
    j["clients"][0]["context"]["visitorData"] = "theirs";
    j["clients"][0]["body"]["videoId"] = "other";
    auto p = read_service_profile(j.dump());
    ASSERT_TRUE(p);
    const std::string body = client_player_body(p->clients[0], "vid", "");
    EXPECT_EQ(body.find("WEB"), std::string::npos) << body;
    EXPECT_EQ(body.find("theirs"), std::string::npos) << body;
    EXPECT_EQ(body.find("other"), std::string::npos) << body;
    EXPECT_EQ(body.find("visitorData"), std::string::npos) << body;
}

// A newer profile's search and web clients are what those requests speak
// as from then on.
TEST(ServiceProfile, SearchAndWebRequestsSpeakAsTheProfileInUse) {
    const std::string search_before = search_body("cats", "US");
    const std::string channel_before = channel_browse_body("UCsXVk37bltHxD1rDPwtNM8Q", "US");
    EXPECT_NE(search_before.find(R"("clientName":"MWEB","clientVersion":"2.20240901.01.00")"), std::string::npos);
    EXPECT_NE(channel_before.find(R"("clientName":"WEB","clientVersion":"2.20260519.10.00")"), std::string::npos);
    auto newer = read_service_profile(one_client_profile().dump());
    ASSERT_TRUE(newer);
    use_browser_clients(*newer);
    EXPECT_NE(search_body("cats", "US").find(R"("clientName":"MWEB","clientVersion":"2.1")"), std::string::npos);
    EXPECT_NE(channel_browse_body("UCsXVk37bltHxD1rDPwtNM8Q", "US").find(R"("clientName":"WEB","clientVersion":"2.2")"),
              std::string::npos);
    use_browser_clients(builtin_service_profile());
    EXPECT_EQ(search_body("cats", "US"), search_before);
    EXPECT_EQ(channel_browse_body("UCsXVk37bltHxD1rDPwtNM8Q", "US"), channel_before);
}

}  // namespace
}  // namespace mirabel
