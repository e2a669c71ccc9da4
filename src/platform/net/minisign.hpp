#pragma once
// Minisign public keys and signatures, checked with libsodium.
#include "platform/resultado.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantorel::net {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId id{};
    std::array<std::uint8_t, 32> key{};
};

struct SignatureFile {
    bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 of the file
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// The public-key file: an untrusted comment line, then the Base64 key line.
Resultado<PublicKey> parse_public_key_file(std::string_view text);
// The key as compiled in: Base64 of the whole public-key file.
Resultado<PublicKey> parse_public_key_base64(std::string_view base64);

// The signature file: untrusted comment, signature line, trusted comment,
// global signature line.
Resultado<SignatureFile> parse_signature_file(std::string_view text);
// As carried by the manifest: Base64 of the whole signature file.
Resultado<SignatureFile> parse_signature_base64(std::string_view base64);

// The key id must match, the signature must cover `data` and the global
// signature the trusted comment. Errors are display texts.
Resultado<void> verify(const PublicKey& key, const SignatureFile& signature, std::span<const std::uint8_t> data);

// The key id as minisign prints it (16 hex digits).
std::string key_id_text(const KeyId& id);

}  // namespace vantorel::net
