/*
 * Turns minisign key and signature texts into fixed-size structs and checks data against them with
 * libsodium. The Base64 entry points undo one outer layer of Base64 and pass the text to the file
 * parsers, which split it into lines, decode the payload lines to an exact length and cut them at
 * fixed offsets. The two resulting structs go to verify, which compares key ids, then checks the
 * signature over the data, then the global signature over signature and comment. The public
 * parsers and verify make sure libsodium is initialised first, and problems come back as display
 * texts in Spanish.
 */
#include "platform/net/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace vantorel::net {
namespace {

// No space at the end here, while TRUSTED has one: the length of TRUSTED is also the point where
// the comment text is cut out.
constexpr std::string_view UNTRUSTED = "untrusted comment:";
constexpr std::string_view TRUSTED = "trusted comment: ";

// The local static makes the initialisation run once, even with several threads, and keeps its
// outcome, a failure included. sodium_init answers 1 when the library was already initialised, so
// anything from 0 up counts as ready.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Exactly N bytes from one Base64 line (standard alphabet, padded).
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_exact(std::string_view line) {
    std::array<std::uint8_t, N> out{};
    std::size_t len = 0;
    // With no ignored characters and no end pointer, a stray blank or trailing text makes the
    // decoding fail. Too many bytes fail for lack of room in `out`; too few decode without error
    // and are caught by the length comparison.
    if (sodium_base642bin(out.data(), out.size(), line.data(), line.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len != N)
        return std::nullopt;
    return out;
}

// A whole file given as Base64; line breaks inside the text are tolerated.
std::optional<std::string> decode_file(std::string_view base64) {
    // Four characters carry three bytes; the extra 3 covers an incomplete last group. Ten
    // characters give 10 / 4 * 3 + 3 = 9 bytes of room, and at most 7 can come out.
    std::vector<unsigned char> out(base64.size() / 4 * 3 + 3);
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), base64.data(), base64.size(), "\r\n", &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.data()), len);
}

// The lines of a small text file, without line ends; trailing empty lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, which must outlive them. "a\r\nb\n\n" yields "a", "b" and an
    // empty line that is dropped at the end, so the callers can insist on an exact line count.
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// substr stops at the end of `s`, so a text shorter than the prefix compares unequal and does not
// throw.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string key_id_text(const KeyId& id) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string s;
    // Walking backwards puts the most significant byte first: bytes 01 02 03 04 05 06 07 08 print
    // as 0807060504030201.
    for (auto it = id.rbegin(); it != id.rend(); ++it) {  // stored little-endian
        s += HEX[*it >> 4];
        s += HEX[*it & 0xF];
    }
    return s;
}

Resultado<PublicKey> parse_public_key_file(std::string_view text) {
    if (!sodium_ready()) return fallo("no se pudo inicializar la biblioteca criptográfica");
    auto lines = lines_of(text);
    // The count is tested first, so lines[0] and lines[1] exist from here on.
    if (lines.size() != 2 || !starts_with(lines[0], UNTRUSTED))
        return fallo("la clave pública de actualizaciones no tiene el formato de minisign");
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
    auto raw = decode_exact<42>(lines[1]);
    if (!raw) return fallo("la línea de la clave pública de actualizaciones no es válida");
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd')
        return fallo("la clave pública de actualizaciones usa un algoritmo desconocido");
    PublicKey k;
    std::memcpy(k.id.data(), raw->data() + 2, k.id.size());
    std::memcpy(k.key.data(), raw->data() + 10, k.key.size());
    return k;
}

Resultado<PublicKey> parse_public_key_base64(std::string_view base64) {
    if (!sodium_ready()) return fallo("no se pudo inicializar la biblioteca criptográfica");
    auto text = decode_file(base64);
    if (!text) return fallo("la clave pública de actualizaciones no es Base64 válido");
    return parse_public_key_file(*text);
}

Resultado<SignatureFile> parse_signature_file(std::string_view text) {
    if (!sodium_ready()) return fallo("no se pudo inicializar la biblioteca criptográfica");
    auto lines = lines_of(text);
    if (lines.size() != 4 || !starts_with(lines[0], UNTRUSTED) || !starts_with(lines[2], TRUSTED))
        return fallo("la firma del paquete no tiene el formato de minisign");
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
    auto raw = decode_exact<74>(lines[1]);
    if (!raw) return fallo("la línea de firma del paquete no es válida");
    SignatureFile s;
    // The case of the second letter alone tells the two forms apart, and verify picks the signed
    // message by this flag.
    if ((*raw)[0] == 'E' && (*raw)[1] == 'd') s.prehashed = false;
    else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') s.prehashed = true;
    else return fallo("la firma del paquete usa un algoritmo desconocido");
    std::memcpy(s.key_id.data(), raw->data() + 2, s.key_id.size());
    std::memcpy(s.signature.data(), raw->data() + 10, s.signature.size());
    // Kept byte for byte after the prefix, because verify feeds it to the global signature;
    // trimming a blank here would make a good file fail.
    s.trusted_comment = std::string(lines[2].substr(TRUSTED.size()));
    auto global = decode_exact<64>(lines[3]);
    if (!global) return fallo("la firma global del paquete no es válida");
    s.global_signature = *global;
    return s;
}

Resultado<SignatureFile> parse_signature_base64(std::string_view base64) {
    if (!sodium_ready()) return fallo("no se pudo inicializar la biblioteca criptográfica");
    auto text = decode_file(base64);
    if (!text) return fallo("la firma del paquete no es Base64 válido");
    return parse_signature_file(*text);
}

Resultado<void> verify(const PublicKey& key, const SignatureFile& s, std::span<const std::uint8_t> data) {
    if (!sodium_ready()) return fallo("no se pudo inicializar la biblioteca criptográfica");
    // Compared before any signature check, so that a package signed with another key gets a
    // message naming both ids.
    if (s.key_id != key.id)
        return fallo("el paquete está firmado con otra clave (" + key_id_text(s.key_id) +
                     ") y no con la clave de actualizaciones (" + key_id_text(key.id) + ")");
    int ok;
    if (s.prehashed) {
        // The hash length is part of what was signed: BYTES_MAX is 64, the BLAKE2b-512 size, and
        // another length would give a different hash.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        ok = crypto_sign_verify_detached(s.signature.data(), hash.data(), hash.size(), key.key.data());
    } else {
        ok = crypto_sign_verify_detached(s.signature.data(), data.data(), data.size(), key.key.data());
    }
    if (ok != 0) return fallo("la firma del paquete no es válida: el archivo no coincide con lo que se firmó");

    // The signed message is the 64 signature bytes followed directly by the comment, in that
    // order; a 10-byte comment makes 74 bytes.
    std::vector<std::uint8_t> global(s.signature.begin(), s.signature.end());
    global.insert(global.end(), s.trusted_comment.begin(), s.trusted_comment.end());
    if (crypto_sign_verify_detached(s.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
        return fallo("la firma del paquete no es válida: su comentario confiable fue alterado");
    return {};
}

}  // namespace vantorel::net
