/*
 * Carries a page call from its arrival to its answer. The permission check comes first, then the
 * lookup in the command table, the parsing and decoding of the arguments, and last the handler,
 * run in the place its table entry names. A failure before the handler rejects the reply and ends
 * the call there. Handlers either settle the reply themselves or return a task whose outcome
 * settles it. The update status answers are built from the state held by the App.
 */
#include "ipc/despacho.hpp"

#include "arcade/arcade.hpp"
#include "config/permisos.hpp"
#include "ipc/argumentos.hpp"
#include "ipc/registro_comandos.hpp"
#include "ipc/tarea_comando.hpp"
#include "update/actualizacion.hpp"
#include "update/pagina.hpp"

#include <fmt/format.h>

#include <optional>

namespace vantorel {
namespace {

using Json = nlohmann::json;
using namespace registro;

// Absent notes still produce the key, with a JSON null, so the page always finds the same four
// keys.
nlohmann::ordered_json estado_de(const ActualizacionOfrecida& a, const char* fase) {
    nlohmann::ordered_json j;
    j["actual"] = a.version_actual;
    j["nueva"] = a.version;
    j["notas"] = a.notas ? Json(*a.notas) : Json(nullptr);
    j["fase"] = fase;
    return j;
}

// A command without a value succeeds with the JSON text null, which gives it the same outcome type
// as the other tasks and lets responder_tarea settle both alike.
asio::awaitable<Resultado<std::string>> nulo_o_error(asio::awaitable<Resultado<void>> comando) {
    Resultado<void> r = co_await std::move(comando);
    if (!r) co_return fallo(r.error());
    co_return std::string("null");
}

// Settles the page's promise with the task's outcome.
asio::awaitable<void> responder_tarea(TareaComando t, Respuesta respuesta) {
    // An awaitable can only be moved, and t is a by-value parameter so that it lives in the
    // coroutine's frame across the suspension.
    Resultado<std::string> r = co_await std::move(t.tarea);
    if (r) respuesta->resolve(std::move(*r));
    else respuesta->reject(r.error());
}

}  // namespace

// A finished download wins over an offer. With only an offer, en_curso chooses the phase: true
// gives "descargando", false gives "disponible". With neither, the answer is JSON null.
nlohmann::ordered_json estado_actualizacion(const App& app) {
    auto& e = app.estado();
    // Takes out only the offer, not whatever else the downloaded entry holds.
    auto descargada = e.descargada.with([](auto& d) -> std::optional<ActualizacionOfrecida> {
        if (!d) return std::nullopt;
        return d->actualizacion;
    });
    if (descargada) return estado_de(*descargada, "descargada");
    bool en_curso = e.en_curso.copy();
    auto disponible = e.disponible.copy();
    if (disponible) return estado_de(*disponible, en_curso ? "descargando" : "disponible");
    return nullptr;
}

nlohmann::ordered_json progreso_descarga(const App& app) {
    auto p = app.estado().progreso.copy();
    nlohmann::ordered_json j;
    j["recibido"] = p.recibido;
    // An unknown total is sent as null, so the page can tell it from a size of zero.
    j["total"] = p.total ? Json(*p.total) : Json(nullptr);
    j["terminado"] = p.terminado;
    j["intento"] = p.intento;
    return j;
}

namespace registro {

const EntradaComando* buscar_comando(std::string_view nombre) {
    // The search runs on the name-sorted records; indice then leads back to the entry in COMANDOS,
    // which keeps its declared order and holds the handlers.
    const FichaComando* f = ficha(nombre);
    return f ? &COMANDOS[f->indice] : nullptr;
}

void responder_estado_actualizacion(const App& app, Pedido, Respuesta respuesta) {
    respuesta->resolve(estado_actualizacion(app).dump());
}

void responder_progreso_descarga(const App& app, Pedido, Respuesta respuesta) {
    respuesta->resolve(progreso_descarga(app).dump());
}

void abrir_juego(const App& app, Pedido pedido, Respuesta respuesta) {
    // std::get throws on another alternative, so the table entry for this handler must keep
    // decodificar_juego as its decoder.
    const auto& juego = std::get<PedidoJuego>(pedido.argumentos);
    if (auto r = abrir_juego_arcade(app, juego.juego, juego.pase); !r) respuesta->reject(r.error());
    else respuesta->resolve("null");
}

// Not tied to the calling page: these run to their end even if the page goes away.
TareaComando tarea_descargar_actualizacion(App app, Pedido) {
    return TareaComando{nulo_o_error(descargar_actualizacion(app))};
}
TareaComando tarea_aplicar_actualizacion(App app, Pedido) {
    return TareaComando{nulo_o_error(aplicar_actualizacion_descargada(app))};
}

void cerrar_recurso(const App& app, Pedido pedido, Respuesta respuesta) {
    // Other handles, and a bad «rid», are the shell's to answer: what they hold is native.
    if (auto rid = arg::rid(pedido.args, pedido.comando);
        rid && cerrar_recurso_actualizador(app, pedido.etiqueta, *rid))
        return respuesta->resolve("null");
    reenviar_al_backend(app, std::move(pedido), std::move(respuesta));
}

// Those that wait on the user answer later through the callback, not on this thread.
void reenviar_al_backend(const App& app, Pedido pedido, Respuesta respuesta) {
    // The callback holds its own copy of the shared pointer, which keeps the reply alive until the
    // backend answers, long after this function may have returned.
    app.shell().platform_command_async(pedido.etiqueta, pedido.comando, pedido.args_json,
                                       [respuesta](Resultado<std::string> r) {
                                           if (!r) respuesta->reject(r.error());
                                           else respuesta->resolve(*r);
                                       });
}

}  // namespace registro

void despachar_llamada(const App& app, IpcCall llamada, std::shared_ptr<IpcReply> respuesta) {
    // A reference into llamada, so it must not be used after the move at the end.
    const std::string& comando = llamada.command;
    if (!permisos::llamada_permitida(comando, llamada.label, llamada)) {
        respuesta->reject(permisos::mensaje_rechazo(comando));
        return;
    }
    despachar_admitida(app, std::move(llamada), std::move(respuesta));
}

void despachar_admitida(const App& app, IpcCall llamada, std::shared_ptr<IpcReply> respuesta) {
    const std::string comando = llamada.command;
    const EntradaComando* entrada = buscar_comando(comando);
    if (!entrada) return respuesta->reject(fmt::format("El comando {} no está disponible en esta plataforma.", comando));
    auto args = arg::objeto(comando, llamada.args_json);
    if (!args) return respuesta->reject(args.error());
    // Decoding happens before the place is chosen, so bad arguments are answered on the calling
    // thread and the handler never starts.
    auto leidos = entrada->decodificar(comando, *args);
    if (!leidos) return respuesta->reject(leidos.error());

    // The decoded values own their strings, which is why args can be moved away after decoding.
    Pedido pedido{std::move(llamada.label), comando, std::move(llamada.args_json), std::move(*args),
                  std::move(*leidos)};
    // Tarea entries have a null manejar and the others a null tarea, so each case must call only
    // its own pointer.
    switch (entrada->lugar) {
        case Lugar::HiloUi:
            entrada->manejar(app, std::move(pedido), std::move(respuesta));
            return;
        case Lugar::Bloqueante:
            // The lambda outlives this call: it copies app and owns the request, while entrada
            // points into the static table. It is mutable so that the request can be moved on to
            // the handler.
            app.runtime().spawn_blocking([app, entrada, pedido = std::move(pedido), respuesta]() mutable {
                entrada->manejar(app, std::move(pedido), std::move(respuesta));
            });
            return;
        case Lugar::Tarea:
            // The handler is called here, on the calling thread, and only builds the task; the
            // runtime then runs it.
            app.runtime().spawn(responder_tarea(entrada->tarea(app, std::move(pedido)), std::move(respuesta)));
            return;
    }
}

}  // namespace vantorel
