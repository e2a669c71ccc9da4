/*
 * Reads the body of the shortcut list and keeps the entries that fit its limits. A body of the
 * wrong shape gives no list, while a bad entry is skipped on its own, so an empty list and no list
 * are different answers.
 */
#include "shortcuts/lista.hpp"

#include <nlohmann/json.hpp>

namespace vantorel {
namespace {

// Only a–z, "-" and "/" under "/widgets/": a route never carries a query, an
// escape or a dot.
bool ruta_aceptable(const std::string& ruta) {
    // The prefix is 9 characters long, so "/widgets/" by itself is the shortest route accepted.
    if (ruta.size() < 9 || ruta.size() > 80 || !ruta.starts_with("/widgets/")) return false;
    for (char c : ruta)
        if (!((c >= 'a' && c <= 'z') || c == '-' || c == '/')) return false;
    return true;
}

}  // namespace

std::optional<std::vector<EntradaAtajo>> interpretar_lista_atajos(std::string_view cuerpo) {
    // The last argument turns parse exceptions off; a malformed body comes back as a discarded
    // value instead.
    auto json = nlohmann::json::parse(cuerpo, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto it = json.find("atajos");
    if (it == json.end() || !it->is_array()) return std::nullopt;
    std::vector<EntradaAtajo> lista;
    for (const auto& e : *it) {
        if (!e.is_object()) continue;
        auto a = e.find("atajo"), r = e.find("ruta");
        if (a == e.end() || r == e.end() || !a->is_string() || !r->is_string()) continue;
        // These references point into the parsed document, and push_back copies the strings before
        // it goes away.
        const auto& atajo = a->get_ref<const std::string&>();
        const auto& ruta = r->get_ref<const std::string&>();
        if (atajo.empty() || atajo.size() > 40 || !ruta_aceptable(ruta)) continue;
        lista.push_back({atajo, ruta});
    }
    return lista;
}

}  // namespace vantorel
