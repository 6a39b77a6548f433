/*
 * Checks the order in which clients are asked and what is remembered between runs. The first tests
 * use plain functions that take a ClientMemory and a time and return a new memory or an order; the
 * later ones use ClientChain, which takes a folder and a clock and saves its memory there. Time is
 * always supplied by the test, so hours pass without waiting.
 */
#include "player/answer/client_chain.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace mirabel {
namespace {

std::vector<std::string> names(const std::vector<ProfileClient>& clients) {
    std::vector<std::string> out;
    for (const auto& c : clients) out.push_back(c.name);
    return out;
}

using Names = std::vector<std::string>;
// Times here are in seconds, so six hours are 21600.
constexpr std::int64_t kHour = 3600;

TEST(ClientOrder, RefusedToTheBackTheLastThatWorkedFirstForSixHours) {
    const ServiceProfile& p = builtin_service_profile();
    const std::int64_t t = 1'800'000'000;
    EXPECT_EQ(names(asking_order(p, {}, t)), (Names{"VISIONOS", "IOS", "ANDROID"}));
    ClientMemory m = remember_refused({}, "VISIONOS", t);
    m = remember_worked(m, "IOS", t);
    // IOS worked and leads, VISIONOS was refused and goes last, and ANDROID, with nothing
    // remembered, keeps its place between them.
    EXPECT_EQ(names(asking_order(p, m, t + 1)), (Names{"IOS", "ANDROID", "VISIONOS"}));
    // Two at the back: the longest refused comes first of them.
    m = remember_refused(m, "IOS", t + 10);
    m = remember_worked(m, "ANDROID", t + 10);
    EXPECT_EQ(names(asking_order(p, m, t + 20)), (Names{"ANDROID", "VISIONOS", "IOS"}));
    // One second before the limit the refusal of VISIONOS, made at t, still counts. The check
    // after it is at t + 6 h + 10, when the entries made at t + 10 are exactly six hours old and
    // no longer count.
    EXPECT_EQ(names(asking_order(p, m, t + 6 * kHour - 1)), (Names{"ANDROID", "VISIONOS", "IOS"}));
    // Six hours on, the profile's order again.
    EXPECT_EQ(names(asking_order(p, m, t + 6 * kHour + 10)), (Names{"VISIONOS", "IOS", "ANDROID"}));
    // A client that works again leaves the back.
    m = remember_worked(m, "VISIONOS", t + 30);
    // Only the latest success leads: ANDROID worked too, but earlier, so it falls behind VISIONOS.
    EXPECT_EQ(names(asking_order(p, m, t + 40)), (Names{"VISIONOS", "ANDROID", "IOS"}));
    // A clock set back reads as nothing remembered.
    EXPECT_EQ(names(asking_order(p, m, t - kHour)), (Names{"VISIONOS", "IOS", "ANDROID"}));
}

TEST(ClientOrder, TheMemoryIsBoundedAndADamagedFileIsNothingRemembered) {
    ClientMemory m;
    // Forty different names are more than the memory holds; the newest refusal must survive, at
    // the back.
    for (int i = 0; i < 40; ++i) m = remember_refused(m, "C" + std::to_string(i), 100);
    EXPECT_EQ(m.benched.size(), kMaxProfileClients);
    EXPECT_EQ(m.benched.back().client, "C39");
    EXPECT_EQ(read_client_memory(client_memory_text(m)), m);
    // The last text is valid JSON with values of the wrong types, which must also read as an empty
    // memory.
    for (const char* damaged : {"", "{", "[]", R"({"benched":7,"lastWorked":3})"}) {
        EXPECT_EQ(read_client_memory(damaged), ClientMemory{}) << damaged;
    }
}

TEST(ClientChain, TheOrderIsKeptAcrossARestartAndResetAfterSixHours) {
    test::TempDir dir;
    std::int64_t now = 1'800'000'000;
    // The clock reads now by reference, so changing now moves the time for each chain built on it.
    const auto clock = [&now] { return now; };
    {
        // The inner scope destroys this chain first, so the next one can know the order only from
        // the folder.
        ClientChain chain(dir.path(), clock);
        chain.refused("VISIONOS");
        chain.worked("IOS");
    }
    ClientChain again(dir.path(), clock);
    EXPECT_EQ(names(again.order()), (Names{"IOS", "ANDROID", "VISIONOS"}));
    now += 6 * kHour;
    EXPECT_EQ(names(again.order()), (Names{"VISIONOS", "IOS", "ANDROID"}));
    EXPECT_EQ(names(ClientChain(dir.path(), clock).order()), (Names{"VISIONOS", "IOS", "ANDROID"}));
    // Without a folder nothing is kept on the card.
    ClientChain none("", clock);
    // The refusal still counts within this object, though it has no folder to write to.
    none.refused("VISIONOS");
    EXPECT_EQ(names(none.order()), (Names{"IOS", "ANDROID", "VISIONOS"}));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"clients.json"}));
}

TEST(ClientChain, VisitorDataIsKeptForADay) {
    test::TempDir dir;
    std::int64_t now = 1'800'000'000;
    const auto clock = [&now] { return now; };
    ClientChain chain(dir.path(), clock);
    EXPECT_EQ(chain.visitor_data(), "");
    // A value with spaces and a quote is not taken, and the store stays empty.
    chain.offered_visitor_data("not visitor data\"");
    EXPECT_EQ(chain.visitor_data(), "");
    chain.offered_visitor_data("Cgt1%3D%3D");
    chain.offered_visitor_data("Cgt2");  // within the day: the kept one stays
    EXPECT_EQ(chain.visitor_data(), "Cgt1%3D%3D");
    EXPECT_EQ(ClientChain(dir.path(), clock).visitor_data(), "Cgt1%3D%3D");
    // Exactly one day is enough for a new value to replace the kept one.
    now += 24 * kHour;
    chain.offered_visitor_data("Cgt3");
    EXPECT_EQ(chain.visitor_data(), "Cgt3");
    EXPECT_EQ(ClientChain(dir.path(), clock).visitor_data(), "Cgt3");
    dir.write("visitor.json", R"({"visitorData":"a\"b","fetched":1})");
    EXPECT_EQ(ClientChain(dir.path(), clock).visitor_data(), "");
}

}  // namespace
}  // namespace mirabel
