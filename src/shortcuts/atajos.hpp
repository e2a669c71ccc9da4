#pragma once
// Widget shortcuts: the list the local server serves, kept registered with the
// global-shortcut facility, and one notification per press.
#include "shell/app.hpp"
#include "shortcuts/lista.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {

// GET /widgets/atajos through the local client. Blocking.
std::optional<std::vector<EntradaAtajo>> obtener_atajos(const App& app);

// Identifier → route of every registered shortcut; one mutex for the process.
Guardado<std::map<std::uint32_t, std::string>>& rutas_atajos();

// What the synchroniser alone keeps between cycles.
struct SincronizadorAtajos {
    std::map<std::string, std::uint32_t> registrados;
    std::set<std::string> rechazados;
};

// One cycle over a fetched list (nothing: the cycle changes nothing).
void aplicar_lista_atajos(const App& app, SincronizadorAtajos& estado,
                          const std::optional<std::vector<EntradaAtajo>>& lista);

// Every 2 s, for the life of the process.
asio::awaitable<void> sincronizar_atajos(App app);

// Press handler of the global-shortcut facility: never blocks.
void manejar_atajo(const App& app, std::uint32_t id, bool presionado);

// One POST of the route; logs when the engine does not answer.
void avisar_atajo(const App& app, const std::string& ruta);

}  // namespace vantorel
