/*
 * Asks the update endpoint whether a newer version exists and records the answer in the shared
 * state. The first question goes over IPv4 only; an error there leads to a second one over the
 * default connection. The initial and the periodic task both run this same check.
 */
#include "services/servicios.hpp"
#include "shell/registro.hpp"
#include "update/actualizacion.hpp"

#include <fmt/format.h>

namespace vantorel {

// The client is created and questioned inside one blocking job, so neither step holds up the
// runtime. Failure to create it and failure of the check both come back as an error.
asio::awaitable<Busqueda> buscar_actualizacion(App app, bool solo_ipv4) {
    auto actualizador = app.plataforma().actualizador;
    if (!actualizador)
        co_return fallo("no se pudo inicializar el actualizador: esta plataforma no tiene actualizador");
    UpdaterOptions opciones{std::chrono::milliseconds(TIMEOUT_CHEQUEO), solo_ipv4};
    auto tarea = app.runtime().bloqueante<std::optional<Busqueda>>([actualizador, opciones]() -> std::optional<Busqueda> {
        auto cliente = ClienteActualizaciones(actualizador).crear(opciones);
        if (!cliente) return Busqueda(fallo(fmt::format("no se pudo inicializar el actualizador: {}", cliente.error())));
        return (*cliente)->chequear();
    });
    auto respuesta = co_await std::move(tarea);
    if (!respuesta) co_return fallo("el actualizador falló sin dar detalle");
    co_return std::move(*respuesta);
}

asio::awaitable<void> chequear_actualizacion(App app) {
    auto& e = app.estado();
    // Quiet while a download runs or a package waits: the offer must not change under them.
    if (e.en_curso.copy()) co_return;
    bool guardada = e.descargada.with([](auto& d) { return d.has_value(); });
    if (guardada) co_return;

    auto primera = buscar_actualizacion(app, true);
    Busqueda resultado = co_await std::move(primera);
    // Only an error leads to the second attempt. "Nothing offered" is a valid answer and is
    // accepted as it is.
    if (!resultado) {
        registro::warn(fmt::format(
            "No se pudo chequear por IPv4 ({}); se reintenta con la conexión por defecto.", resultado.error()));
        auto segunda = buscar_actualizacion(app, false);
        resultado = co_await std::move(segunda);
    }

    if (!resultado) {
        // Both attempts failed, which says nothing about versions, so an offer recorded earlier
        // stays in place.
        registro::warn(fmt::format("No se pudo chequear si hay una versión nueva: {}", resultado.error()));
        co_return;
    }
    auto& oferta = *resultado;
    if (!oferta) {
        // The endpoint answered that nothing newer exists, so an earlier offer is withdrawn.
        e.disponible.with([](auto& d) { d.reset(); });
        co_return;
    }
    registro::info(fmt::format("Actualización disponible: {} -> {}", oferta->version_actual, oferta->version));
    e.disponible.with([&](auto& d) { d = std::move(*oferta); });
}

asio::awaitable<void> tarea_chequeo_periodico(App app) {
    for (;;) {
        // Sleeps before checking, so the first periodic check comes 1800 s after the task starts;
        // tarea_chequeo_inicial covers the start itself.
        co_await app.dormir(PERIODO_CHEQUEO);
        co_await chequear_actualizacion(app);
    }
}

asio::awaitable<void> tarea_chequeo_inicial(App app) { co_await chequear_actualizacion(app); }

}  // namespace vantorel
