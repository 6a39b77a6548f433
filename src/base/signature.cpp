/*
 * Checks detached Ed25519 signatures with libsodium and gathers the public keys they may be
 * checked against. Key text, whether compiled in or read from the `keys` folder, becomes 32 bytes
 * through one parser, which shares its hex and base64 decoder with the signature check. The caller
 * builds the key list first and passes it in with the message; apart from the library's one-time
 * start, nothing is kept between calls.
 */
#include "base/signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace mirabel {
namespace {

// Mirabel's release keys, newest first. A release is signed with the first;
// a key leaves the list only by a signed update that no longer carries it.
constexpr std::string_view kBuiltInKeys[] = {
    "e205a1a02b69b6dcee5f65c6b12b3ce2d51b5620bc0afd94c5d7ec65eb57e323",
};

// sodium_init returns 1 when the library is already running, so only a negative value is a
// failure. The static runs it once and keeps the answer, a failure included.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Exactly `out.size()` bytes from hex or base64 (either alphabet, padded or
// not); false for anything else.
template <std::size_t N>
bool decode_exact(std::string_view text, std::array<unsigned char, N>& out) {
    std::size_t length = 0;
    // The length tells hex apart: 32 bytes are 64 hex digits, but 44 base64 characters with
    // padding or 43 without.
    if (text.size() == 2 * N &&
        sodium_hex2bin(out.data(), N, text.data(), text.size(), nullptr, &length, nullptr) == 0 && length == N)
        return true;
    for (int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING,
                        sodium_base64_VARIANT_URLSAFE, sodium_base64_VARIANT_URLSAFE_NO_PADDING}) {
        const char* end = nullptr;
        // Given an end pointer, the decoder may succeed after stopping at a foreign character, so
        // `end` must have reached the end of the text.
        if (sodium_base642bin(out.data(), N, text.data(), text.size(), nullptr, &length, &end, variant) == 0 &&
            length == N && end == text.data() + text.size())
            return true;
    }
    return false;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text, std::string name) {
    PublicKey key;
    key.name = std::move(name);
    if (!decode_exact(trim_space(text), key.bytes))
        return Error{"Signature: the key " + key.name + " is not 32 bytes in hex or base64"};
    return key;
}

Status verify_detached(std::string_view message, std::string_view signature, const std::vector<PublicKey>& keys) {
    if (!sodium_ready()) return Error{"Signature: the cryptography library could not start"};
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    // Raw bytes are tried first and untrimmed, since a raw signature may begin or end with a byte
    // that looks like a space.
    if (signature.size() == sig.size()) {
        std::copy(signature.begin(), signature.end(), sig.begin());
    } else if (signature.empty()) {
        return Error{"Signature: the signature is empty"};
    } else if (!decode_exact(trim_space(signature), sig)) {
        return Error{"Signature: the signature is not 64 bytes (raw or base64)"};
    }
    if (keys.empty()) return Error{"Signature: no key is trusted"};
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    // One matching key is enough, so the order of the keys doesn't change the result.
    for (const PublicKey& key : keys) {
        if (crypto_sign_verify_detached(sig.data(), bytes, message.size(), key.bytes.data()) == 0)
            return Status::success();
    }
    return Error{"Signature: the signature is not by a trusted key"};
}

std::vector<PublicKey> built_in_keys() {
    std::vector<PublicKey> keys;
    int n = 0;
    for (std::string_view text : kBuiltInKeys) {
        auto key = parse_public_key(text, "built-in " + std::to_string(++n));
        if (key) keys.push_back(std::move(*key));
    }
    return keys;
}

std::vector<PublicKey> trusted_keys(const std::string& app_dir) {
    std::vector<PublicKey> keys = built_in_keys();
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> files;
    // A folder that can't be opened sets `ec` and the loop never runs, leaving the built-in keys
    // alone.
    for (fs::directory_iterator it(fs::path(app_dir) / "keys", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 4 && name.ends_with(".pub") && name[0] != '.') files.push_back(it->path().string());
    }
    // In name order, so that which keys count past the bound does not depend
    // on the folder's order.
    std::sort(files.begin(), files.end());
    // The bound counts files, not keys: one that later fails to parse still uses up a place.
    if (files.size() > kMaxFolderKeys) {
        log_line("Signature: only the first " + std::to_string(kMaxFolderKeys) + " keys of keys/ are read");
        files.resize(kMaxFolderKeys);
    }
    for (const std::string& path : files) {
        auto text = read_file(path, kMaxKeyFile);
        // A read failure takes the same form as a parse failure, so either is logged below and the
        // remaining files are still tried.
        auto key = text ? parse_public_key(*text, fs::path(path).filename().string())
                        : Result<PublicKey>(Error{text.error().message});
        if (key) {
            keys.push_back(std::move(*key));
        } else {
            log_line("Signature: skipped " + path + ": " + key.error().message);
        }
    }
    return keys;
}

}  // namespace mirabel
