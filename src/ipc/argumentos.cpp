#include "ipc/argumentos.hpp"

#include <fmt/format.h>

namespace vantorel {

Resultado<nlohmann::json> decodificar_objeto(std::string_view comando, std::string_view args_json) {
    auto args = nlohmann::json::parse(args_json, nullptr, false);
    if (args.is_discarded() || !args.is_object())
        return fallo(fmt::format("Los argumentos del comando {} tienen que ser un objeto JSON.", comando));
    return args;
}

Resultado<std::string> argumento_texto(const nlohmann::json& args, std::string_view comando, const char* nombre) {
    auto it = args.find(nombre);
    if (it == args.end() || it->is_null())
        return fallo(fmt::format("Al comando {} le falta el argumento «{}».", comando, nombre));
    if (!it->is_string())
        return fallo(fmt::format("El argumento «{}» del comando {} tiene que ser texto.", nombre, comando));
    return it->get<std::string>();
}

Resultado<std::uint32_t> argumento_rid(const nlohmann::json& args, std::string_view comando) {
    auto it = args.find("rid");
    if (it == args.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX)
        return fallo(fmt::format("El comando {} necesita el número «rid» de un recurso.", comando));
    return it->get<std::uint32_t>();
}

Resultado<ArgumentosPropios> decodificar_propios(std::string_view comando, const nlohmann::json& args) {
    if (comando != "abrir_juego_arcade") return ArgumentosPropios{SinArgumentos{}};
    auto juego = argumento_texto(args, comando, "juego");
    if (!juego) return fallo(juego.error());
    auto pase = argumento_texto(args, comando, "pase");
    if (!pase) return fallo(pase.error());
    return ArgumentosPropios{PedidoJuego{std::move(*juego), std::move(*pase)}};
}

}  // namespace vantorel
