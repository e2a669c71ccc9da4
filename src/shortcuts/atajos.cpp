/*
 * Keeps the global shortcuts in step with the list the local server serves, and sends a POST to
 * the matching route when one is pressed. A loop fetches the list, compares it with what it
 * registered earlier and applies only the differences. The map from identifier to route is the
 * meeting point: the loop writes it and the press handler reads it, through the same guard.
 */
#include "shortcuts/atajos.hpp"

#include "services/pedir_local.hpp"
#include "shell/registro.hpp"
#include "shortcuts/acelerador.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace vantorel {
namespace {

constexpr std::chrono::seconds PAUSA_ATAJOS{2};

}  // namespace

std::optional<std::vector<EntradaAtajo>> obtener_atajos(const App& app) {
    auto cuerpo = pedir_local(*app.plataforma().tcp, "GET", "/widgets/atajos");
    if (!cuerpo) return std::nullopt;
    return interpretar_lista_atajos(*cuerpo);
}

// A function-local static, so it is built on first use, whichever of the loop and the press
// handler comes first.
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

    // A copy, because the loop erases from estado.registrados while it walks.
    auto registrados = estado.registrados;
    for (const auto& [texto, id] : registrados) {
        if (nuevo.count(texto)) continue;
        // Only the identifier was kept, so the text is parsed again to obtain the shortcut to
        // release.
        if (auto s = parsear_acelerador(texto)) (void)facilidad.unregister_shortcut(*s);
        estado.registrados.erase(texto);
        rutas_atajos().with([&](auto& rutas) { rutas.erase(id); });
    }
    // A rejected text that has left the list is forgotten, so it gets a new attempt if it comes
    // back.
    std::erase_if(estado.rechazados, [&](const std::string& t) { return !nuevo.count(t); });

    for (const auto& [texto, ruta] : nuevo) {
        if (auto r = estado.registrados.find(texto); r != estado.registrados.end()) {
            // The key is already registered, so a changed route only needs the map updated.
            rutas_atajos().with([&](auto& rutas) { rutas[r->second] = ruta; });
            continue;
        }
        // Without this, a bad or refused shortcut would be tried and logged again in every cycle.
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
        // Recorded only after registration succeeded, so this map holds just the shortcuts that a
        // later cycle has to release.
        estado.registrados[texto] = id;
    }
}

asio::awaitable<void> sincronizar_atajos(App app) {
    SincronizadorAtajos estado;
    for (;;) {
        co_await app.dormir(PAUSA_ATAJOS);
        // The request blocks, so it runs on the blocking pool while this coroutine waits for its
        // result.
        auto tarea = app.runtime().bloqueante<std::optional<std::vector<EntradaAtajo>>>(
            [app] { return obtener_atajos(app); });
        auto lista = co_await std::move(tarea);
        aplicar_lista_atajos(app, estado, lista);
    }
}

void manejar_atajo(const App& app, std::uint32_t id, bool presionado) {
    if (!presionado) return;
    // The route is copied out under the guard, so the request does not hold it and a later change
    // to the map cannot affect this press. An identifier with no route is ignored.
    auto ruta = rutas_atajos().with([&](auto& rutas) -> std::optional<std::string> {
        auto it = rutas.find(id);
        if (it == rutas.end()) return std::nullopt;
        return it->second;
    });
    if (!ruta) return;
    // The POST blocks, so it gets its own thread; the lambda owns copies of the app and the route
    // because nobody joins it.
    std::thread([app, r = std::move(*ruta)] { avisar_atajo(app, r); }).detach();
}

void avisar_atajo(const App& app, const std::string& ruta) {
    if (!pedir_local(*app.plataforma().tcp, "POST", ruta))
        registro::warn(fmt::format("Tecla rápida de los widgets ({}): el motor no respondió", ruta));
}

}  // namespace vantorel
