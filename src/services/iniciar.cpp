#include "config/config.hpp"
#include "services/servicios.hpp"
#include "shell/carpetas.hpp"
#include "shell/registro.hpp"
#include "shell/texto.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace vantorel {

bool iniciar_servicio(const App& app, const std::string& clave) {
    auto fila = std::find_if(SERVICIOS.begin(), SERVICIOS.end(), [&](const Servicio& s) { return s.clave == clave; });
    if (fila == SERVICIOS.end()) {
        registro::error(fmt::format("Proceso desconocido: {}", clave));
        return false;
    }
    auto& estado = app.estado();
    if (estado.apagando.load() || estado.saliendo.load()) return false;  // a stop or a quit is under way
    bool ya_esta = estado.procesos_activos.with([&](auto& lista) {
        return std::any_of(lista.begin(), lista.end(), [&](const ProcesoActivo& p) { return p.clave == clave; });
    });
    if (ya_esta) return true;

    auto recursos = carpeta_recursos(app);
    if (!recursos) {
        registro::error(fmt::format("No se pudo resolver la carpeta de recursos: {}", recursos.error()));
        return false;
    }
    auto datos = carpeta_datos(app);
    if (!datos) {
        registro::error(fmt::format("No se pudo resolver la carpeta de datos: {}", datos.error()));
        return false;
    }
    auto logs = carpeta_logs(app);
    std::string texto_logs = logs ? *logs : std::string();

    auto& procesos = *app.plataforma().procesos;
    auto node = procesos.sidecar_path("node");
    if (!node) {
        registro::error(fmt::format("No se encontró el Node empaquetado: {}", node.error()));
        return false;
    }

    SpawnRequest pedido;
    pedido.program = *node;
    pedido.args = {ruta_sin_prefijo(texto::ruta_de_utf8(*recursos) / std::string(fila->script))};
    pedido.cwd = *recursos;
    pedido.env = {{"TOLVEXAR_DATOS", *datos}, {"TOLVEXAR_LOGS", texto_logs}};

    auto hijo = procesos.spawn(pedido);
    if (!hijo) {
        registro::error(fmt::format("No se pudo iniciar {}: {}", clave, hijo.error()));
        return false;
    }
    std::uint32_t pid = hijo->pid;
    bool a_cerrar = false;
    estado.procesos_activos.with([&](auto& lista) {
        // A stop that began during the launch may have gone through the
        // registry already: this one ends at once, and its monitor removes it.
        a_cerrar = estado.apagando.load();
        auto handle = std::move(hijo->handle);
        if (a_cerrar) {
            if (auto r = handle->terminate(); !r)
                registro::warn(fmt::format("No se pudo cerrar {} (pid {}): {}", clave, pid, r.error()));
            handle.reset();
        }
        lista.push_back(ProcesoActivo{clave, std::move(handle), pid});
    });
    registro::info(fmt::format("Proceso {} iniciado (pid {}).", clave, pid));
    app.runtime().spawn(vigilar_servicio(app, std::move(hijo->events), clave, pid));
    return !a_cerrar;
}

}  // namespace vantorel
