// Detached Ed25519 signatures (libsodium): what the program installs or
// trusts from outside (update packages, service profiles) carries the
// signature of a key whose private half never leaves its owner. The program
// trusts the public keys built into it, a list so that a key can be
// rotated, and those the owner puts in the app folder's keys/ folder (the
// card is as trusted as the program on it).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mirabel {

struct PublicKey {
    std::array<unsigned char, 32> bytes{};
    std::string name;
};

// A key as written in a keys/ file or compiled in: 64 hex digits or base64 of
// the 32 bytes (whitespace trimmed).
Result<PublicKey> parse_public_key(std::string_view text, std::string name);

// Status::success() when `signature` (64 raw bytes, or its base64 as `.sig`
// files hold) is a valid Ed25519 detached signature of `message` by any key
// of `keys`; otherwise an Error saying why.
Status verify_detached(std::string_view message, std::string_view signature, const std::vector<PublicKey>& keys);

// The keys built into the program, then those in APP_DIR/keys/*.pub (each
// file one key); damaged files skipped.
std::vector<PublicKey> trusted_keys(const std::string& app_dir);

// The keys compiled into the program alone.
std::vector<PublicKey> built_in_keys();

// A signature file (`.sig`) is one signature: at most this many bytes.
inline constexpr std::size_t kMaxSignatureFile = 1024;
// A keys/ file is one key; at most this many are read from the folder.
inline constexpr std::size_t kMaxKeyFile = 1024;
inline constexpr std::size_t kMaxFolderKeys = 16;

}  // namespace mirabel
