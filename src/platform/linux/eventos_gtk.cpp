// Events between pages: a page listens for a name through one of its
// channels; an emit reaches every listener of that name, an emit to a window
// only the listeners in it. Each delivery is {event, payload, id}, the id being
// the listener's.
#include "platform/linux/comandos_tabla.hpp"
#include "platform/linux/paginas_gtk.hpp"

#include <algorithm>

namespace vantorel::linux_backend {
namespace {

// Letters, digits and "-", "/", ":", "_": names stay plain text everywhere.
Resultado<std::string> nombre_evento(const Llamada& c) {
    auto n = arg::texto(c.args, c.comando, "event");
    if (!n) return n;
    const bool valido = !n->empty() && std::all_of(n->begin(), n->end(), [](char ch) {
        return g_ascii_isalnum(ch) || ch == '-' || ch == '/' || ch == ':' || ch == '_';
    });
    if (!valido)
        return fallo(fmt::format("El nombre de evento «{}» no vale: solo letras, números y los signos - / : _.", *n));
    return n;
}

// {label} or the label itself.
Resultado<std::string> destino(const Llamada& c) {
    auto it = c.args.find("target");
    if (it != c.args.end() && it->is_object()) {
        auto label = it->find("label");
        if (label != it->end() && label->is_string()) return label->get<std::string>();
    }
    if (it != c.args.end() && it->is_string()) return it->get<std::string>();
    return fallo(fmt::format("El argumento «target» del comando {} tiene que ser la etiqueta de una ventana.",
                             c.comando));
}

// Listeners whose page is gone are dropped on the way.
Resultado<Json> emitir(const Llamada& c, const std::string* solo_label) {
    auto evento = nombre_evento(c);
    if (!evento) return fallo(evento.error());
    const Json payload = arg::presente(c.args, "payload") ? c.args["payload"] : Json(nullptr);
    auto& paginas = c.anfitrion.paginas();
    for (const auto& o : paginas.oyentes(*evento, solo_label)) {
        Json mensaje;
        mensaje["event"] = *evento;
        mensaje["payload"] = payload;
        mensaje["id"] = o.id;
        if (!c.anfitrion.enviar_a_canal(o.label, o.canal, mensaje.dump(-1, ' ', false, Json::error_handler_t::replace)))
            paginas.quitar_oyente(o.id);
    }
    return Json(nullptr);
}

}  // namespace

void sumar_eventos(Tabla& t) {
    // {event, handler: channel} → the listener's id
    t.emplace("event.listen", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto evento = nombre_evento(c);
                  if (!evento) return fallo(evento.error());
                  auto canal = arg::natural(c.args, c.comando, "handler");
                  if (!canal) return fallo(canal.error());
                  if (!c.anfitrion.canal_abierto(c.label, *canal))
                      return fallo(fmt::format("La página no tiene abierto el canal {}.", *canal));
                  return Json(c.anfitrion.paginas().escuchar(c.label, *evento, *canal));
              }});
    // {event, eventId}: only the window's own listeners.
    t.emplace("event.unlisten", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto evento = nombre_evento(c);
                  if (!evento) return fallo(evento.error());
                  auto id = arg::natural(c.args, c.comando, "eventId");
                  if (!id) return fallo(id.error());
                  c.anfitrion.paginas().dejar_de_escuchar(c.label, *evento, *id);
                  return Json(nullptr);
              }});
    // {event, payload?}
    t.emplace("event.emit", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return emitir(c, nullptr);
              }});
    // {target, event, payload?}
    t.emplace("event.emit_to", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto label = destino(c);
                  if (!label) return fallo(label.error());
                  return emitir(c, &*label);
              }});
}

}  // namespace vantorel::linux_backend
