#include "ipc/despacho.hpp"

#include "arcade/arcade.hpp"
#include "config/permisos.hpp"

#include <fmt/format.h>

#include <optional>

namespace vantorel {
namespace {

using Json = nlohmann::json;

// A required string argument, or the bridge's argument error.
Resultado<std::string> argumento_texto(const Json& args, const std::string& comando, const char* nombre) {
    auto it = args.find(nombre);
    if (it == args.end() || it->is_null())
        return fallo(fmt::format("Al comando {} le falta el argumento «{}».", comando, nombre));
    if (!it->is_string())
        return fallo(fmt::format("El argumento «{}» del comando {} tiene que ser texto.", nombre, comando));
    return it->get<std::string>();
}

permisos::PaginaLlamante pagina_de(const IpcCall& c) {
    return permisos::PaginaLlamante{c.own_origin, c.scheme, c.host, c.port, c.path};
}

nlohmann::ordered_json estado_de(const ActualizacionOfrecida& a, const char* fase) {
    nlohmann::ordered_json j;
    j["actual"] = a.version_actual;
    j["nueva"] = a.version;
    j["notas"] = a.notas ? Json(*a.notas) : Json(nullptr);
    j["fase"] = fase;
    return j;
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
    if (!permisos::llamada_permitida(comando, llamada.label, pagina_de(llamada))) {
        respuesta->reject(permisos::mensaje_rechazo(comando));
        return;
    }
    auto args = Json::parse(llamada.args_json, nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
        respuesta->reject(fmt::format("Los argumentos del comando {} no son un objeto JSON.", comando));
        return;
    }

    if (comando == "estado_actualizacion") return respuesta->resolve(estado_actualizacion(app).dump());
    if (comando == "progreso_descarga") return respuesta->resolve(progreso_descarga(app).dump());
    if (comando == "abrir_juego_arcade") {
        auto juego = argumento_texto(args, comando, "juego");
        if (!juego) return respuesta->reject(juego.error());
        auto pase = argumento_texto(args, comando, "pase");
        if (!pase) return respuesta->reject(pase.error());
        app.runtime().spawn_blocking([app, respuesta, j = std::move(*juego), p = std::move(*pase)] {
            if (auto r = abrir_juego_arcade(app, j, p); !r) respuesta->reject(r.error());
            else respuesta->resolve("null");
        });
        return;
    }
    if (comando == "descargar_actualizacion" || comando == "aplicar_actualizacion_descargada") {
        respuesta->reject(fmt::format("El comando {} todavía no está disponible en esta versión.", comando));
        return;
    }
    // Platform commands run in the shell, on its own terms.
    app.runtime().spawn_blocking([app, respuesta, llamada = std::move(llamada)] {
        auto r = app.shell().platform_command(llamada.label, llamada.command, llamada.args_json);
        if (!r) respuesta->reject(r.error());
        else respuesta->resolve(*r);
    });
}

}  // namespace vantorel
