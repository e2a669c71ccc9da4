// The pages' event commands over the shell's event bus: a page listens
// through one of its channels, and any page of the main set emits to all
// listeners or to one window's.
#include "ipc/registro_comandos.hpp"
#include "ipc/respuesta_comando.hpp"
#include "shell/app.hpp"

#include <fmt/format.h>

namespace vantorel::registro {
namespace {

using Json = arg::Json;

Resultado<std::string> nombre_evento(const Pedido& p) {
    auto n = arg::texto(p.args, p.comando, "event");
    if (!n) return n;
    if (auto v = BusEventos::validar_nombre(*n); !v) return fallo(v.error());
    return n;
}

// {label} or the label itself.
Resultado<std::string> destino(const Pedido& p) {
    auto it = p.args.find("target");
    if (it != p.args.end() && it->is_object()) {
        auto label = it->find("label");
        if (label != it->end() && label->is_string()) return label->get<std::string>();
    }
    if (it != p.args.end() && it->is_string()) return it->get<std::string>();
    return fallo(fmt::format("El argumento «target» del comando {} tiene que ser la etiqueta de una ventana.",
                             p.comando));
}

Resultado<Json> emitir(const App& app, const Pedido& p, const std::string* solo_label) {
    auto evento = nombre_evento(p);
    if (!evento) return fallo(evento.error());
    const Json payload = arg::presente(p.args, "payload") ? p.args["payload"] : Json(nullptr);
    app.shell().page_events().emitir(*evento, payload, solo_label);
    return Json(nullptr);
}

}  // namespace

// {event, handler: channel} → the listener's id
void evento_escuchar(const App& app, Pedido p, Respuesta r) {
    auto evento = nombre_evento(p);
    if (!evento) return responder(r, fallo(evento.error()));
    auto canal = arg::natural(p.args, p.comando, "handler");
    if (!canal) return responder(r, fallo(canal.error()));
    if (!app.shell().channel_open(p.etiqueta, *canal))
        return responder(r, fallo(fmt::format("La página no tiene abierto el canal {}.", *canal)));
    responder(r, Json(app.shell().page_events().escuchar(p.etiqueta, *evento, *canal)));
}

// {event, eventId}: only the window's own listeners.
void evento_dejar(const App& app, Pedido p, Respuesta r) {
    auto evento = nombre_evento(p);
    if (!evento) return responder(r, fallo(evento.error()));
    auto id = arg::natural(p.args, p.comando, "eventId");
    if (!id) return responder(r, fallo(id.error()));
    app.shell().page_events().dejar_de_escuchar(p.etiqueta, *evento, *id);
    responder(r, Json(nullptr));
}

// {event, payload?}
void evento_emitir(const App& app, Pedido p, Respuesta r) { responder(r, emitir(app, p, nullptr)); }

// {target, event, payload?}
void evento_emitir_a(const App& app, Pedido p, Respuesta r) {
    auto label = destino(p);
    if (!label) return responder(r, fallo(label.error()));
    responder(r, emitir(app, p, &*label));
}

}  // namespace vantorel::registro
