// The pages' event commands over the core's event bus.
#include "platform/linux/comandos_tabla.hpp"
#include "platform/linux/paginas_gtk.hpp"

namespace vantorel::linux_backend {
namespace {

// All four commands read their event name through here, so a name that validar_nombre rejects does
// not reach the bus.
Resultado<std::string> nombre_evento(const Llamada& c) {
    auto n = arg::texto(c.args, c.comando, "event");
    if (!n) return n;
    if (auto v = BusEventos::validar_nombre(*n); !v) return fallo(v.error());
    return n;
}

// {label} or the label itself.
Resultado<std::string> destino(const Llamada& c) {
    // Both {"target": {"label": "main"}} and {"target": "main"} give "main". An object whose label
    // is missing or is not a string falls through to the error, since an object also fails the
    // string test.
    auto it = c.args.find("target");
    if (it != c.args.end() && it->is_object()) {
        auto label = it->find("label");
        if (label != it->end() && label->is_string()) return label->get<std::string>();
    }
    if (it != c.args.end() && it->is_string()) return it->get<std::string>();
    return fallo(fmt::format("El argumento «target» del comando {} tiene que ser la etiqueta de una ventana.",
                             c.comando));
}

// Shared by event.emit and event.emit_to: a null `solo_label` names no particular window,
// otherwise it points to the one label meant. The pointer is borrowed, so the string must live
// until the call returns.
Resultado<Json> emitir(const Llamada& c, const std::string* solo_label) {
    auto evento = nombre_evento(c);
    if (!evento) return fallo(evento.error());
    // An absent payload is sent as null, so the bus is handed a value either way.
    const Json payload = arg::presente(c.args, "payload") ? c.args["payload"] : Json(nullptr);
    c.anfitrion.paginas().eventos.emitir(*evento, payload, solo_label);
    return Json(nullptr);
}

}  // namespace

// Like the menu entries, these are captureless DeVentana handlers that run on the UI thread, where
// the bus inside paginas() may be used. Each one validates its arguments before it touches the
// bus.
void sumar_eventos(Tabla& t) {
    // {event, handler: channel} → the listener's id
    t.emplace("event.listen", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto evento = nombre_evento(c);
                  if (!evento) return fallo(evento.error());
                  auto canal = arg::natural(c.args, c.comando, "handler");
                  if (!canal) return fallo(canal.error());
                  // Checked before the listener is registered, so the bus is not given a channel
                  // that this page does not have open at that moment.
                  if (!c.anfitrion.canal_abierto(c.label, *canal))
                      return fallo(fmt::format("La página no tiene abierto el canal {}.", *canal));
                  return Json(c.anfitrion.paginas().eventos.escuchar(c.label, *evento, *canal));
              }});
    // {event, eventId}: only the window's own listeners.
    t.emplace("event.unlisten", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto evento = nombre_evento(c);
                  if (!evento) return fallo(evento.error());
                  auto id = arg::natural(c.args, c.comando, "eventId");
                  if (!id) return fallo(id.error());
                  // The page gets null whether or not the id matched a listener; only a malformed
                  // event name or id is an error.
                  c.anfitrion.paginas().eventos.dejar_de_escuchar(c.label, *evento, *id);
                  return Json(nullptr);
              }});
    // {event, payload?}
    t.emplace("event.emit", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return emitir(c, nullptr);
              }});
    // {target, event, payload?}
    t.emplace("event.emit_to", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  // The target is read before the event name, so when both are wrong the page
                  // hears about the target.
                  auto label = destino(c);
                  if (!label) return fallo(label.error());
                  // `label` lives until this handler returns, which covers the whole use of the
                  // pointer in `emitir`.
                  return emitir(c, &*label);
              }});
}

}  // namespace vantorel::linux_backend
