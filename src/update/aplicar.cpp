#include "services/servicios.hpp"
#include "shell/registro.hpp"
#include "update/actualizacion.hpp"

#include <fmt/format.h>

namespace vantorel {

asio::awaitable<Resultado<void>> aplicar_actualizacion_descargada(App app) {
    auto& e = app.estado();
    auto par = e.descargada.with([](std::optional<PaqueteDescargado>& d) {
        std::optional<PaqueteDescargado> tomado = std::move(d);
        d.reset();
        return tomado;
    });
    if (!par) co_return fallo("No hay una actualización descargada para aplicar. Volvé a intentar la descarga.");

    // Back in its place only after the services came up again.
    auto devolver = [&] {
        e.descargada.with([&](std::optional<PaqueteDescargado>& d) {
            d.reset();
            d = std::move(*par);
        });
    };

    registro::info("Cerrando Minecraft/TikTok/Node antes de aplicar la actualización...");
    auto apagado = apagar_servicios(app);
    bool ninguno = co_await std::move(apagado);
    if (!ninguno) {
        registro::error("No se liberaron los ejecutables auxiliares; se cancela la instalación antes de abrir NSIS.");
        levantar_servicios(app);
        devolver();
        co_return fallo(
            "No se pudieron cerrar por completo los procesos internos de Vantorel. La instalación no se inició para "
            "no dejar archivos a medias; podés reintentar la misma actualización.");
    }

    registro::info("Aplicando la actualización descargada...");
    auto actualizador = app.plataforma().actualizador;
    Resultado<void> instalado = fallo("esta plataforma no tiene actualizador");
    if (actualizador) {
        auto tarea = app.runtime().bloqueante<std::optional<Resultado<void>>>(
            [actualizador, a = par->actualizacion, b = par->bytes]() mutable -> std::optional<Resultado<void>> {
                return actualizador->install(a, std::move(b));
            });
        auto r = co_await std::move(tarea);
        instalado = r ? std::move(*r) : Resultado<void>(fallo("el instalador falló sin dar detalle"));
    }

    if (instalado) {
        // Only where starting the installer does not end the process itself.
        app.shell().exit(0);
        par.reset();
        co_return Resultado<void>{};
    }
    registro::error(fmt::format(
        "No se pudo aplicar la actualización tras cerrar los servicios ({}) — reintentando levantar Vantorel "
        "localmente...",
        instalado.error()));
    levantar_servicios(app);
    devolver();
    co_return fallo(fmt::format(
        "No se pudo aplicar la actualización después de cerrar Minecraft/TikTok ({}). Se reintentó levantar Vantorel "
        "localmente — revisá que todo funcione. Podés reintentar aplicar la misma descarga sin bajarla de nuevo.",
        instalado.error()));
}

}  // namespace vantorel
