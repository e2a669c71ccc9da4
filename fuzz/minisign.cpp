// Minisign key and signature files, and the check of data against them. The
// input is the public-key file, a NUL byte, the signature file, a NUL byte,
// then the signed data.
#include "update/minisign.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    using namespace vantorel::actualizacion;
    std::string_view todo(reinterpret_cast<const char*>(datos), largo);
    auto primero = todo.find('\0');
    if (primero == std::string_view::npos) {
        (void)parse_public_key_base64(todo);
        (void)parse_signature_base64(todo);
        return 0;
    }
    auto segundo = todo.find('\0', primero + 1);
    if (segundo == std::string_view::npos) segundo = largo;
    auto clave = parse_public_key_file(todo.substr(0, primero));
    auto firma = parse_signature_file(todo.substr(primero + 1, segundo - primero - 1));
    if (!clave || !firma) return 0;
    auto resto = segundo < largo ? todo.substr(segundo + 1) : std::string_view{};
    auto r = verify(*clave, *firma, {reinterpret_cast<const std::uint8_t*>(resto.data()), resto.size()});
    if (!r && r.error().empty()) __builtin_trap();
    return 0;
}
