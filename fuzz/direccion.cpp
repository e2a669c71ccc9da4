// The address parser the permission check relies on, over arbitrary text.
#include "puente/direccion.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace vantorel::puente;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    const std::string_view entrada(reinterpret_cast<const char*>(datos), largo);
    auto p = partir_direccion(entrada);
    if (!p) return 0;
    if (p->esquema.empty()) __builtin_trap();
    for (char c : p->esquema + p->host)
        if (c >= 'A' && c <= 'Z') __builtin_trap();
    // A normalised path is its own normal form: no dot segment survives.
    if (p->ruta.empty() || p->ruta.front() == '/') {
        auto otra = partir_direccion("x://h" + p->ruta);
        if (!otra || otra->ruta != p->ruta) __builtin_trap();
    }
    auto o = origen_de(entrada);
    if (!o || o->host != p->host || (p->puerto && o->puerto != *p->puerto)) __builtin_trap();
    return 0;
}
