/*
 * Hands a downloaded package to the installer and restores the previous state if that fails. The
 * order matters: the permission check comes first, then the services are stopped, and the
 * installer starts only if none is left running. The package is taken out of the shared state for
 * the attempt and put back after an error, so the user can retry without downloading again.
 */
#include "services/servicios.hpp"
#include "shell/registro.hpp"
#include "update/actualizacion.hpp"

#include <fmt/format.h>

namespace vantorel {

// Both references must outlive the suspensions in this coroutine. The caller below keeps the
// package in its own frame until the result arrives.
asio::awaitable<Resultado<void>> entregar_al_instalador(App app, const ActualizacionOfrecida& actualizacion,
                                                        const Bytes& bytes) {
    auto actualizador = app.plataforma().actualizador;
    // Before anything stops: an installation this user cannot replace would
    // leave nothing running and the same offer at every start.
    if (actualizador) {
        // The probe runs on the blocking pool. Its outer optional tells a probe that gave no
        // answer from one that answered with an error.
        auto prueba = app.runtime().bloqueante<std::optional<Resultado<void>>>(
            [actualizador]() -> std::optional<Resultado<void>> { return ClienteActualizaciones(actualizador).puede_instalar(); });
        auto puede = co_await std::move(prueba);
        // No answer counts as a refusal, so the services are not stopped on an unknown result.
        Resultado<void> instalable = puede ? std::move(*puede) : Resultado<void>(fallo("la prueba falló sin dar detalle"));
        if (!instalable) {
            registro::error(fmt::format("No se puede instalar la actualización ({}); los servicios siguen andando y el "
                                        "paquete queda guardado.",
                                        instalable.error()));
            co_return fallo(fmt::format(
                "No se puede instalar la actualización porque {}: si instalaste Vantorel con el paquete del sistema, "
                "actualizalo con el gestor de paquetes del sistema, y si no, volvé a instalarlo para tu usuario con el "
                "instalador de Vantorel.",
                instalable.error()));
        }
    }

    registro::info("Cerrando Minecraft/TikTok/Node antes de aplicar la actualización...");
    auto apagado = apagar_servicios(app);
    bool ninguno = co_await std::move(apagado);
    // One service left is enough to cancel. Those that did stop are started again before the error
    // is returned.
    if (!ninguno) {
        registro::error("No se liberaron los ejecutables auxiliares; se cancela la instalación antes de abrir NSIS.");
        levantar_servicios(app);
        co_return fallo(
            "No se pudieron cerrar por completo los procesos internos de Vantorel. La instalación no se inició para "
            "no dejar archivos a medias; podés reintentar la misma actualización.");
    }

    registro::info("Aplicando la actualización descargada...");
    // This error stands when there is no updater, which sends that case down the same recovery
    // path as a failed installer.
    Resultado<void> instalado = fallo("esta plataforma no tiene actualizador");
    if (actualizador) {
        // The job gets its own copy of the package, since instalar consumes the bytes and the
        // caller needs the original for a retry.
        auto tarea = app.runtime().bloqueante<std::optional<Resultado<void>>>(
            [actualizador, a = actualizacion, b = bytes]() mutable -> std::optional<Resultado<void>> {
                return ClienteActualizaciones(actualizador).instalar(a, std::move(b));
            });
        auto r = co_await std::move(tarea);
        instalado = r ? std::move(*r) : Resultado<void>(fallo("el instalador falló sin dar detalle"));
    }

    if (instalado) {
        // Only where starting the installer does not end the process itself.
        app.shell().exit(0);
        co_return Resultado<void>{};
    }
    registro::error(fmt::format(
        "No se pudo aplicar la actualización tras cerrar los servicios ({}) — reintentando levantar Vantorel "
        "localmente...",
        instalado.error()));
    // The services were stopped above, so every failure from there on has to start them again
    // before returning.
    levantar_servicios(app);
    co_return fallo(fmt::format(
        "No se pudo aplicar la actualización después de cerrar Minecraft/TikTok ({}). Se reintentó levantar Vantorel "
        "localmente — revisá que todo funcione. Podés reintentar aplicar la misma descarga sin bajarla de nuevo.",
        instalado.error()));
}

asio::awaitable<Resultado<void>> aplicar_actualizacion_descargada(App app) {
    auto& e = app.estado();
    // Moving out of an optional leaves it engaged, hence the reset. Taking the package under the
    // guard means a second command arriving meanwhile finds none and gets the error below.
    auto par = e.descargada.with([](std::optional<PaqueteDescargado>& d) {
        std::optional<PaqueteDescargado> tomado = std::move(d);
        d.reset();
        return tomado;
    });
    if (!par) co_return fallo("No hay una actualización descargada para aplicar. Volvé a intentar la descarga.");

    auto entrega = entregar_al_instalador(app, par->actualizacion, par->bytes);
    Resultado<void> r = co_await std::move(entrega);
    if (r) {
        par.reset();
        co_return r;
    }
    // Back in its place only after the services came up again.
    e.descargada.with([&](std::optional<PaqueteDescargado>& d) {
        // Clears whatever the slot holds now, then moves in the package whose installation failed.
        d.reset();
        d = std::move(*par);
    });
    co_return r;
}

}  // namespace vantorel
