#pragma once
// Decoding of the page's arguments for the launcher's own commands, after the
// permission check has admitted the call. Pure: no runtime, no platform.
#include "platform/resultado.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vantorel {

struct PedidoJuego {
    std::string juego;
    std::string pase;
};
struct SinArgumentos {};
using ArgumentosPropios = std::variant<SinArgumentos, PedidoJuego>;

// The arguments as a JSON object, or the bridge's error.
Resultado<nlohmann::json> decodificar_objeto(std::string_view comando, std::string_view args_json);
// A required text argument.
Resultado<std::string> argumento_texto(const nlohmann::json& args, std::string_view comando, const char* nombre);
// The handle number «rid» of a resource (32 bits).
Resultado<std::uint32_t> argumento_rid(const nlohmann::json& args, std::string_view comando);
// What one of the five own commands takes; other members are ignored.
Resultado<ArgumentosPropios> decodificar_propios(std::string_view comando, const nlohmann::json& args);

}  // namespace vantorel
