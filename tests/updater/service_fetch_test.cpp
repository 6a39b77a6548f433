/*
 * Checks when the server may be asked again, given the text of the last check's time, and how a
 * profile and its signature are fetched from a loopback server. The fetch needs both answers: it
 * returns the two texts as served, or an error that tells which one was not offered.
 */
#include "updater/service_fetch.hpp"

#include <gtest/gtest.h>

#include "support/http_server.hpp"

namespace mirabel {
namespace {

TEST(ServiceFetch, TheServerIsAskedAtMostOnceADay) {
    const std::int64_t now = 1'800'000'000;
    EXPECT_TRUE(service_check_due(std::nullopt, now));
    EXPECT_TRUE(service_check_due(std::string("damaged"), now));
    EXPECT_FALSE(service_check_due(std::to_string(now - 60) + "\n", now));
    // One second short of the interval is still too early; the full interval is due.
    EXPECT_FALSE(service_check_due(std::to_string(now - kServiceCheckSeconds + 1), now));
    EXPECT_TRUE(service_check_due(std::to_string(now - kServiceCheckSeconds), now));
    EXPECT_TRUE(service_check_due(std::to_string(now + 3600), now));  // a clock set back
}

TEST(ServiceFetch, TheProfileAndItsSignatureNextToTheCatalogue) {
    test::LocalHttpServer server(Json{{"/a/api/v1/service.json", {{"body", "{\"format\":1}"}}},
                                      {"/a/api/v1/service.json.sig", {{"body", "c2ln\n"}}},
                                      {"/b/api/v1/service.json", {{"body", "{}"}}}});
    ASSERT_TRUE(server.ok());
    UpdaterConfig config;
    // The path in base_url is kept, so one server can play three different ones.
    config.base_url = server.base() + "/a";
    auto offer = fetch_service_offer(config);
    ASSERT_TRUE(offer) << offer.error().message;
    EXPECT_EQ(offer->text, "{\"format\":1}");
    EXPECT_EQ(offer->signature, "c2ln\n");
    // A server that has none (404) offers none: nothing to refuse or say.
    config.base_url = server.base() + "/none";
    EXPECT_EQ(fetch_service_offer(config).error().message, "no profile offered");
    config.base_url = server.base() + "/b";
    EXPECT_EQ(fetch_service_offer(config).error().message, "no signature offered");
}

}  // namespace
}  // namespace mirabel
