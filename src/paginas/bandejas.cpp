/*
 * Looks up and describes the tray icons kept in the resource table, and vets the menu chosen for
 * one. Ids are unique across all windows, but a search by id finds only icons owned by the window
 * asking.
 */
#include "paginas/bandejas.hpp"

#include <fmt/format.h>

namespace vantorel {

Resultado<void> id_de_bandeja_libre(const TablaRecursos& tabla, const std::string& id) {
    for (const auto& otra : tabla.todos<BandejaPagina>())
        if (otra->id == id) return fallo(fmt::format("Ya hay un ícono de bandeja «{}».", id));
    return {};
}

std::shared_ptr<BandejaPagina> bandeja_por_id(const TablaRecursos& tabla, const std::string& label,
                                              const std::string& id) {
    for (const auto& b : tabla.todos<BandejaPagina>())
        if (b->id == id && b->dueno == label) return b;
    return nullptr;
}

nlohmann::ordered_json descripcion(const BandejaPagina& b) {
    nlohmann::ordered_json j;
    j["rid"] = b.rid;
    j["id"] = b.id;
    return j;
}

// Builds the click message as JSON text, with its keys in insertion order.
std::string mensaje_de_clic(const std::string& id, std::uint32_t rid, const char* boton) {
    nlohmann::ordered_json m;
    m["type"] = "Click";
    m["button"] = boton;
    m["id"] = id;
    m["rid"] = rid;
    return m.dump();
}

// An error from the table passes through unchanged; a node that is found but cannot hold items is
// refused.
Resultado<std::shared_ptr<NodoMenu>> menu_de_bandeja(const TablaRecursos& tabla, const std::string& label,
                                                     std::uint64_t rid) {
    auto m = tabla.tomar<NodoMenu>(label, rid, "un menú");
    if (!m) return m;
    if (!(*m)->contenedor()) return fallo("Solo un menú o un submenú puede ser el menú de la bandeja.");
    return m;
}

}  // namespace vantorel
