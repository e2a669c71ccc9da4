/*
 * Follows one child service from its first output line to its end and decides whether it comes
 * back. vigilar_servicio copies output to the log until the termination event, then awaits
 * al_terminar, which unregisters the child and, outside a quit, asks conceder_reinicio for a
 * restart. Grants are kept per key in the shared state, so the limit spans successive children of
 * the same service.
 */
#include "config/config.hpp"
#include "services/servicios.hpp"
#include "shell/registro.hpp"
#include "shell/texto.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace vantorel {

bool conceder_reinicio(std::vector<Instante>& concedidos, Instante ahora) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    // Ages are cut to whole seconds: with the 120 s window, 119.9 s counts as 119 and stays. After
    // grants at 0, 10, 20, 30 and 40 s a request at 50 s is refused, but at 120 s the first has
    // dropped out and a restart is granted.
    std::erase_if(concedidos, [&](Instante t) {
        return duration_cast<seconds>(ahora - t) >= config::VENTANA_REINICIOS;
    });
    if (concedidos.size() >= config::MAXIMO_REINICIOS) return false;
    concedidos.push_back(ahora);
    return true;
}

namespace {

asio::awaitable<void> al_terminar(App app, const std::string& clave, std::uint32_t pid,
                                  std::optional<std::int32_t> codigo) {
    auto& estado = app.estado();
    // Comes before any restart, because iniciar_servicio starts nothing for a key that is still
    // registered.
    estado.procesos_activos.with([&](auto& lista) {
        std::erase_if(lista, [&](const ProcesoActivo& p) { return p.pid == pid; });
    });
    // A quit that has begun counts even before its stop: at a logout the
    // session may signal the services at the same moment as the launcher.
    if (estado.apagando.load() || estado.saliendo.load()) {
        registro::info(fmt::format("Proceso {} (pid {}) terminó: Vantorel se está cerrando.", clave, pid));
        co_return;
    }
    std::string texto_codigo = codigo ? fmt::format("Some({})", *codigo) : std::string("None");
    registro::error(fmt::format("El proceso {} (pid {}) terminó solo (código {}).", clave, pid, texto_codigo));

    Instante ahora = app.ahora();
    bool reiniciar = estado.reinicios_recientes.with(
        [&](auto& mapa) { return conceder_reinicio(mapa[clave], ahora); });
    if (!reiniciar) {
        registro::error(fmt::format(
            "El proceso {} se cayó {} veces en {} s: no se reinicia más. Cerrá y volvé a abrir Vantorel.", clave,
            config::MAXIMO_REINICIOS, config::VENTANA_REINICIOS.count()));
        co_return;
    }
    registro::info(fmt::format("Se vuelve a iniciar el proceso {}.", clave));
    co_await app.dormir(config::PAUSA_REINICIO);
    // A stop may have begun during the pause.
    if (!estado.apagando.load()) (void)iniciar_servicio(app, clave);
}

}  // namespace

asio::awaitable<void> vigilar_servicio(App app, ChildEvents eventos, std::string clave, std::uint32_t pid) {
    for (;;) {
        auto evento = co_await eventos->pop();
        if (!evento) co_return;
        switch (evento->kind) {
            case ChildEvent::Kind::Line: {
                // recortar_final needs valid UTF-8 and returns a view, so the repaired text stays
                // in a local.
                std::string linea = texto::utf8_con_reemplazo(evento->bytes);
                registro::info(fmt::format("[{}] {}", clave, texto::recortar_final(linea)));
                break;
            }
            case ChildEvent::Kind::Error:
                break;
            case ChildEvent::Kind::Terminated:
                co_await al_terminar(app, clave, pid, evento->code);
                co_return;
        }
    }
}

}  // namespace vantorel
