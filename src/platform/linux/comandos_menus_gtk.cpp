// The pages' menu commands: the arguments read here, the model in the core,
// what is on show in menus_gtk.cpp.
#include "platform/linux/comandos_tabla.hpp"
#include "platform/linux/paginas_gtk.hpp"

namespace vantorel::linux_backend {
namespace {

// {handler?}: a channel the calling page has open.
Resultado<std::optional<std::uint64_t>> canal_de(const Llamada& c) {
    // A missing handler is not an error: the result succeeds with an empty optional inside.
    // Callers can therefore tell "no channel wanted" from "bad channel", which is a failed result.
    if (!arg::presente(c.args, "handler")) return std::optional<std::uint64_t>{};
    auto canal = arg::natural(c.args, c.comando, "handler");
    if (!canal) return fallo(canal.error());
    // The number alone is not enough. The channel has to be open for the calling label, so a page
    // cannot tie a menu to a channel that is closed or that only another window has.
    if (!c.anfitrion.canal_abierto(c.label, *canal))
        return fallo(fmt::format("La página no tiene abierto el canal {}.", *canal));
    return std::optional<std::uint64_t>(*canal);
}

// Common end of menu.new and menu.create_default. The channel is settled before crear_menu runs,
// so a bad handler leaves no new menu behind in the shared resources. The page gets the
// description of the new node, not the node itself.
Resultado<Json> crear(const Llamada& c, const Json& descripcion_raiz) {
    auto canal = canal_de(c);
    if (!canal) return fallo(canal.error());
    auto n = crear_menu(c.anfitrion.paginas().recursos, c.label, c.comando, descripcion_raiz, *canal);
    if (!n) return fallo(n.error());
    return descripcion(**n);
}

// The node of {rid} (or of another argument) with the core's check `que`.
template <class F>
Resultado<std::shared_ptr<NodoMenu>> buscar(const Llamada& c, F que, const char* nombre = "rid") {
    // This only reads the number; `que` decides whether the id is acceptable for this window label
    // and for the kind of node wanted. A new kind of lookup needs just another function with the
    // same three parameters.
    auto rid = arg::natural(c.args, c.comando, nombre);
    if (!rid) return fallo(rid.error());
    return que(c.anfitrion.paginas().recursos, c.label, *rid);
}

// Unlike the two lookups below, this one asks for no particular kind of node, so callers that need
// an icon or a check mark add their own exigir_ test afterwards.
Resultado<std::shared_ptr<NodoMenu>> nodo(const Llamada& c, const char* nombre = "rid") {
    return buscar(c, nodo_menu, nombre);
}
Resultado<std::shared_ptr<NodoMenu>> contenedor(const Llamada& c) { return buscar(c, menu_con_items); }
Resultado<std::shared_ptr<NodoMenu>> con_texto(const Llamada& c) { return buscar(c, nodo_con_texto); }

// Adds the items of {items} at `posicion` (the end when absent).
Resultado<Json> agregar(const Llamada& c, std::optional<std::size_t> posicion) {
    // The menu, the list and the channel are all settled before agregar_items is called, so a bad
    // argument found here leaves the menu as it was.
    auto m = contenedor(c);
    if (!m) return fallo(m.error());
    // arg::buscar reports through this out parameter instead of a Resultado; it is read only when
    // the returned pointer is null.
    Fallo error;
    const Json* lista = arg::buscar(c.args, c.comando, "items", error);
    if (!lista) return error;
    auto canal = canal_de(c);
    if (!canal) return fallo(canal.error());
    auto& e = c.anfitrion.paginas();
    if (auto r = agregar_items(e.recursos, c.label, c.comando, **m, *lista, *canal, posicion); !r)
        return fallo(r.error());
    // The model has changed by now but what is on show has not. One refresh after the whole list
    // is enough, however many items it had.
    refrescar_menus(e);
    return Json(nullptr);
}

// Common end of the setters: edit the node in place, bring the shown menus up to date, answer
// null. `hacer` has no way to report an error, so callers must finish every check before coming
// here. Taking the shared_ptr by value keeps the node alive through the refresh.
Resultado<Json> cambiar(const Llamada& c, std::shared_ptr<NodoMenu> n, auto hacer) {
    hacer(*n);
    refrescar_menus(c.anfitrion.paginas());
    return Json(nullptr);
}

Resultado<Json> no_hay(const Llamada& c, const char* que) {
    return fallo(fmt::format("El comando {} no está disponible en esta plataforma: {}", c.comando, que));
}

}  // namespace

// Every entry is a DeVentana, so it runs on the UI thread, which is what paginas() demands. The
// lambdas must capture nothing, because the table stores plain function pointers; whatever they
// need comes through `c` and `v`. The handlers that change something look up their nodes and check
// arguments first, then touch the model, then refresh. emplace keeps the first entry if a name is
// added twice, so a repeated name would be dropped silently.
void sumar_menus(Tabla& t) {
    // {kind?, id?, text?, items?, enabled?, checked?, accelerator?, icon?, item?, handler?} → {rid, id, kind}
    t.emplace("menu.new", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  // A copy, because the call's arguments are const; the two edits below stay local
                  // to this handler.
                  Json d = c.args;
                  // The default makes {"text": "Archivo"} mean {"text": "Archivo", "kind":
                  // "Menu"}.
                  if (!arg::presente(d, "kind")) d["kind"] = "Menu";
                  // Nothing is lost by this: crear reads the handler from `c.args`, not from this
                  // copy. It only keeps the channel out of the description of the root.
                  d.erase("handler");
                  return crear(c, d);
              }});
    // {handler?}: the window's usual commands, in Spanish.
    t.emplace("menu.create_default", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return crear(c, menu_por_defecto());
              }});
    // {rid, id}: among its own items; null when none has that id.
    t.emplace("menu.get", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto m = contenedor(c);
                  if (!m) return fallo(m.error());
                  auto id = arg::texto(c.args, c.comando, "id");
                  if (!id) return fallo(id.error());
                  // Items are compared in menu order, so if two share an id the first one is
                  // answered.
                  for (const auto& h : (*m)->hijos)
                      if (h->id == *id) return descripcion(*h);
                  return Json(nullptr);
              }});
    // Starting from an explicit array matters for an empty menu: it answers [], whereas a
    // default-built Json would answer null.
    t.emplace("menu.items", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto m = contenedor(c);
                  if (!m) return fallo(m.error());
                  Json r = Json::array();
                  for (const auto& h : (*m)->hijos) r.push_back(descripcion(*h));
                  return r;
              }});
    // {rid, items: [description | handle…], handler?}
    t.emplace("menu.append", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return agregar(c, std::nullopt);
              }});
    // Position 0 puts the new items ahead of the current first one; menu.append passes no position
    // instead, which means the end.
    t.emplace("menu.prepend", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return agregar(c, 0);
              }});
    // {rid, items, position}
    t.emplace("menu.insert", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto p = arg::natural(c.args, c.comando, "position");
                  if (!p) return fallo(p.error());
                  // No comparison with the number of items is made here; the position goes on to
                  // agregar_items as the page gave it.
                  return agregar(c, static_cast<std::size_t>(*p));
              }});
    // {rid, item: handle}
    t.emplace("menu.remove", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto m = contenedor(c);
                  if (!m) return fallo(m.error());
                  // Two handles are involved: `rid` must be a menu that holds items, while `item`
                  // may be any node. Whether that item can be taken out of that menu is left to
                  // quitar_item, whose refusal is passed back.
                  auto item = nodo(c, "item");
                  if (!item) return fallo(item.error());
                  if (auto r = quitar_item(**m, *item); !r) return fallo(r.error());
                  refrescar_menus(c.anfitrion.paginas());
                  return Json(nullptr);
              }});
    // {rid, position} → the item taken out, or null when there was none there
    t.emplace("menu.remove_at", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto m = contenedor(c);
                  if (!m) return fallo(m.error());
                  auto p = arg::natural(c.args, c.comando, "position");
                  if (!p) return fallo(p.error());
                  Json r = quitar_item_en(**m, static_cast<std::size_t>(*p));
                  // A null answer means that nothing was taken out, so the shown menus still match
                  // the model and need no refresh.
                  if (!r.is_null()) refrescar_menus(c.anfitrion.paginas());
                  return r;
              }});
    // {rid, at?: {x, y}}: in the calling window, at the pointer or at that
    // point of the window (logical pixels).
    t.emplace("menu.popup", DeVentana{[](const VistaGtk& v, const Llamada& c) -> Resultado<Json> {
                  auto m = contenedor(c);
                  if (!m) return fallo(m.error());
                  std::optional<GdkPoint> donde;
                  if (arg::presente(c.args, "at")) {
                      // The arguments are const, and reading a missing key from a const Json with
                      // [] is undefined, so the presence test above has to stay in front of this
                      // line.
                      const Json& at = c.args["at"];
                      if (!at.is_object()) return arg::mal_tipo(c.comando, "at", "un punto {x, y}");
                      auto x = arg::numero(at, c.comando, "x");
                      if (!x) return fallo(x.error());
                      auto y = arg::numero(at, c.comando, "y");
                      if (!y) return fallo(y.error());
                      // Pages may send fractions but GdkPoint holds integers. lround goes to the
                      // nearest one, with halves away from zero: 10.4 gives 10, 10.5 gives 11 and
                      // -0.5 gives -1.
                      donde = GdkPoint{static_cast<int>(std::lround(*x)), static_cast<int>(std::lround(*y))};
                  }
                  if (auto r = mostrar_emergente(c.anfitrion.paginas(), v, *m, donde); !r) return fallo(r.error());
                  return Json(nullptr);
              }});
    t.emplace("menu.text", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto n = con_texto(c);
                  if (!n) return fallo(n.error());
                  // The answer goes through texto_visible instead of reading `texto`, the field
                  // that menu.set_text writes.
                  return Json(texto_visible(**n));
              }});
    t.emplace("menu.set_text", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto n = con_texto(c);
                  if (!n) return fallo(n.error());
                  auto texto = arg::texto(c.args, c.comando, "text");
                  if (!texto) return fallo(texto.error());
                  return cambiar(c, *n, [&](NodoMenu& x) { x.texto = *texto; });
              }});
    // {rid, icon: image handle | null}
    t.emplace("menu.set_icon", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto n = nodo(c);
                  if (!n) return fallo(n.error());
                  // The kind of node is checked before the icon is read, so a node that cannot
                  // carry an icon is refused whatever the argument holds.
                  if (auto r = exigir_icono(**n); !r) return fallo(r.error());
                  // Stays null when no icon is present, and that null is then stored: calling with
                  // only {rid} removes the current icon.
                  std::shared_ptr<Imagen> icono;
                  if (arg::presente(c.args, "icon")) {
                      auto i = imagen_de(c.anfitrion.paginas().recursos, c.label, c.args["icon"], c.comando, "icon");
                      if (!i) return fallo(i.error());
                      icono = *i;
                  }
                  return cambiar(c, *n, [&](NodoMenu& x) { x.icono = icono; });
              }});
    t.emplace("menu.is_enabled", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto n = con_texto(c);
                  if (!n) return fallo(n.error());
                  // Read from the model, which menu.set_enabled changes before it refreshes what
                  // is on show.
                  return Json((*n)->habilitado);
              }});
    t.emplace("menu.set_enabled", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto n = con_texto(c);
                  if (!n) return fallo(n.error());
                  auto si = arg::booleano(c.args, c.comando, "enabled");
                  if (!si) return fallo(si.error());
                  return cambiar(c, *n, [&](NodoMenu& x) { x.habilitado = *si; });
              }});
    t.emplace("menu.is_checked", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto n = nodo(c);
                  if (!n) return fallo(n.error());
                  // A node that cannot be checked answers an error here, not false, so the page
                  // can tell "unchecked" from "has no check mark".
                  if (auto r = exigir_marcable(**n); !r) return fallo(r.error());
                  return Json((*n)->marcado);
              }});
    t.emplace("menu.set_checked", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto n = nodo(c);
                  if (!n) return fallo(n.error());
                  if (auto r = exigir_marcable(**n); !r) return fallo(r.error());
                  auto si = arg::booleano(c.args, c.comando, "checked");
                  if (!si) return fallo(si.error());
                  // Capturing by reference is fine because `cambiar` calls the lambda before it
                  // returns, while `si` still exists.
                  return cambiar(c, *n, [&](NodoMenu& x) { x.marcado = *si; });
              }});
    // {rid, accelerator: "Ctrl+Shift+K" | null}
    t.emplace("menu.set_accelerator", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto n = con_texto(c);
                  if (!n) return fallo(n.error());
                  if (auto r = exigir_con_atajo(**n); !r) return fallo(r.error());
                  auto a = arg::texto_opcional(c.args, c.comando, "accelerator");
                  if (!a) return fallo(a.error());
                  // There are two layers: the outer result fails on a bad argument, and the inner
                  // optional is empty when there is no accelerator. Only a text that is present
                  // gets parsed, and only to find out whether it is accepted; the node stores the
                  // text itself. An empty optional passes through and clears the accelerator.
                  if (*a)
                      if (auto ok = acelerador_de_menu(**a); !ok) return fallo(ok.error());
                  return cambiar(c, *n, [&](NodoMenu& x) { x.acelerador = *a; });
              }});
    // {rid}: a menu bar at the top of the calling window; answers the menu it
    // replaced, or null.
    t.emplace("menu.set_as_window_menu", DeVentana{[](const VistaGtk& v, const Llamada& c) -> Resultado<Json> {
                  auto m = contenedor(c);
                  if (!m) return fallo(m.error());
                  auto& e = c.anfitrion.paginas();
                  // The current menu is described before poner_barra installs the new one, since
                  // this is the last moment to read the old entry. It stays null for a window
                  // label with no entry yet.
                  Json antes = nullptr;
                  if (auto it = e.menus_de_ventana.find(c.label); it != e.menus_de_ventana.end())
                      antes = descripcion(*it->second);
                  poner_barra(e, v, *m);
                  return antes;
              }});
    // This command and the two below are in the table although they always fail: the page then
    // gets the concrete reason instead of the generic error for an unknown command.
    t.emplace("menu.set_as_app_menu", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return no_hay(c, "no hay un menú de la aplicación aparte de las ventanas; usá set_as_window_menu.");
              }});
    t.emplace("menu.set_as_help_menu", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return no_hay(c, "el menú de ayuda del sistema es propio de macOS.");
              }});
    t.emplace("menu.set_as_windows_menu", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return no_hay(c, "el menú de ventanas del sistema es propio de macOS.");
              }});
}

}  // namespace vantorel::linux_backend
