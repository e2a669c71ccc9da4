/*
 * Downloads the offered package, watches the transfer for stalls and tries again after one.
 * `descargar_actualizacion` claims the `en_curso` flag, copies the offer and runs its attempts
 * through `descargar_con_vigilancia`, which starts the transfer and then waits for its bell or a
 * tick. The transfer's callbacks write to the shared progress record, which the watcher reads to
 * tell a slow transfer from a dead one. An attempt ends as bytes, an error or `Estancada`, and
 * only the last leads to another attempt.
 */
#include "shell/registro.hpp"
#include "update/actualizacion.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <fmt/format.h>

#include <memory>

namespace vantorel {
namespace {

using Desenlace = std::optional<Resultado<Bytes>>;
// Rung once by the transfer's thread. The bool carries nothing: a signature of a
// lone error_code is ambiguous in this version of asio.
using Aviso = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

// Clears `en_curso` however the command ends.
struct LiberarEnCurso {
    Estado& estado;
    ~LiberarEnCurso() {
        estado.en_curso.with([](bool& v) { v = false; });
    }
};

}  // namespace

asio::awaitable<ResultadoVigilado> descargar_con_vigilancia(App app, const ActualizacionOfrecida& actualizacion,
                                                            Guardado<ProgresoDescarga>& progreso) {
    // `ninguno` lives in this coroutine's frame; awaiting here, rather than returning the inner
    // awaitable, keeps it alive while the other overload uses it by reference.
    const AvisosDescarga ninguno;
    co_return co_await descargar_con_vigilancia(app, actualizacion, progreso, ninguno);
}

asio::awaitable<ResultadoVigilado> descargar_con_vigilancia(App app, const ActualizacionOfrecida& actualizacion,
                                                            Guardado<ProgresoDescarga>& progreso,
                                                            const AvisosDescarga& avisos) {
    using namespace asio::experimental::awaitable_operators;
    auto actualizador = app.plataforma().actualizador;
    if (!actualizador) co_return fallo("Esta plataforma no tiene actualizador.");
    // The transfer's thread rings this once the outcome is ready; it outlives the download.
    auto lista = std::make_shared<Aviso>(co_await asio::this_coro::executor, 1);
    // The callbacks keep this bare pointer, so the progress record must outlive the download.
    auto* p = &progreso;
    std::unique_ptr<DescargaVerificada> descarga = ClienteActualizaciones(actualizador).descargar(
        actualizacion,
        [p, trozo_extra = avisos.trozo](std::uint64_t trozo, std::optional<std::uint64_t> total) {
            p->with([&](ProgresoDescarga& v) {
                v.recibido += trozo;
                v.total = total;
            });
            if (trozo_extra) trozo_extra(trozo, total);
        },
        [p, fin_extra = avisos.terminado] {
            p->with([](ProgresoDescarga& v) { v.terminado = true; });
            if (fin_extra) fin_extra();
        });
    // With room for one message, a ring sent while nobody is waiting stays in the channel for the
    // next `async_receive`, so an early finish is not lost.
    descarga->al_terminar([lista] { lista->try_send(asio::error_code{}, true); });

    std::uint64_t visto = progreso.copy().recibido;
    std::chrono::seconds sin_avance{0};
    for (;;) {
        // Each round starts a new timer, and whichever wait finishes first cancels the other.
        // Index 0 is the tick, index 1 the bell.
        auto tic = app.dormir(TICK_VIGILANCIA);
        auto despierta = co_await (std::move(tic) || lista->async_receive(asio::use_awaitable));
        // The download is asked before the tick counts, so one that is ready
        // when the second ends counts as completed.
        Desenlace desenlace = descarga->esperar(std::chrono::milliseconds(0));
        if (desenlace) {
            if (*desenlace) co_return std::move(desenlace->value());
            co_return fallo(desenlace->error());
        }
        if (despierta.index() != 0) continue;  // not a tick
        std::uint64_t recibido = progreso.copy().recibido;
        if (recibido != visto) {
            visto = recibido;
            sin_avance = std::chrono::seconds{0};
            continue;
        }
        // Growth resets the count above, so only quiet ticks in a row add up. With a tick of 1 s
        // and a limit of 3 s, say, the third quiet tick gives up, while bytes arriving before it
        // start the count from zero.
        sin_avance += TICK_VIGILANCIA;
        if (sin_avance >= LIMITE_SIN_AVANCE) {
            descarga.reset();  // closes the connection
            co_return Estancada{};
        }
    }
}

asio::awaitable<Resultado<void>> descargar_actualizacion(App app) {
    auto& e = app.estado();
    bool guardada = e.descargada.with([](auto& d) { return d.has_value(); });
    if (guardada) co_return Resultado<void>{};

    // Test and set share one `with` call; a read followed by a separate write would leave a gap in
    // which two commands could both see false.
    bool ocupado = e.en_curso.with([](bool& v) {
        if (v) return true;
        v = true;
        return false;
    });
    if (ocupado) co_return fallo("Ya hay una descarga en curso.");
    // Made only after the flag was claimed: a refused second command must not clear the flag of
    // the download that is running.
    LiberarEnCurso liberar{e};

    auto copia = e.disponible.copy();
    if (!copia) co_return fallo("No hay ninguna actualización pendiente para descargar.");

    for (std::uint32_t intento = 1; intento <= INTENTOS_DESCARGA; ++intento) {
        e.progreso.with([&](ProgresoDescarga& p) { p = ProgresoDescarga{0, std::nullopt, false, intento}; });
        registro::info(fmt::format("Descargando actualización a pedido del usuario (intento {} de {})...", intento,
                                   INTENTOS_DESCARGA));
        auto vigilada = descargar_con_vigilancia(app, *copia, e.progreso);
        ResultadoVigilado r = co_await std::move(vigilada);

        if (auto* bytes = std::get_if<Bytes>(&r)) {
            registro::info(fmt::format("Actualización descargada y firma verificada ({} bytes).", bytes->size()));
            // Kept as a pair, the offer and its bytes still match if `disponible` changes later.
            // `copia` can be moved from because the command returns right after.
            e.descargada.with([&](auto& d) {
                d.reset();
                d = PaqueteDescargado{std::move(*copia), std::move(*bytes)};
            });
            co_return Resultado<void>{};
        }
        if (auto* f = std::get_if<Fallo>(&r)) co_return std::move(*f);

        std::uint64_t recibido = e.progreso.copy().recibido;
        registro::warn(fmt::format(
            "La descarga se quedó sin recibir datos durante {} s (intento {} de {}, {} bytes recibidos). "
            "Se descartó esa conexión.",
            LIMITE_SIN_AVANCE.count(), intento, INTENTOS_DESCARGA, recibido));
    }
    co_return fallo(fmt::format("La descarga se quedó sin recibir datos (timeout: {} s sin avance) en {} intentos "
                                "seguidos.",
                                LIMITE_SIN_AVANCE.count(), INTENTOS_DESCARGA));
}

}  // namespace vantorel
