/*
 * Parses minisign keys and signature files and checks a package against them. The parsers undo the
 * outer Base64, split the text into lines and cut the fixed-size records into fields.
 * `StreamVerifier` then hashes the package as it arrives, and `finish` compares the key ids,
 * checks the file's signature and last the global signature over the trusted comment. Short
 * messages go to libgcrypt's own verify, while longer ones and legacy signatures use a digest
 * built in pieces and the curve equation worked out here. Both parsing and checking first make
 * sure the library is set up.
 */
#include "update/minisign.hpp"

#include <gcrypt.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace vantorel::actualizacion {
namespace {

constexpr std::string_view UNTRUSTED = "untrusted comment:";
constexpr std::string_view TRUSTED = "trusted comment: ";
constexpr std::string_view INIT_ERROR = "no se pudo inicializar la biblioteca criptográfica";

// The set-up runs once, on the first call, and later calls get the stored result; C++ makes
// threads that arrive meanwhile wait for it.
bool gcrypt_ready() {
    static const bool ready = [] {
        // libgcrypt wants this call before any other, as it also starts the library's internal
        // set-up. It fails if the library at run time is older than the header used to build.
        if (!gcry_check_version(GCRYPT_VERSION)) return false;
        // Another part of the process may have set the library up already.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            // Secure memory is for secrets, and this code handles only public keys, signatures and
            // hashes. It has to be turned off before initialization is declared finished.
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return true;
    }();
    return ready;
}

// The decoder (libgpg-error's, which libgcrypt stands on) skips what it does
// not know; only padded standard-alphabet text is taken, as minisign writes it.
bool strict_base64(std::string_view s) {
    if (s.empty() || s.size() % 4 != 0) return false;
    std::size_t pad = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=') {
            // Padding may stand only in the last two places. In "A=AA" the sign at index 1 fails
            // here (1 + 2 < 4); in "AA=A" it passes, but the letter after it is refused because
            // `pad` is already 1.
            if (i + 2 < s.size()) return false;
            ++pad;
        } else if (!alpha || pad > 0) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> decode(std::string text) {
    if (!strict_base64(text)) return std::nullopt;
    // A null title means plain Base64 with no header lines to look for.
    gpgrt_b64state_t state = gpgrt_b64dec_start(nullptr);
    if (!state) return std::nullopt;
    std::size_t len = 0;
    gpg_error_t err = gpgrt_b64dec_proc(state, text.data(), text.size(), &len);
    // Called even when decoding failed, because it also frees the state.
    gpg_error_t end = gpgrt_b64dec_finish(state);
    if (err || end) return std::nullopt;
    // The decoder writes its output over its input, so the text only has to be cut to the decoded
    // length.
    text.resize(len);
    return text;
}

// Exactly N bytes from one Base64 line.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_exact(std::string_view line) {
    // The size check makes the fixed offsets used by the callers valid. For example, 42 bytes need
    // a line of 56 characters, 74 bytes one of 100, and 64 bytes one of 88.
    auto bytes = decode(std::string(line));
    if (!bytes || bytes->size() != N) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    std::memcpy(out.data(), bytes->data(), N);
    return out;
}

// A whole file given as Base64; line breaks inside the text are tolerated.
std::optional<std::string> decode_file(std::string_view base64) {
    // Line breaks have to go first, since `strict_base64` refuses them.
    std::string text;
    text.reserve(base64.size());
    for (char c : base64)
        if (c != '\r' && c != '\n') text += c;
    return decode(std::move(text));
}

// The lines of a small text file, without line ends; trailing empty lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\r\nb\n\n" gives "a" and
    // "b": the carriage return is cut and the empty line at the end is dropped.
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

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Frees the expression on every way out, also when a later build fails; releasing null does
// nothing.
struct Sexp {
    gcry_sexp_t s = nullptr;
    ~Sexp() { gcry_sexp_release(s); }
};

// libgcrypt's verify takes the message inside an S-expression, whose items
// hold at most 64 KiB.
constexpr std::size_t MAX_SEXP_ITEM = 0xFFFF;

// Pure Ed25519 (RFC 8032) over a short `message`, by the library's verify.
bool ed25519_verify_short(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& signature,
                          std::span<const std::uint8_t> message) {
    Sexp pk, sig, data;
    // Each `%b` takes a length and a pointer. The signature is two halves of 32 bytes, R and then
    // S.
    if (gcry_sexp_build(&pk.s, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32, key.data()) ||
        gcry_sexp_build(&sig.s, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) ||
        gcry_sexp_build(&data.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()))
        return false;
    return gcry_pk_verify(sig.s, data.s, pk.s) == 0;
}

struct Mpi {
    gcry_mpi_t m = nullptr;
    ~Mpi() { gcry_mpi_release(m); }
};
// Unlike the other holders, this one allocates at once, because the curve functions write into an
// existing point.
struct Point {
    gcry_mpi_point_t p = gcry_mpi_point_new(0);
    ~Point() { gcry_mpi_point_release(p); }
};
struct Ctx {
    gcry_ctx_t c = nullptr;
    ~Ctx() { gcry_ctx_release(c); }
};

// An unsigned little-endian number, as Ed25519 encodes scalars.
bool scalar_le(Mpi& out, const std::uint8_t* le, std::size_t n) {
    // `GCRYMPI_FMT_USG` reads the most significant byte first, hence the reversal: the bytes 02 01
    // mean 258 and are passed as 01 02.
    std::vector<std::uint8_t> be(le, le + n);
    std::reverse(be.begin(), be.end());
    return gcry_mpi_scan(&out.m, GCRYMPI_FMT_USG, be.data(), be.size(), nullptr) == 0;
}

bool decode_point(Point& out, const std::uint8_t* encoded, gcry_ctx_t ctx) {
    Mpi v;
    // The length is in bits: 256 for the 32 bytes of a compressed point. Bytes that decode to no
    // point on the curve make the check fail.
    v.m = gcry_mpi_set_opaque_copy(nullptr, encoded, 256);
    return v.m && gcry_mpi_ec_decode_point(out.p, v.m, ctx) == 0;
}

// The check of pure Ed25519 once k = SHA-512(R || A || M) is known (here
// hashed piece by piece, for messages past the S-expression limit), with the
// library's curve operations: [S]B must equal R + [k mod L]A.
bool ed25519_check(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& signature,
                   const unsigned char* k_digest) {
    Ctx ctx;
    if (gcry_mpi_ec_new(&ctx.c, nullptr, "Ed25519")) return false;
    Point a, r, g_s, k_a, sum;
    if (!decode_point(a, key.data(), ctx.c) || !decode_point(r, signature.data(), ctx.c)) return false;
    Mpi n, s, k;
    n.m = gcry_mpi_ec_get_mpi("n", ctx.c, 1);
    if (!n.m || !scalar_le(s, signature.data() + 32, 32) || !scalar_le(k, k_digest, 64)) return false;
    // S must be below the group order L. Otherwise S + L would satisfy the same equation and one
    // signature would have several valid encodings.
    if (gcry_mpi_cmp(s.m, n.m) >= 0) return false;
    // The digest is 512 bits long, far more than the order, so it is reduced before the
    // multiplication.
    gcry_mpi_mod(k.m, k.m, n.m);
    // The 1 asks for a copy, which belongs to this function and is released by hand after its one
    // use.
    gcry_mpi_point_t g = gcry_mpi_ec_get_point("g", ctx.c, 1);
    if (!g) return false;
    gcry_mpi_ec_mul(g_s.p, s.m, g, ctx.c);
    gcry_mpi_point_release(g);
    gcry_mpi_ec_mul(k_a.p, k.m, a.p, ctx.c);
    gcry_mpi_ec_add(sum.p, r.p, k_a.p, ctx.c);
    // The points are held in projective coordinates, where one point has many representations, so
    // they are compared only after conversion to affine x and y.
    Mpi x1, y1, x2, y2;
    x1.m = gcry_mpi_new(0), y1.m = gcry_mpi_new(0), x2.m = gcry_mpi_new(0), y2.m = gcry_mpi_new(0);
    if (gcry_mpi_ec_get_affine(x1.m, y1.m, g_s.p, ctx.c) || gcry_mpi_ec_get_affine(x2.m, y2.m, sum.p, ctx.c))
        return false;
    return gcry_mpi_cmp(x1.m, x2.m) == 0 && gcry_mpi_cmp(y1.m, y2.m) == 0;
}

// SHA-512 of R || A || M, fed as M arrives.
class Ed25519Hash {
public:
    // The order R, key, message is part of the signature scheme, so both values must be known
    // before the first piece. If the hash cannot be opened, `md_` stays null, `update` does
    // nothing and `check` returns false.
    Ed25519Hash(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& signature) {
        if (gcry_md_open(&md_, GCRY_MD_SHA512, 0)) {
            md_ = nullptr;
            return;
        }
        gcry_md_write(md_, signature.data(), 32);
        gcry_md_write(md_, key.data(), key.size());
    }
    ~Ed25519Hash() { gcry_md_close(md_); }
    Ed25519Hash(const Ed25519Hash&) = delete;
    Ed25519Hash& operator=(const Ed25519Hash&) = delete;
    void update(std::span<const std::uint8_t> piece) {
        if (md_) gcry_md_write(md_, piece.data(), piece.size());
    }
    bool check(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& signature) {
        if (!md_) return false;
        // Reading finalizes the hash, so no piece may be added after this.
        const unsigned char* k = gcry_md_read(md_, GCRY_MD_SHA512);
        return k && ed25519_check(key, signature, k);
    }

private:
    gcry_md_hd_t md_ = nullptr;
};

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& signature,
                    std::span<const std::uint8_t> message) {
    // A message of 65535 bytes still goes to the library and one of 65536 is hashed here. The
    // callers pass a 64-byte digest or a signature plus its trusted comment, so only a very long
    // comment takes the second way.
    if (message.size() <= MAX_SEXP_ITEM) return ed25519_verify_short(key, signature, message);
    Ed25519Hash h(key, signature);
    h.update(message);
    return h.check(key, signature);
}

// The id only names a key and proves nothing; comparing it first gives a clearer message than a
// failed signature would.
Resultado<void> check_key_id(const PublicKey& key, const SignatureFile& s) {
    if (s.key_id != key.id)
        return fallo("el paquete está firmado con otra clave (" + key_id_text(s.key_id) +
                     ") y no con la clave de actualizaciones (" + key_id_text(key.id) + ")");
    return {};
}

Resultado<void> check_signatures(const PublicKey& key, const SignatureFile& s, bool file_ok) {
    if (!file_ok)
        return fallo("la firma del paquete no es válida: el archivo no coincide con lo que se firmó");
    // The global signature covers the 64 signature bytes followed by the comment, so a 20-byte
    // comment makes an 84-byte message. This ties the comment to this signature and stops it being
    // swapped for another's.
    std::vector<std::uint8_t> global(s.signature.begin(), s.signature.end());
    global.insert(global.end(), s.trusted_comment.begin(), s.trusted_comment.end());
    if (!ed25519_verify(key.key, s.global_signature, global))
        return fallo("la firma del paquete no es válida: su comentario confiable fue alterado");
    return {};
}

}  // namespace

std::string key_id_text(const KeyId& id) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string s;
    // Printed from the last byte to the first: 01 02 03 04 05 06 07 08 becomes "0807060504030201".
    for (auto it = id.rbegin(); it != id.rend(); ++it) {  // stored little-endian
        s += HEX[*it >> 4];
        s += HEX[*it & 0xF];
    }
    return s;
}

Resultado<PublicKey> parse_public_key_file(std::string_view text) {
    if (!gcrypt_ready()) return fallo(std::string(INIT_ERROR));
    auto lines = lines_of(text);
    if (lines.size() != 2 || !starts_with(lines[0], UNTRUSTED))
        return fallo("la clave pública de actualizaciones no tiene el formato de minisign");
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2
    // and 10 below.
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
    if (!gcrypt_ready()) return fallo(std::string(INIT_ERROR));
    auto text = decode_file(base64);
    if (!text) return fallo("la clave pública de actualizaciones no es Base64 válido");
    return parse_public_key_file(*text);
}

Resultado<SignatureFile> parse_signature_file(std::string_view text) {
    if (!gcrypt_ready()) return fallo(std::string(INIT_ERROR));
    auto lines = lines_of(text);
    if (lines.size() != 4 || !starts_with(lines[0], UNTRUSTED) || !starts_with(lines[2], TRUSTED))
        return fallo("la firma del paquete no tiene el formato de minisign");
    // 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the signature.
    auto raw = decode_exact<74>(lines[1]);
    if (!raw) return fallo("la línea de firma del paquete no es válida");
    SignatureFile s;
    // Only the case of the second letter tells the forms apart: "Ed" signs the file itself, "ED"
    // its BLAKE2b-512 digest.
    if ((*raw)[0] == 'E' && (*raw)[1] == 'd') s.prehashed = false;
    else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') s.prehashed = true;
    else return fallo("la firma del paquete usa un algoritmo desconocido");
    std::memcpy(s.key_id.data(), raw->data() + 2, s.key_id.size());
    std::memcpy(s.signature.data(), raw->data() + 10, s.signature.size());
    s.trusted_comment = std::string(lines[2].substr(TRUSTED.size()));
    auto global = decode_exact<64>(lines[3]);
    if (!global) return fallo("la firma global del paquete no es válida");
    s.global_signature = *global;
    return s;
}

Resultado<SignatureFile> parse_signature_base64(std::string_view base64) {
    if (!gcrypt_ready()) return fallo(std::string(INIT_ERROR));
    auto text = decode_file(base64);
    if (!text) return fallo("la firma del paquete no es Base64 válido");
    return parse_signature_file(*text);
}

// BLAKE2b-512 of the file for the pre-hashed form, SHA-512 of R || A || file
// for the legacy one: either way every piece is hashed once, as it arrives.
struct StreamVerifier::Hash {
    gcry_md_hd_t blake = nullptr;
    std::optional<Ed25519Hash> legacy;
    ~Hash() { gcry_md_close(blake); }
};

// On failure `hash_` stays null; `update` then ignores its input and `finish` reports the error,
// so a verifier that could not start never accepts a file.
StreamVerifier::StreamVerifier(const PublicKey& key, const SignatureFile& signature)
    : key_(key), signature_(signature) {
    if (!gcrypt_ready()) return;
    auto h = std::make_unique<Hash>();
    if (!signature_.prehashed) h->legacy.emplace(key_.key, signature_.signature);
    else if (gcry_md_open(&h->blake, GCRY_MD_BLAKE2B_512, 0)) return;
    hash_ = std::move(h);
}

// Defined here because `unique_ptr` needs the complete `Hash` to delete it, and the header only
// declares that type.
StreamVerifier::~StreamVerifier() = default;

void StreamVerifier::update(std::span<const std::uint8_t> piece) {
    if (!hash_) return;
    if (hash_->legacy) hash_->legacy->update(piece);
    else gcry_md_write(hash_->blake, piece.data(), piece.size());
}

Resultado<void> StreamVerifier::finish() {
    if (!gcrypt_ready() || !hash_) return fallo(std::string(INIT_ERROR));
    if (auto id = check_key_id(key_, signature_); !id) return id;
    if (hash_->legacy) return check_signatures(key_, signature_, hash_->legacy->check(key_.key, signature_.signature));
    const unsigned char* digest = gcry_md_read(hash_->blake, GCRY_MD_BLAKE2B_512);
    if (!digest) return fallo(std::string(INIT_ERROR));
    // In this form the signed message is the 64-byte digest, whatever the size of the file.
    return check_signatures(key_, signature_, ed25519_verify(key_.key, signature_.signature, {digest, 64}));
}

Resultado<void> verify(const PublicKey& key, const SignatureFile& s, std::span<const std::uint8_t> data) {
    StreamVerifier v(key, s);
    v.update(data);
    return v.finish();
}

}  // namespace vantorel::actualizacion
