#include "shortcuts/atajos.hpp"

#include "services/pedir_local.hpp"
#include "shell/registro.hpp"
#include "shortcuts/acelerador.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace vantorel {
namespace {

constexpr std::chrono::seconds PAUSA_ATAJOS{2};

bool ruta_aceptable(const std::string& ruta) {
    if (ruta.size() < 9 || ruta.size() > 80 || !ruta.starts_with("/widgets/")) return false;
    for (char c : ruta)
        if (!((c >= 'a' && c <= 'z') || c == '-' || c == '/')) return false;
    return true;
}

}  // namespace

std::optional<std::vector<EntradaAtajo>> interpretar_lista_atajos(std::string_view cuerpo) {
    auto json = nlohmann::json::parse(cuerpo, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto it = json.find("atajos");
    if (it == json.end() || !it->is_array()) return std::nullopt;
    std::vector<EntradaAtajo> lista;
    for (const auto& e : *it) {
        if (!e.is_object()) continue;
        auto a = e.find("atajo"), r = e.find("ruta");
        if (a == e.end() || r == e.end() || !a->is_string() || !r->is_string()) continue;
        const auto& atajo = a->get_ref<const std::string&>();
        const auto& ruta = r->get_ref<const std::string&>();
        if (atajo.empty() || atajo.size() > 40 || !ruta_aceptable(ruta)) continue;
        lista.push_back({atajo, ruta});
    }
    return lista;
}

std::optional<std::vector<EntradaAtajo>> obtener_atajos(const App& app) {
    auto cuerpo = pedir_local(*app.plataforma().tcp, "GET", "/widgets/atajos");
    if (!cuerpo) return std::nullopt;
    return interpretar_lista_atajos(*cuerpo);
}

Guardado<std::map<std::uint32_t, std::string>>& rutas_atajos() {
    static Guardado<std::map<std::uint32_t, std::string>> rutas;
    return rutas;
}

void aplicar_lista_atajos(const App& app, SincronizadorAtajos& estado,
                          const std::optional<std::vector<EntradaAtajo>>& lista) {
    if (!lista) return;
    auto& facilidad = *app.plataforma().atajos;
    std::map<std::string, std::string> nuevo;
    for (const auto& e : *lista) nuevo[e.atajo] = e.ruta;  // the later entry wins

    auto registrados = estado.registrados;
    for (const auto& [texto, id] : registrados) {
        if (nuevo.count(texto)) continue;
        if (auto s = parsear_acelerador(texto)) (void)facilidad.unregister_shortcut(*s);
        estado.registrados.erase(texto);
        rutas_atajos().with([&](auto& rutas) { rutas.erase(id); });
    }
    std::erase_if(estado.rechazados, [&](const std::string& t) { return !nuevo.count(t); });

    for (const auto& [texto, ruta] : nuevo) {
        if (auto r = estado.registrados.find(texto); r != estado.registrados.end()) {
            rutas_atajos().with([&](auto& rutas) { rutas[r->second] = ruta; });
            continue;
        }
        if (estado.rechazados.count(texto)) continue;
        auto atajo = parsear_acelerador(texto);
        if (!atajo) {
            registro::warn(fmt::format("Tecla rápida inválida ({}): {}", texto, atajo.error()));
            estado.rechazados.insert(texto);
            continue;
        }
        if (auto r = facilidad.register_shortcut(*atajo); !r) {
            registro::warn(fmt::format("No se pudo registrar la tecla rápida {}: {}", texto, r.error()));
            estado.rechazados.insert(texto);
            continue;
        }
        registro::info(fmt::format("Tecla rápida de los widgets: {} \u2192 {}", texto, ruta));
        auto id = atajo->id();
        rutas_atajos().with([&](auto& rutas) { rutas[id] = ruta; });
        estado.registrados[texto] = id;
    }
}

asio::awaitable<void> sincronizar_atajos(App app) {
    SincronizadorAtajos estado;
    for (;;) {
        co_await dormir(PAUSA_ATAJOS);
        auto tarea = app.runtime().bloqueante<std::optional<std::vector<EntradaAtajo>>>(
            [app] { return obtener_atajos(app); });
        auto lista = co_await std::move(tarea);
        aplicar_lista_atajos(app, estado, lista);
    }
}

void manejar_atajo(const App& app, std::uint32_t id, bool presionado) {
    if (!presionado) return;
    auto ruta = rutas_atajos().with([&](auto& rutas) -> std::optional<std::string> {
        auto it = rutas.find(id);
        if (it == rutas.end()) return std::nullopt;
        return it->second;
    });
    if (!ruta) return;
    std::thread([app, r = std::move(*ruta)] { avisar_atajo(app, r); }).detach();
}

void avisar_atajo(const App& app, const std::string& ruta) {
    if (!pedir_local(*app.plataforma().tcp, "POST", ruta))
        registro::warn(fmt::format("Tecla rápida de los widgets ({}): el motor no respondió", ruta));
}

}  // namespace vantorel
