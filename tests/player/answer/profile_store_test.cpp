/*
 * Checks which service profile is chosen when one is offered on the card or by the update server.
 * An offer is a JSON text with a separate signature; it must verify against a given key, carry a
 * higher serial than the one in use, and name a client the program can speak. An accepted profile
 * is kept under cache/ and found there at the next start, while a refused one leaves the last good
 * one in place and yields a notice. Each test works in a temporary folder standing for the card.
 */
#include "player/answer/profile_store.hpp"

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "support/signing.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

// A profile of one client, of this serial.
std::string profile_text(int serial, const char* client = "IOS") {
    // Starting from the built-in text keeps the profile valid apart from the fields set here. The
    // day is the serial's last digit, so serial 7 is dated 2027-01-07. The order names one client
    // only, and the loaded profile then lists just that one.
    Json j = Json::parse(builtin_service_profile_text());
    j["serial"] = serial;
    j["date"] = "2027-01-0" + std::to_string(serial % 10);
    j["order"] = {client};
    j["clients"][1]["name"] = client;
    return j.dump();
}

std::vector<std::string> names(const ServiceProfile& p) {
    std::vector<std::string> out;
    for (const auto& c : p.clients) out.push_back(c.name);
    return out;
}

// A card's folder together with the one key whose signatures are accepted for it.
struct Card {
    test::TempDir dir;
    test::SigningKey key;
    // Members are initialised in the order they are declared, so key must stay above keys, which
    // reads it.
    std::vector<PublicKey> keys{key.public_key()};
    Card() { std::filesystem::create_directories(dir.file("cache")); }
    void offer(const std::string& text, const std::string& signature) {
        dir.write("service.json", text);
        dir.write("service.json.sig", signature);
    }
    // The signature covers the exact bytes of the text, so the text must be written just as it was
    // signed.
    void signed_offer(const std::string& text) { offer(text, key.sign_base64(text)); }
};

TEST(ServiceProfileChoice, WithNothingOfferedTheBuiltInOne) {
    Card card;
    const ProfileChoice c = choose_service_profile(card.dir.path(), card.keys);
    EXPECT_EQ(profile_label(c.profile), "built-in");
    EXPECT_EQ(c.notice, "");
}

TEST(ServiceProfileChoice, ANewerSignedOneFromTheCardIsUsedAndKept) {
    Card card;
    card.signed_offer(profile_text(7));
    ProfileChoice c = choose_service_profile(card.dir.path(), card.keys);
    EXPECT_EQ(profile_label(c.profile), "2027-01-07 (7)");
    EXPECT_EQ(names(c.profile), std::vector<std::string>{"IOS"});
    EXPECT_EQ(c.notice, "");
    // The kept copy is the offered text byte for byte, not JSON written out anew.
    EXPECT_EQ(card.dir.read("cache/service.json"), profile_text(7));
    // The next start, the card's copy gone: the kept one.
    std::filesystem::remove(card.dir.file("service.json"));
    EXPECT_EQ(profile_label(choose_service_profile(card.dir.path(), card.keys).profile), "2027-01-07 (7)");
    // The update server's newer one replaces it.
    const std::string newer = profile_text(8, "TV");
    // The profile in use is passed in, and serial 8 is accepted because it is higher than that
    // profile's 7.
    c = take_profile_offer(card.dir.path(), ProfileOffer{newer, card.key.sign(newer)}, "the update server", c.profile,
                           card.keys);
    EXPECT_EQ(profile_label(c.profile), "2027-01-08 (8)");
    // The card's own copy was removed above, so TV can come only from the cache, which shows that
    // the update server's profile was kept as well.
    EXPECT_EQ(names(choose_service_profile(card.dir.path(), card.keys).profile), std::vector<std::string>{"TV"});
}

TEST(ServiceProfileChoice, ARefusedOfferIsSaidOnceWithItsReasonAndTheLastGoodOneStays) {
    test::SigningKey stranger("stranger");
    struct Case {
        const char* name;
        // A function rather than a ready offer, because each round makes a new card with its own
        // key, and the offer has to be signed with that key.
        std::function<ProfileOffer(const Card&)> offer;
        const char* reason;
    };
    const Case cases[] = {
        {"a wrong signature",
         [&](const Card&) {
             // Serial 9 would be new enough, so the signature is the only thing wrong.
             return ProfileOffer{profile_text(9), stranger.sign_base64(profile_text(9))};
         },
         "its signature does not verify"},
        {"no signature",
         [](const Card&) {
             return ProfileOffer{profile_text(9), ""};
         },
         "its signature does not verify"},
        {"an older serial",
         [](const Card& c) {
             // Properly signed, so the check gets as far as the serial, and 6 is below the 7
             // already kept.
             return ProfileOffer{profile_text(6), c.key.sign(profile_text(6))};
         },
         "its serial 6 is not newer than 7"},
        {"a damaged file",
         [](const Card& c) {
             // The text is cut to 100 bytes before it is signed. The signature therefore verifies,
             // and the refusal has to come from parsing.
             const std::string damaged = profile_text(9).substr(0, 100);
             return ProfileOffer{damaged, c.key.sign(damaged)};
         },
         "it is not JSON"},
        {"no client it can speak",
         [](const Card& c) {
             Json j = Json::parse(profile_text(9));
             // Each client is changed, since a single one left usable would make the profile
             // acceptable. The signature is made afterwards, over the changed text.
             for (auto& client : j["clients"]) client["gives"] = {"sabr"};
             const std::string text = j.dump();
             return ProfileOffer{text, c.key.sign(text)};
         },
         "it names no client this program can speak"},
    };
    for (const auto& c : cases) {
        for (const char* from : {"the card", "the update server"}) {
            // A new card for each round, because a refusal is remembered and would silence the
            // notice of the next round.
            Card card;
            card.signed_offer(profile_text(7));
            const ServiceProfile good = choose_service_profile(card.dir.path(), card.keys).profile;
            ASSERT_EQ(good.serial, 7);
            const ProfileOffer offer = c.offer(card);
            ProfileChoice got;
            // Made a std::string so that the characters are compared and not the two pointers.
            if (std::string(from) == "the card") {
                card.offer(offer.text, offer.signature);
                got = choose_service_profile(card.dir.path(), card.keys);
            } else {
                got = take_profile_offer(card.dir.path(), offer, from, good, card.keys);
            }
            EXPECT_EQ(got.profile.serial, 7) << c.name << " from " << from;
            // Only the beginning is compared, which leaves room for more detail after the reason.
            EXPECT_TRUE(got.notice.starts_with(std::string("Service profile from ") + from + " refused: " + c.reason))
                << c.name << ": " << got.notice;
            // Said once: the same offer again changes nothing and says nothing.
            const ProfileChoice again = std::string(from) == "the card"
                                            ? choose_service_profile(card.dir.path(), card.keys)
                                            : take_profile_offer(card.dir.path(), offer, from, good, card.keys);
            EXPECT_EQ(again.notice, "") << c.name;
            EXPECT_EQ(again.profile.serial, 7) << c.name;
            // Neither attempt may overwrite the kept profile, or the next start would lose the
            // good one.
            EXPECT_EQ(card.dir.read("cache/service.json"), profile_text(7)) << c.name;
        }
    }
}

// A profile signed as a maintainer signs one (scripts/sign_service_profile.sh,
// openssl's Ed25519) is taken by the key the script prints.
TEST(ServiceProfileChoice, TheSigningScriptsSignatureIsTaken) {
    Card card;
    const std::string key = card.dir.file("maintainer.pem");
    const auto made = run_capture({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key});
    // Without a usable openssl there is no key to sign with, so the test cannot say anything about
    // the script.
    if (!made || made->exit_status != 0) MIRABEL_CANNOT_RUN("no openssl with Ed25519");
    card.dir.write("service.json", profile_text(7));
    // The script gets the key and the profile's path. It has to leave the signature where the
    // choice looks for it, beside the profile, and its standard output is read below as the public
    // key.
    const auto signed_by = run_capture(
        {"bash", MIRABEL_SOURCE_DIR "/scripts/sign_service_profile.sh", key, card.dir.file("service.json")});
    ASSERT_TRUE(signed_by && signed_by->exit_status == 0);
    auto public_key = parse_public_key(signed_by->out, "maintainer");
    ASSERT_TRUE(public_key) << signed_by->out;
    const ProfileChoice c = choose_service_profile(card.dir.path(), {*public_key});
    EXPECT_EQ(profile_label(c.profile), "2027-01-07 (7)") << c.notice;
    // By now the maintainer's profile has been accepted on this card, yet with other keys the
    // result is serial 0, the built-in profile. A kept copy therefore counts only while its
    // signature verifies against the keys given.
    EXPECT_EQ(choose_service_profile(card.dir.path(), card.keys).profile.serial, 0) << "another key's is refused";
}

}  // namespace
}  // namespace mirabel
