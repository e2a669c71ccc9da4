#pragma once
// The few argument readers the menu descriptions need, with the texts every
// page command answers. The backend's command table has the full set; once
// those readers live in the core, these give way to them.
#include "platform/resultado.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vantorel::lectura {

using Json = nlohmann::ordered_json;

inline bool presente(const Json& a, const char* nombre) {
    auto it = a.find(nombre);
    return it != a.end() && !it->is_null();
}

inline Fallo mal_tipo(const std::string& comando, const char* nombre, const char* tipo) {
    return fallo(fmt::format("El argumento «{}» del comando {} tiene que ser {}.", nombre, comando, tipo));
}

inline Resultado<std::string> texto(const Json& a, const std::string& comando, const char* nombre) {
    if (!presente(a, nombre)) return fallo(fmt::format("Al comando {} le falta el argumento «{}».", comando, nombre));
    const Json& v = a[nombre];
    if (!v.is_string()) return mal_tipo(comando, nombre, "texto");
    return v.get<std::string>();
}

inline Resultado<std::optional<std::string>> texto_opcional(const Json& a, const std::string& comando,
                                                           const char* nombre) {
    if (!presente(a, nombre)) return std::optional<std::string>{};
    auto t = texto(a, comando, nombre);
    if (!t) return fallo(t.error());
    return std::optional<std::string>(std::move(*t));
}

// Absent or null: `por_defecto`.
inline Resultado<bool> booleano_o(const Json& a, const std::string& comando, const char* nombre, bool por_defecto) {
    if (!presente(a, nombre)) return por_defecto;
    const Json& v = a[nombre];
    if (!v.is_boolean()) return mal_tipo(comando, nombre, "verdadero o falso");
    return v.get<bool>();
}

}  // namespace vantorel::lectura
