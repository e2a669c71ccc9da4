#pragma once
// Minisign public keys and signatures, checked with libgcrypt (Ed25519 and
// BLAKE2b-512), which Debian ships for Linux and for mingw-w64 alike.
#include "platform/resultado.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vantorel::actualizacion {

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

// The same check fed piece by piece as the file arrives: each piece goes into
// the form's hash at once (BLAKE2b-512 for the pre-hashed form, Ed25519's own
// SHA-512 for the legacy one), so `finish` is only the signature check.
class StreamVerifier {
public:
    StreamVerifier(const PublicKey& key, const SignatureFile& signature);
    ~StreamVerifier();
    StreamVerifier(const StreamVerifier&) = delete;
    StreamVerifier& operator=(const StreamVerifier&) = delete;

    void update(std::span<const std::uint8_t> piece);
    Resultado<void> finish();

private:
    struct Hash;
    PublicKey key_;
    SignatureFile signature_;
    std::unique_ptr<Hash> hash_;
};

// The key id as minisign prints it (16 hex digits).
std::string key_id_text(const KeyId& id);

}  // namespace vantorel::actualizacion
