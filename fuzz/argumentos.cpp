// Argument decoding of admitted calls: a command name and the page's JSON text,
// through the command table's decoder for that name.
#include "ipc/argumentos.hpp"
#include "ipc/registro_comandos.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vantorel;
using namespace vantorel::registro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    // First line: the command name; the rest: the arguments as the page sent them.
    std::string_view entrada(reinterpret_cast<const char*>(datos), largo);
    auto corte = entrada.find('\n');
    std::string_view comando = entrada.substr(0, corte);
    std::string_view args = corte == std::string_view::npos ? std::string_view{} : entrada.substr(corte + 1);

    auto objeto = arg::objeto(comando, args);
    if (!objeto) {
        if (objeto.error().empty()) __builtin_trap();
        return 0;
    }
    if (!objeto->is_object()) __builtin_trap();
    const FichaComando* f = ficha(comando);
    if (!f) return 0;
    auto leidos = f->decodificar(comando, *objeto);
    if (!leidos) {
        if (leidos.error().empty()) __builtin_trap();
        return 0;
    }
    // Decoded texts are exactly what the page sent.
    if (auto* juego = std::get_if<PedidoJuego>(&*leidos)) {
        if ((*objeto)["juego"].get<std::string>() != juego->juego) __builtin_trap();
        if ((*objeto)["pase"].get<std::string>() != juego->pase) __builtin_trap();
    } else if (comando == "abrir_juego_arcade") {
        __builtin_trap();
    }
    if (auto* ruta = std::get_if<UnaRuta>(&*leidos)) {
        if ((*objeto)["path"].get<std::string>() != ruta->path) __builtin_trap();
    }
    if (auto* carpeta = std::get_if<CarpetaPedida>(&*leidos)) {
        if (!carpeta->path.empty() && carpeta->path.front() == '/') __builtin_trap();
    }
    return 0;
}
