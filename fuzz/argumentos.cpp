// Argument decoding of admitted calls: a command name and the page's JSON text.
#include "ipc/argumentos.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    // First line: the command name; the rest: the arguments as the page sent them.
    std::string_view entrada(reinterpret_cast<const char*>(datos), largo);
    auto corte = entrada.find('\n');
    std::string_view comando = entrada.substr(0, corte);
    std::string_view args = corte == std::string_view::npos ? std::string_view{} : entrada.substr(corte + 1);

    auto objeto = decodificar_objeto(comando, args);
    if (!objeto) {
        if (objeto.error().empty()) __builtin_trap();
        return 0;
    }
    if (!objeto->is_object()) __builtin_trap();
    auto propios = decodificar_propios(comando, *objeto);
    if (!propios) return 0;
    if (auto* juego = std::get_if<PedidoJuego>(&*propios)) {
        // Decoded texts are exactly what the page sent.
        if ((*objeto)["juego"].get<std::string>() != juego->juego) __builtin_trap();
        if ((*objeto)["pase"].get<std::string>() != juego->pase) __builtin_trap();
    } else if (comando == "abrir_juego_arcade") {
        __builtin_trap();
    }
    return 0;
}
