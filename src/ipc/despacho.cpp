#include "ipc/despacho.hpp"

#include "arcade/arcade.hpp"
#include "config/permisos.hpp"
#include "ipc/argumentos.hpp"
#include "update/actualizacion.hpp"
#include "update/pagina.hpp"

#include <fmt/format.h>

#include <optional>

namespace vantorel {
namespace {

using Json = nlohmann::json;

nlohmann::ordered_json estado_de(const ActualizacionOfrecida& a, const char* fase) {
    nlohmann::ordered_json j;
    j["actual"] = a.version_actual;
    j["nueva"] = a.version;
    j["notas"] = a.notas ? Json(*a.notas) : Json(nullptr);
    j["fase"] = fase;
    return j;
}

// Settles the page's promise with a command's outcome: null, or the error text.
asio::awaitable<void> responder_actualizacion(App app, bool aplicar, std::shared_ptr<IpcReply> respuesta) {
    auto comando = aplicar ? aplicar_actualizacion_descargada(app) : descargar_actualizacion(app);
    Resultado<void> r = co_await std::move(comando);
    if (r) respuesta->resolve("null");
    else respuesta->reject(r.error());
}

// The updater facility's page commands: a task, so that a long download or a
// hand-over never holds a thread of the blocking pool.
asio::awaitable<void> responder_actualizador(App app, std::string etiqueta, std::string comando, Json args,
                                             std::shared_ptr<IpcReply> respuesta) {
    auto tarea = comando_actualizador(app, etiqueta, comando, args);
    Resultado<std::string> r = co_await std::move(tarea);
    if (r) respuesta->resolve(*r);
    else respuesta->reject(r.error());
}

}  // namespace

nlohmann::ordered_json estado_actualizacion(const App& app) {
    auto& e = app.estado();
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
    j["total"] = p.total ? Json(*p.total) : Json(nullptr);
    j["terminado"] = p.terminado;
    j["intento"] = p.intento;
    return j;
}

void despachar_llamada(const App& app, IpcCall llamada, std::shared_ptr<IpcReply> respuesta) {
    const std::string& comando = llamada.command;
    if (!permisos::llamada_permitida(comando, llamada.label, llamada)) {
        respuesta->reject(permisos::mensaje_rechazo(comando));
        return;
    }
    auto args = decodificar_objeto(comando, llamada.args_json);
    if (!args) return respuesta->reject(args.error());

    if (comando == "estado_actualizacion") return respuesta->resolve(estado_actualizacion(app).dump());
    if (comando == "progreso_descarga") return respuesta->resolve(progreso_descarga(app).dump());
    if (comando == "abrir_juego_arcade") {
        auto propios = decodificar_propios(comando, *args);
        if (!propios) return respuesta->reject(propios.error());
        app.runtime().spawn_blocking([app, respuesta, pedido = std::get<PedidoJuego>(std::move(*propios))] {
            if (auto r = abrir_juego_arcade(app, pedido.juego, pedido.pase); !r) respuesta->reject(r.error());
            else respuesta->resolve("null");
        });
        return;
    }
    if (comando == "descargar_actualizacion" || comando == "aplicar_actualizacion_descargada") {
        // Not tied to the calling page: the command runs to its end even if the page goes away.
        bool aplicar = comando == "aplicar_actualizacion_descargada";
        app.runtime().spawn(responder_actualizacion(app, aplicar, respuesta));
        return;
    }
    if (es_comando_actualizador(comando)) {
        app.runtime().spawn(responder_actualizador(app, llamada.label, llamada.command, *args, respuesta));
        return;
    }
    if (comando == "resources.close") {
        // Other handles, and a bad «rid», are the shell's to answer.
        if (auto rid = argumento_rid(*args, comando); rid && cerrar_recurso_actualizador(app, *rid))
            return respuesta->resolve("null");
    }
    // Platform commands run in the shell, on its own terms. Those that wait on
    // the user answer later through the callback, not on this pool thread.
    app.runtime().spawn_blocking([app, respuesta, llamada = std::move(llamada)] {
        app.shell().platform_command_async(llamada.label, llamada.command, llamada.args_json,
                                           [respuesta](Resultado<std::string> r) {
                                               if (!r) respuesta->reject(r.error());
                                               else respuesta->resolve(*r);
                                           });
    });
}

}  // namespace vantorel
