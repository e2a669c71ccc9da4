#pragma once
// The three background services: launch, supervision, start-up and stop.
#include "shell/app.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

struct Servicio {
    std::string_view clave;
    std::string_view script;
};

// Also the start order.
inline constexpr std::array<Servicio, 3> SERVICIOS{{
    {"nucleo", "nucleo.js"},
    {"perfiles", "gestorPerfiles.js"},
    {"remoto", "replicadorRemoto.js"},
}};

// Starts one service unless it is already registered. True when it runs afterwards.
bool iniciar_servicio(const App& app, const std::string& clave);

// Monitor of one child: logs its lines, handles its termination.
asio::awaitable<void> vigilar_servicio(App app, ChildEvents eventos, std::string clave, std::uint32_t pid);

// Restart policy over one key's list of granted restarts: prunes instants 120 s
// or more old (whole seconds) and grants a restart, recording `ahora`, while
// fewer than five remain.
bool conceder_reinicio(std::vector<Instante>& concedidos, Instante ahora);

// Launches every service and waits until 3210 and then 3211 accept connections.
// Blocks the calling thread.
void levantar_servicios(const App& app);

// Stops every service: polite command, wait for 3210, termination through the
// handles, forced kill. True when the registry was found empty.
asio::awaitable<bool> apagar_servicios(App app);

bool registro_vacio(const App& app);
asio::awaitable<bool> esperar_registro_vacio(App app, int chequeos);
void cerrar_procesos(const App& app);
void forzar_cierre(const App& app);

}  // namespace vantorel
