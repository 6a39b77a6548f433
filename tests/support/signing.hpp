// Ed25519 key pairs made at test time, and signatures by them: no private
// key is ever written into the repository.
#pragma once

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

#include "base/signature.hpp"

namespace mirabel::test {

class SigningKey {
public:
    explicit SigningKey(std::string name = "test") : name_(std::move(name)) {
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(public_.data(), secret_.data());
    }
    ~SigningKey() { sodium_memzero(secret_.data(), secret_.size()); }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    PublicKey public_key() const { return {public_, name_}; }
    // The public key as a keys/*.pub file holds it (hex and a newline).
    std::string public_hex() const {
        std::string hex(2 * public_.size() + 1, '\0');
        sodium_bin2hex(hex.data(), hex.size(), public_.data(), public_.size());
        hex.back() = '\n';
        return hex;
    }
    // The 64 raw bytes of a detached signature of `message`.
    std::string sign(std::string_view message) const {
        std::array<unsigned char, crypto_sign_BYTES> sig{};
        crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), secret_.data());
        return {reinterpret_cast<const char*>(sig.data()), sig.size()};
    }
    // The same as a .sig file holds it: base64 and a newline.
    std::string sign_base64(std::string_view message) const {
        const std::string raw = sign(message);
        std::string text(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        text.back() = '\n';  // replaces the terminating NUL
        return text;
    }

private:
    std::string name_;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_{};
};

}  // namespace mirabel::test
