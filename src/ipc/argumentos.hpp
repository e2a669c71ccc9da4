#pragma once
// The readers of the pages' arguments, shared by the core's commands and the
// backend's: one place for their checks and their error texts. Pure: no
// runtime, no platform. The arguments are read as the page sent them, keys in
// their order.
#include "platform/resultado.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::arg {

using Json = nlohmann::ordered_json;

// The arguments as a JSON object, or the bridge's error.
Resultado<Json> objeto(std::string_view comando, std::string_view args_json);

// Present and not null.
bool presente(const Json& a, const char* nombre);
// The member, or nullptr with the "missing" error in `error`.
const Json* buscar(const Json& a, std::string_view comando, const char* nombre, Fallo& error);
// "El argumento «nombre» del comando X tiene que ser <tipo>."
Fallo mal_tipo(std::string_view comando, const char* nombre, const char* tipo);

Resultado<std::string> texto(const Json& a, std::string_view comando, const char* nombre);
Resultado<std::vector<std::string>> textos(const Json& a, std::string_view comando, const char* nombre);
Resultado<bool> booleano(const Json& a, std::string_view comando, const char* nombre);
// Finite.
Resultado<double> numero(const Json& a, std::string_view comando, const char* nombre);
// A whole number from 0 up to what a page's number holds exactly (2^53 - 1):
// handles and channel identifiers.
Resultado<std::uint64_t> natural(const Json& a, std::string_view comando, const char* nombre);
// Absent or null: `por_defecto`.
Resultado<bool> booleano_o(const Json& a, std::string_view comando, const char* nombre, bool por_defecto);
// Absent or null: nothing.
Resultado<std::optional<std::string>> texto_opcional(const Json& a, std::string_view comando, const char* nombre);
// The handle number «rid» of a resource (32 bits).
Resultado<std::uint32_t> rid(const Json& a, std::string_view comando);

}  // namespace vantorel::arg
