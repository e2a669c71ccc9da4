// What a later start sends the running copy, read as the running copy reads
// it: the header's cap holds, and whatever is accepted frames again into the
// same start.
#include "shell/traspaso.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    if (largo >= 4) {
        const std::array<unsigned char, 4> cabecera{datos[0], datos[1], datos[2], datos[3]};
        const auto n = traspaso::largo_del_cuerpo(cabecera);
        if (n && *n > traspaso::MENSAJE_MAXIMO) __builtin_trap();
    }
    const std::string_view cuerpo(reinterpret_cast<const char*>(datos), largo);
    const auto inicio = traspaso::leer_cuerpo(cuerpo);
    if (!inicio) return 0;
    const std::string m = traspaso::mensaje(inicio->args, inicio->cwd);
    const auto n = traspaso::largo_del_cuerpo({static_cast<unsigned char>(m[0]), static_cast<unsigned char>(m[1]),
                                               static_cast<unsigned char>(m[2]), static_cast<unsigned char>(m[3])});
    if (!n || *n != m.size() - 4) __builtin_trap();
    const auto otra = traspaso::leer_cuerpo(std::string_view(m).substr(4));
    if (!otra || otra->args != inicio->args || otra->cwd != inicio->cwd) __builtin_trap();
    return 0;
}
