/*
 * Turns the argument text of a page's call into checked C++ values, or into an error that names
 * the command. objeto parses the text once, and the other readers take members from the object it
 * returns. Most go through buscar, which reports a null member as missing, and then test the JSON
 * type before extracting, so a wrong type becomes an error result and not an exception. The
 * optional readers ask presente first and hand over to the strict ones.
 */
#include "ipc/argumentos.hpp"

#include <fmt/format.h>

#include <cmath>

namespace vantorel::arg {

Resultado<Json> objeto(std::string_view comando, std::string_view args_json) {
    // With exceptions switched off, malformed text yields a discarded value, which the next test
    // catches along with valid JSON that is not an object, such as a list.
    auto args = Json::parse(args_json, nullptr, false);
    if (args.is_discarded() || !args.is_object())
        return fallo(fmt::format("Los argumentos del comando {} tienen que ser un objeto JSON.", comando));
    return args;
}

bool presente(const Json& a, const char* nombre) {
    auto it = a.find(nombre);
    return it != a.end() && !it->is_null();
}

// The pointer refers into `a`, so it must not outlive or survive changes to that object. `error`
// is written only when nullptr is returned.
const Json* buscar(const Json& a, std::string_view comando, const char* nombre, Fallo& error) {
    auto it = a.find(nombre);
    if (it == a.end() || it->is_null()) {
        error = fallo(fmt::format("Al comando {} le falta el argumento «{}».", comando, nombre));
        return nullptr;
    }
    return &*it;
}

Fallo mal_tipo(std::string_view comando, const char* nombre, const char* tipo) {
    return fallo(fmt::format("El argumento «{}» del comando {} tiene que ser {}.", nombre, comando, tipo));
}

Resultado<std::string> texto(const Json& a, std::string_view comando, const char* nombre) {
    Fallo error;
    const Json* v = buscar(a, comando, nombre, error);
    if (!v) return error;
    if (!v->is_string()) return mal_tipo(comando, nombre, "texto");
    return v->get<std::string>();
}

// One element that is not a string rejects the whole list; an empty list is accepted.
Resultado<std::vector<std::string>> textos(const Json& a, std::string_view comando, const char* nombre) {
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

Resultado<bool> booleano(const Json& a, std::string_view comando, const char* nombre) {
    Fallo error;
    const Json* v = buscar(a, comando, nombre, error);
    if (!v) return error;
    if (!v->is_boolean()) return mal_tipo(comando, nombre, "verdadero o falso");
    return v->get<bool>();
}

Resultado<double> numero(const Json& a, std::string_view comando, const char* nombre) {
    Fallo error;
    const Json* v = buscar(a, comando, nombre, error);
    if (!v) return error;
    if (!v->is_number() || !std::isfinite(v->get<double>())) return mal_tipo(comando, nombre, "un número");
    return v->get<double>();
}

// Accepts whole values in either JSON spelling: 3 and 3.0 both give 3, while 2.5 and -1 reach the
// type error.
Resultado<std::uint64_t> natural(const Json& a, std::string_view comando, const char* nombre) {
    constexpr double MAXIMO = 9007199254740991.0;
    Fallo error;
    const Json* v = buscar(a, comando, nombre, error);
    if (!v) return error;
    // Compared as integers, because converting a large 64-bit value to double could round it onto
    // the limit.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(MAXIMO))
        return v->get<std::uint64_t>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // The range is tested before the cast, since converting a double outside the target's
        // range is undefined behaviour.
        if (d >= 0 && d <= MAXIMO && std::floor(d) == d) return static_cast<std::uint64_t>(d);
    }
    return mal_tipo(comando, nombre, "un número entero no negativo");
}

// The default covers absence only: a present value of the wrong type, such as the text "true", is
// still an error.
Resultado<bool> booleano_o(const Json& a, std::string_view comando, const char* nombre, bool por_defecto) {
    if (!presente(a, nombre)) return por_defecto;
    return booleano(a, comando, nombre);
}

// An empty text is a present value, so "" gives an optional holding "", distinct from the empty
// optional.
Resultado<std::optional<std::string>> texto_opcional(const Json& a, std::string_view comando, const char* nombre) {
    if (!presente(a, nombre)) return std::optional<std::string>{};
    auto t = texto(a, comando, nombre);
    if (!t) return fallo(t.error());
    return std::optional<std::string>(std::move(*t));
}

// Stricter than natural: 7.0 is refused because it parses as a float. Missing, null and wrong type
// share one message.
Resultado<std::uint32_t> rid(const Json& a, std::string_view comando) {
    auto it = a.find("rid");
    // Tested at 64 bits before narrowing; otherwise 4294967296 would wrap to 0 and name another
    // resource.
    if (it == a.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX)
        return fallo(fmt::format("El comando {} necesita el número «rid» de un recurso.", comando));
    return it->get<std::uint32_t>();
}

}  // namespace vantorel::arg
