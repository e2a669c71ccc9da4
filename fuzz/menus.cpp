// The menus a page describes: a description read into the model, then a list
// of items (descriptions or handles) put into it. Whatever the page sends, the
// model never holds a menu inside itself, and a refused change leaves the
// handle table and the menu as they were.
#include "paginas/menus.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vantorel;
using Json = nlohmann::ordered_json;

namespace {

// No node reaches itself through its children.
bool sin_ciclos(const NodoMenu& n, int profundidad = 0) {
    if (profundidad > 64) return false;
    for (const auto& h : n.hijos) {
        if (alcanza(*h, &n)) return false;
        if (!sin_ciclos(*h, profundidad + 1)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    // {"menu": description, "items": [description | handle…], "posicion": n?}
    Json entrada = Json::parse(datos, datos + largo, nullptr, false);
    if (entrada.is_discarded() || !entrada.is_object()) return 0;
    TablaRecursos tabla;
    const Json menu = entrada.contains("menu") ? entrada["menu"] : Json::object();
    auto m = crear_menu(tabla, "main", "menu.new", menu, std::nullopt);
    if (!m) {
        if (m.error().empty()) __builtin_trap();
        // All or none: nothing of a refused description stays in the table.
        if (!tabla.todos<NodoMenu>().empty()) __builtin_trap();
        return 0;
    }
    if (!sin_ciclos(**m)) __builtin_trap();
    (void)descripcion(**m);
    if (!(*m)->contenedor() || !entrada.contains("items")) return 0;

    const auto antes_tabla = tabla.todos<NodoMenu>().size();
    const auto antes_hijos = (*m)->hijos;
    std::optional<std::size_t> posicion;
    if (entrada.contains("posicion") && entrada["posicion"].is_number_unsigned())
        posicion = entrada["posicion"].get<std::size_t>();
    auto r = agregar_items(tabla, "main", "menu.append", **m, entrada["items"], std::nullopt, posicion);
    if (!r) {
        if (r.error().empty()) __builtin_trap();
        if (tabla.todos<NodoMenu>().size() != antes_tabla || (*m)->hijos != antes_hijos) __builtin_trap();
        return 0;
    }
    if (!sin_ciclos(**m)) __builtin_trap();
    for (const auto& h : (*m)->hijos) (void)texto_visible(*h);
    return 0;
}
