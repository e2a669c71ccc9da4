#include "config/config.hpp"
#include "services/servicios.hpp"
#include "shell/registro.hpp"

#include <fmt/format.h>

#include <thread>

namespace vantorel {
namespace {

void enviar_apagar_todo(const App& app) {
    app.estado().procesos_activos.with([](auto& lista) {
        for (auto& p : lista) {
            if (p.clave != "nucleo") continue;
            if (p.hijo) (void)p.hijo->write_stdin(config::COMANDO_APAGAR);
            return;
        }
    });
}

void esperar_cierre_puerto(const App& app) {
    auto& tcp = *app.plataforma().tcp;
    for (int intento = 0; intento < config::INTENTOS_CIERRE_PUERTO; ++intento) {
        if (!tcp.probe(config::PUERTO_NUCLEO)) return;
        app.pausar(config::PAUSA_CIERRE_PUERTO);
    }
}

}  // namespace

bool registro_vacio(const App& app) {
    return app.estado().procesos_activos.with([](auto& lista) { return lista.empty(); });
}

asio::awaitable<bool> esperar_registro_vacio(App app, int chequeos) {
    for (int i = 0; i < chequeos; ++i) {
        if (registro_vacio(app)) co_return true;
        co_await app.dormir(config::PAUSA_REGISTRO);
    }
    co_return registro_vacio(app);
}

void cerrar_procesos(const App& app) {
    app.estado().procesos_activos.with([](auto& lista) {
        for (auto& p : lista) {
            auto hijo = std::move(p.hijo);
            p.hijo.reset();
            if (!hijo) continue;
            if (auto r = hijo->terminate(); !r)
                registro::warn(fmt::format("No se pudo cerrar {} (pid {}): {}", p.clave, p.pid, r.error()));
        }
    });
}

void forzar_cierre(const App& app) {
    auto pids = app.estado().procesos_activos.with([](auto& lista) {
        std::vector<std::uint32_t> v;
        for (auto& p : lista) v.push_back(p.pid);
        return v;
    });
    auto& forzar = *app.plataforma().forzar;
    for (auto pid : pids) {
        auto r = forzar.kill_tree(pid);
        if (!r)
            registro::warn(fmt::format("No se pudo forzar el cierre del sidecar pid {}: {}", pid, r.error()));
        else if (*r == 0)
            registro::warn(fmt::format("Se forzó el cierre del sidecar pid {} antes de actualizar.", pid));
        else
            registro::debug(fmt::format("El sidecar pid {} ya había terminado antes del cierre forzado.", pid));
    }
}

asio::awaitable<bool> apagar_servicios(App app) {
    app.estado().apagando.store(true);
    enviar_apagar_todo(app);
    esperar_cierre_puerto(app);
    cerrar_procesos(app);
    // g++ 12 miscompiles a co_await inside an if condition: keep it in a statement of its own.
    bool vacio = co_await esperar_registro_vacio(app, config::CHEQUEOS_REGISTRO);
    if (!vacio) {
        registro::warn("Los sidecars no terminaron a tiempo; se fuerza su cierre antes de continuar.");
        forzar_cierre(app);
        vacio = co_await esperar_registro_vacio(app, config::CHEQUEOS_REGISTRO);
        if (!vacio) registro::error("No se confirmó el cierre de todos los sidecars; NSIS no se iniciará.");
    }
    co_return vacio;
}

}  // namespace vantorel
