#pragma once
// Inside the pages' platform commands: the shape of a table entry, the
// argument readers every group shares, and the groups that add their entries.
#include "platform/linux/comandos_gtk.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <variant>

namespace vantorel::linux_backend {

using Json = nlohmann::ordered_json;

inline constexpr const char* SIN_VENTANA = "La ventana que llamó ya no existe.";

struct Llamada {
    AnfitrionGtk& anfitrion;
    const std::string& label;
    const std::string& comando;
    const Json& args;
};

// Runs on the UI thread with the calling window.
using DeVentana = Resultado<Json> (*)(const VistaGtk& v, const Llamada& c);
// Needs no window: runs on the calling thread.
using Libre = Resultado<Json> (*)(const Llamada& c);

// Waits on the user: shows what it needs and answers through `listo` later,
// exactly once, from the UI thread.
using Listo = std::function<void(Resultado<Json>)>;
using Diferido = void (*)(const Llamada& c, Listo listo);

using Tabla = std::map<std::string_view, std::variant<DeVentana, Libre, Diferido>>;

void sumar_eventos(Tabla& t);
void sumar_imagenes(Tabla& t);
void sumar_menus(Tabla& t);
void sumar_bandejas(Tabla& t);
void sumar_archivos(Tabla& t);  // the file-open dialog and opening paths

// --- arguments ---------------------------------------------------------------

namespace arg {

inline bool presente(const Json& a, const char* nombre) {
    auto it = a.find(nombre);
    return it != a.end() && !it->is_null();
}

inline const Json* buscar(const Json& a, const std::string& comando, const char* nombre, Fallo& error) {
    auto it = a.find(nombre);
    if (it == a.end() || it->is_null()) {
        error = fallo(fmt::format("Al comando {} le falta el argumento «{}».", comando, nombre));
        return nullptr;
    }
    return &*it;
}

inline Fallo mal_tipo(const std::string& comando, const char* nombre, const char* tipo) {
    return fallo(fmt::format("El argumento «{}» del comando {} tiene que ser {}.", nombre, comando, tipo));
}

inline Resultado<std::string> texto(const Json& a, const std::string& comando, const char* nombre) {
    Fallo error;
    const Json* v = buscar(a, comando, nombre, error);
    if (!v) return error;
    if (!v->is_string()) return mal_tipo(comando, nombre, "texto");
    return v->get<std::string>();
}

inline Resultado<std::vector<std::string>> textos(const Json& a, const std::string& comando, const char* nombre) {
    Fallo error;
    const Json* v = buscar(a, comando, nombre, error);
    if (!v) return error;
    if (!v->is_array()) return mal_tipo(comando, nombre, "una lista de textos");
    std::vector<std::string> r;
    for (const auto& e : *v) {
        if (!e.is_string()) return mal_tipo(comando, nombre, "una lista de textos");
        r.push_back(e.get<std::string>());
    }
    return r;
}

inline Resultado<bool> booleano(const Json& a, const std::string& comando, const char* nombre) {
    Fallo error;
    const Json* v = buscar(a, comando, nombre, error);
    if (!v) return error;
    if (!v->is_boolean()) return mal_tipo(comando, nombre, "verdadero o falso");
    return v->get<bool>();
}

inline Resultado<double> numero(const Json& a, const std::string& comando, const char* nombre) {
    Fallo error;
    const Json* v = buscar(a, comando, nombre, error);
    if (!v) return error;
    if (!v->is_number() || !std::isfinite(v->get<double>())) return mal_tipo(comando, nombre, "un número");
    return v->get<double>();
}

// A whole number from 0 up to what a page's number holds exactly (2^53 - 1):
// handles and channel identifiers.
inline Resultado<std::uint64_t> natural(const Json& a, const std::string& comando, const char* nombre) {
    constexpr double MAXIMO = 9007199254740991.0;
    Fallo error;
    const Json* v = buscar(a, comando, nombre, error);
    if (!v) return error;
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(MAXIMO))
        return v->get<std::uint64_t>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        if (d >= 0 && d <= MAXIMO && std::floor(d) == d) return static_cast<std::uint64_t>(d);
    }
    return mal_tipo(comando, nombre, "un número entero no negativo");
}

// Absent or null: `por_defecto`.
inline Resultado<bool> booleano_o(const Json& a, const std::string& comando, const char* nombre, bool por_defecto) {
    if (!presente(a, nombre)) return por_defecto;
    return booleano(a, comando, nombre);
}

inline Resultado<std::optional<std::string>> texto_opcional(const Json& a, const std::string& comando,
                                                           const char* nombre) {
    if (!presente(a, nombre)) return std::optional<std::string>{};
    auto t = texto(a, comando, nombre);
    if (!t) return fallo(t.error());
    return std::optional<std::string>(std::move(*t));
}

}  // namespace arg

}  // namespace vantorel::linux_backend
