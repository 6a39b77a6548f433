/*
 * Checks detached-signature verification and the reading of public keys, using key pairs made
 * inside the tests. Signatures and keys from the signing helper go to verify_detached,
 * parse_public_key and trusted_keys, and the results are compared by success, key bytes and key
 * name. The folder tests write key files under a temporary app directory, then use the list
 * trusted_keys returns, so file filtering and verification are exercised together.
 */
#include "base/signature.hpp"

#include <gtest/gtest.h>

#include "support/signing.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

// Returns a copy with the lowest bit of one byte inverted, so the length stays the same and only
// the content differs: 'p' (0x70) becomes 'q' (0x71). `at` must be below the size, as the index is
// unchecked.
std::string flip(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

// The cases an update or a profile meets: only a signature of these very
// bytes by a key of the list verifies, whichever key of the list it is and
// whether it comes raw or as base64.
TEST(Signature, OnlyASignatureOfTheseBytesByAListedKeyVerifies) {
    const test::SigningKey first("first"), second("second"), stranger("stranger");
    const std::vector<PublicKey> keys = {first.public_key(), second.public_key()};
    const std::string package(5000, 'p');
    const std::string other = package + "!";
    struct Case {
        const char* what;
        std::string message, signature;
        bool valid;
    };
    // Raw and base64 signatures go through the same argument with no flag, so the verifier has to
    // tell the two forms apart itself.
    const Case cases[] = {
        {"valid", package, first.sign(package), true},
        {"valid, base64", package, first.sign_base64(package), true},
        {"by the second key of the list", package, second.sign_base64(package), true},
        {"unsigned", package, "", false},
        {"by an unknown key", package, stranger.sign(package), false},
        {"a flipped byte in the package", flip(package, 1234), first.sign(package), false},
        {"a flipped byte in the signature", package, flip(first.sign(package), 10), false},
        {"a signature of another package", package, first.sign(other), false},
        {"not a signature", package, "not a signature at all\n", false},
        {"a truncated signature", package, first.sign(package).substr(0, 63), false},
    };
    for (const Case& c : cases) {
        const Status status = verify_detached(c.message, c.signature, keys);
        EXPECT_EQ(status.ok(), c.valid) << c.what << ": " << status.message();
        // A refusal must also carry a reason; an accepted signature's message is not checked.
        if (!c.valid) {
            EXPECT_FALSE(status.message().empty()) << c.what;
        }
    }
    // The signature itself is good, so this shows that an empty list does not fall back on the
    // built-in keys.
    EXPECT_FALSE(verify_detached(package, first.sign(package), {})) << "no key at all";
}

TEST(Signature, KeysAreReadFromHexOrBase64) {
    const test::SigningKey key;
    const PublicKey expected = key.public_key();
    const std::string hex = key.public_hex();
    // The same 32 bytes as base64, made from the hex by the parser itself.
    auto parsed = parse_public_key("  " + hex + "\n\n", "k.pub");
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->bytes, expected.bytes);
    EXPECT_EQ(parsed->name, "k.pub");
    std::string b64(sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), expected.bytes.data(), 32, sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the terminating NUL: 32 bytes give 44 characters plus one, and the
    // NUL must go before the text is parsed.
    b64.pop_back();
    auto from_base64 = parse_public_key(b64 + "\n", "b");
    ASSERT_TRUE(from_base64) << from_base64.error().message;
    EXPECT_EQ(from_base64->bytes, expected.bytes);
    // Wrong lengths come first: 62 hex digits are 31 bytes and 66 are 33. The 64 g's are not hex,
    // yet are legal base64 characters that would decode to 48 bytes.
    for (std::string bad : {std::string(), hex.substr(0, 62), hex.substr(0, 64) + "00", std::string(64, 'g'),
                            b64.substr(0, 40), b64 + "AAAA", std::string("e205a1 a02b")}) {
        EXPECT_FALSE(parse_public_key(bad, "bad")) << bad;
    }
}

// The built-in key comes first; the owner's keys/ files follow, damaged
// ones (not a key, too large, not named .pub) passed over.
TEST(Signature, TrustsTheBuiltInKeysAndTheKeysFolder) {
    test::TempDir app;
    const test::SigningKey owner("owner"), other("other");
    EXPECT_EQ(trusted_keys(app.path()).size(), built_in_keys().size()) << "no keys/ folder";
    // Stops here on an empty list, since front() below needs an element.
    ASSERT_FALSE(built_in_keys().empty());
    app.write("keys/owner.pub", owner.public_hex());
    app.write("keys/damaged.pub", "not a key\n");
    app.write("keys/huge.pub", std::string(kMaxKeyFile + 1, 'a'));
    // This holds a well-formed key, so only its file name can keep it out; the last check confirms
    // its signatures are refused.
    app.write("keys/other.txt", other.public_hex());
    const auto keys = trusted_keys(app.path());
    ASSERT_EQ(keys.size(), built_in_keys().size() + 1);
    EXPECT_EQ(keys.front().bytes, built_in_keys().front().bytes);
    EXPECT_EQ(keys.back().bytes, owner.public_key().bytes);
    EXPECT_EQ(keys.back().name, "owner.pub");
    const std::string message = "profile";
    EXPECT_TRUE(verify_detached(message, owner.sign(message), keys));
    EXPECT_FALSE(verify_detached(message, other.sign(message), keys));
}

TEST(Signature, ReadsABoundedNumberOfFolderKeys) {
    test::TempDir app;
    // Writes four files more than the limit under distinct names. Only the resulting count is
    // checked, not which keys were kept.
    for (std::size_t i = 0; i < kMaxFolderKeys + 4; ++i) {
        const test::SigningKey key;
        app.write("keys/k" + std::to_string(100 + i) + ".pub", key.public_hex());
    }
    EXPECT_EQ(trusted_keys(app.path()).size(), built_in_keys().size() + kMaxFolderKeys);
}

}  // namespace
}  // namespace mirabel
