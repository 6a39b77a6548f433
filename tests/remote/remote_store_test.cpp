/*
 * Checks the file of paired phones and the phone_remote setting by what is read back after
 * writing. Each file test has its own temporary folder, where a good list is saved and loaded
 * before damaged or oversized text is put in its place. The setting is checked on text alone,
 * through serialize_config and parse_config.
 */
#include "remote/remote_store.hpp"

#include <gtest/gtest.h>

#include "storage/records.hpp"
#include "test_util.hpp"

namespace mirabel {
namespace {

TEST(RemoteStore, PhonesReadBackAndADamagedEntryIsKeptAside) {
    test::TempDir dir;
    const std::string path = dir.file(kRemoteFile);
    const std::vector<PairedPhone> phones = {{std::string(64, 'a'), 100}, {std::string(64, 'b'), 200}};
    ASSERT_TRUE(save_phones(path, phones));
    const auto back = load_phones(path);
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[1].token_hash, std::string(64, 'b'));
    EXPECT_EQ(back.entries[1].paired_at, 200);

    // Only the first entry is whole: the second has a hash of 5 characters instead of 64, and the
    // third has no hash and a text as its time.
    dir.write(kRemoteFile, R"([{"token_hash":")" + std::string(64, 'c') +
                               R"(","paired_at":5},{"token_hash":"short","paired_at":1},{"paired_at":"x"}])");
    const auto damaged = load_phones(path);
    ASSERT_EQ(damaged.entries.size(), 1u);
    EXPECT_EQ(damaged.damaged, 2u);
    EXPECT_TRUE(test::contains(dir.read(std::string(kRemoteFile) + ".damaged"), "short"));
    EXPECT_EQ(load_phones(path).entries.size(), 1u);
}

TEST(RemoteStore, AFilePastItsBoundIsKeptAsideWhole) {
    test::TempDir dir;
    // This is a valid empty array of kRemoteFileBytes + 2 bytes, so only its size can be the
    // reason to set it aside.
    dir.write(kRemoteFile, "[" + std::string(kRemoteFileBytes, ' ') + "]");
    const auto load = load_phones(dir.file(kRemoteFile));
    EXPECT_TRUE(load.entries.empty());
    EXPECT_TRUE(load.set_aside);
}

TEST(RemoteStore, ThePhoneRemoteSettingIsWrittenOnlyWhenOn) {
    AppConfig config;
    EXPECT_FALSE(test::contains(serialize_config(config), "phone_remote"));
    config.phone_remote = true;
    EXPECT_TRUE(test::contains(serialize_config(config), "\"phone_remote\": true"));
    EXPECT_TRUE(parse_config(R"({"region":"US","phone_remote":true})")->phone_remote);
    const auto odd = parse_config(R"({"region":"US","phone_remote":"yes"})");
    EXPECT_FALSE(odd->phone_remote);
    // A text is not taken as true. It falls back to off, and the fallback is recorded.
    ASSERT_EQ(odd->fallbacks.size(), 1u);
    EXPECT_FALSE(test::contains(serialize_config(*odd), "phone_remote"));
}

}  // namespace
}  // namespace mirabel
