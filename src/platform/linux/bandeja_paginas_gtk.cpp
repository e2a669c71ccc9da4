// Tray icons a page adds beside the launcher's own, on the same backend: the
// core keeps the record, this file the icon on the panel. A click that does
// not open the icon's menu reaches the page through the channel it gave.
#include "platform/linux/bandeja_gtk.hpp"
#include "platform/linux/comandos_tabla.hpp"
#include "platform/linux/paginas_gtk.hpp"

namespace vantorel::linux_backend {
namespace {

// The windows' icon, or a blank one when there is none.
GdkPixbuf* icono_por_defecto() {
    // The list belongs to the caller but the pixbufs in it do not. So the first one gets a
    // reference of its own and only the list is freed.
    GList* lista = gtk_window_get_default_icon_list();
    GdkPixbuf* p = lista ? GDK_PIXBUF(g_object_ref(lista->data)) : nullptr;
    g_list_free(lista);
    if (p) return p;
    // The fallback is 16×16 with alpha, and filling it with 0 makes it fully transparent. Either
    // way the caller receives a reference it has to release.
    p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
    gdk_pixbuf_fill(p, 0);
    return p;
}

// Turns the call's `rid` into the tray record, looked up under the label of the calling page. The
// shared_ptr keeps the record alive while the command works on it.
Resultado<std::shared_ptr<BandejaPagina>> bandeja(const Llamada& c) {
    auto rid = arg::natural(c.args, c.comando, "rid");
    if (!rid) return fallo(rid.error());
    return c.anfitrion.paginas().recursos.tomar<BandejaPagina>(c.label, *rid, "un ícono de la bandeja");
}

// The panel's icon behind the core's record.
struct BandejaNativa final : RecursoNativo {
    explicit BandejaNativa(std::unique_ptr<Bandeja> b) : bandeja(std::move(b)) {}
    // Owns the panel icon: when this wrapper is destroyed, ~Bandeja takes the icon off the panel
    // and deletes its files.
    std::unique_ptr<Bandeja> bandeja;
};

// Needs `nativo` to be set already, which tray.new does before it calls ajustar. The cast is
// unchecked and relies on `nativo` holding a BandejaNativa, the type stored there.
Bandeja& nativa(BandejaPagina& b) { return *static_cast<BandejaNativa&>(*b.nativo).bandeja; }

// A missing icon and an explicit null both mean the default one. Bandeja::poner_icono takes its
// own reference, so the local one is released after the call whatever its result.
Resultado<void> poner_icono(const Llamada& c, BandejaPagina& b, const Json* icono) {
    if (!icono || icono->is_null()) {
        GdkPixbuf* p = icono_por_defecto();
        auto r = nativa(b).poner_icono(p);
        g_object_unref(p);
        return r;
    }
    auto i = imagen_de(c.anfitrion.paginas().recursos, c.label, *icono, c.comando, "icon");
    if (!i) return fallo(i.error());
    GdkPixbuf* p = pixbuf_de(**i);
    auto r = nativa(b).poner_icono(p);
    g_object_unref(p);
    return r;
}

Resultado<void> poner_menu(const Llamada& c, BandejaPagina& b, const Json& menu) {
    // Null removes the menu from the panel icon and from the record; from then on clicks on an
    // embedded icon go to the page's channel.
    if (menu.is_null()) {
        nativa(b).poner_menu(nullptr);
        b.menu.reset();
        return {};
    }
    auto& e = c.anfitrion.paginas();
    // Menus arrive as unsigned numeric handles, so a string, a fraction or a negative number is
    // refused here, before the conversion.
    if (!menu.is_number_unsigned()) return arg::mal_tipo(c.comando, "menu", "el número de un menú");
    auto m = menu_de_bandeja(e.recursos, c.label, menu.get<std::uint64_t>());
    if (!m) return fallo(m.error());
    // The panel icon is changed first and the record after it. Bandeja takes over the new widget
    // and destroys the one it replaces.
    nativa(b).poner_menu(menu_en_vista(e, *m, c.label));
    b.menu = *m;
    return {};
}

// The optional settings of tray.new, also one by one through the setters.
Resultado<void> ajustar(const Llamada& c, BandejaPagina& b, bool creando) {
    // The settings are applied in the order written here, not in the order the page sent them, and
    // the first failure stops the rest. Those already applied are not undone here; tray.new closes
    // the whole icon instead.
    const Json& a = c.args;
    // On creation this step runs even with no icon in the arguments, and poner_icono then receives
    // a null pointer and picks the default.
    if (!creando || arg::presente(a, "icon")) {
        auto it = a.find("icon");
        if (auto r = poner_icono(c, b, it == a.end() ? nullptr : &*it); !r) return r;
    }
    if (arg::presente(a, "menu"))
        if (auto r = poner_menu(c, b, a["menu"]); !r) return r;
    if (arg::presente(a, "tooltip")) {
        auto t = arg::texto(a, c.comando, "tooltip");
        if (!t) return fallo(t.error());
        if (auto r = nativa(b).poner_ayuda(t->c_str()); !r) return r;
    }
    if (arg::presente(a, "title")) {
        auto t = arg::texto(a, c.comando, "title");
        if (!t) return fallo(t.error());
        nativa(b).poner_titulo(t->c_str());
    }
    // Two accepted names for one setting. If both are present the second is applied last and wins:
    // true followed by false ends as false.
    for (const char* clave : {"showMenuOnLeftClick", "menuOnLeftClick"}) {
        if (!arg::presente(a, clave)) continue;
        auto si = arg::booleano(a, c.comando, clave);
        if (!si) return fallo(si.error());
        if (auto r = nativa(b).menu_con_clic_izquierdo(*si); !r) return r;
    }
    if (arg::presente(a, "tempDirPath")) {
        auto p = arg::texto(a, c.comando, "tempDirPath");
        if (!p) return fallo(p.error());
        if (auto r = nativa(b).poner_carpeta(*p); !r) return r;
    }
    if (arg::presente(a, "iconAsTemplate")) {
        auto si = arg::booleano(a, c.comando, "iconAsTemplate");
        if (!si) return fallo(si.error());
        // Only a request for a template icon fails; an explicit false asks for nothing and passes.
        if (*si) return fallo("Los íconos de plantilla son propios de macOS.");
    }
    // crear_con leaves the icon showing, so an icon created with `visible` false is hidden only at
    // this last step.
    if (arg::presente(a, "visible")) {
        auto si = arg::booleano(a, c.comando, "visible");
        if (!si) return fallo(si.error());
        nativa(b).poner_visible(*si);
    }
    return {};
}

// A setter: the tray of {rid} and one setting.
template <class F>
Resultado<Json> con_bandeja(const Llamada& c, F hacer) {
    // Shared path of the setters: find the record, run `hacer` on it, and turn its outcome into
    // the reply. Success is a JSON null, and an unknown rid fails before `hacer` runs.
    auto b = bandeja(c);
    if (!b) return fallo(b.error());
    Resultado<void> r = hacer(**b);
    if (!r) return fallo(r.error());
    return Json(nullptr);
}

}  // namespace

// Registers the tray commands in the table. tray.new builds the record and its panel icon, the two
// by_id commands search by the page's own id, and the setters go through con_bandeja with the rid
// that tray.new returned.
void sumar_bandejas(Tabla& t) {
    // {id?, icon?, menu?, tooltip?, title?, visible?, showMenuOnLeftClick?,
    //  tempDirPath?, iconAsTemplate?, handler?} → {rid, id}
    t.emplace("tray.new", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto& e = c.anfitrion.paginas();
                  // The id and the channel are checked before anything is stored, so a failure up
                  // to the creation of the record leaves nothing to clean up.
                  auto id = arg::texto_opcional(c.args, c.comando, "id");
                  if (!id) return fallo(id.error());
                  if (*id)
                      if (auto libre = id_de_bandeja_libre(e.recursos, **id); !libre) return fallo(libre.error());
                  // Stays empty when the page gives no handler; the icon still works, but its
                  // clicks are dropped.
                  std::optional<std::uint64_t> canal;
                  if (arg::presente(c.args, "handler")) {
                      auto n = arg::natural(c.args, c.comando, "handler");
                      if (!n) return fallo(n.error());
                      if (!c.anfitrion.canal_abierto(c.label, *n))
                          return fallo(fmt::format("La página no tiene abierto el canal {}.", *n));
                      canal = *n;
                  }
                  auto b = std::make_shared<BandejaPagina>();
                  // The record is stored before the panel icon exists because the rid goes into
                  // the default id, the icon's name and the click messages. From here on, each
                  // failure has to close it again.
                  const std::uint32_t rid = e.recursos.guardar(c.label, b);
                  // With no id from the page, rid 7 becomes "bandeja-7".
                  b->id = id->value_or(fmt::format("bandeja-{}", rid));
                  b->canal = canal;
                  // The callback holds the pages' state weakly. That state keeps the record, the
                  // record owns the icon and the icon owns this callback, so a strong reference
                  // would close a loop and none of them would be freed. The other values are
                  // copies, as the call's data is gone by the time of a click.
                  Bandeja::AlClic al_clic = [w = e.weak_from_this(), label = c.label, canal, id = b->id,
                                             rid](const char* boton) {
                      auto s = w.lock();
                      if (!s || !canal) return;
                      (void)s->anfitrion.enviar_a_canal(label, *canal, mensaje_de_clic(id, rid, boton));
                  };
                  // A starting picture, because crear_con needs a pixbuf; ajustar sets the
                  // requested one right after.
                  GdkPixbuf* blanco = icono_por_defecto();
                  const char* programa = g_get_prgname() ? g_get_prgname() : "vantorel";
                  // The rid keeps the names apart on the panel: program "vantorel" with rid 7
                  // gives "vantorel-7".
                  auto hecha = Bandeja::crear_con(fmt::format("{}-{}", programa, rid), blanco, std::move(al_clic));
                  g_object_unref(blanco);
                  if (!hecha) {
                      e.recursos.cerrar(c.label, rid);
                      return fallo(hecha.error());
                  }
                  // Has to happen before ajustar, which reaches the panel icon through `nativo`.
                  b->nativo = std::make_unique<BandejaNativa>(std::move(*hecha));
                  if (auto r = ajustar(c, *b, true); !r) {
                      // One bad setting cancels the whole creation: the page gets the error and no
                      // rid, so it could not close the record itself.
                      e.recursos.cerrar(c.label, rid);
                      return fallo(r.error());
                  }
                  return descripcion(*b);
              }});
    // {id} → {rid, id} of the page's own icon, or null
    t.emplace("tray.get_by_id", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto id = arg::texto(c.args, c.comando, "id");
                  if (!id) return fallo(id.error());
                  auto b = bandeja_por_id(c.anfitrion.paginas().recursos, c.label, *id);
                  // An id that is not found is a normal answer here, null, and not an error.
                  return b ? descripcion(*b) : Json(nullptr);
              }});
    // {id} → whether there was one to remove
    t.emplace("tray.remove_by_id", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto id = arg::texto(c.args, c.comando, "id");
                  if (!id) return fallo(id.error());
                  auto& e = c.anfitrion.paginas();
                  auto b = bandeja_por_id(e.recursos, c.label, *id);
                  // An unknown id gives false without trying to close anything; otherwise the
                  // reply is whatever the closing reports.
                  return Json(b && e.recursos.cerrar(c.label, b->rid));
              }});
    // {rid, icon: image handle | null (the windows' icon)}
    t.emplace("tray.set_icon", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return con_bandeja(c, [&](BandejaPagina& b) {
                      // `find` is used because the key may be missing; poner_icono treats that
                      // like null.
                      auto it = c.args.find("icon");
                      return poner_icono(c, b, it == c.args.end() ? nullptr : &*it);
                  });
              }});
    t.emplace("tray.set_icon_as_template", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  // Going through con_bandeja means the rid is checked even though the icon itself
                  // is not touched, so a wrong rid fails also when `asTemplate` is false.
                  return con_bandeja(c, [&](BandejaPagina&) -> Resultado<void> {
                      auto si = arg::booleano(c.args, c.comando, "asTemplate");
                      if (!si) return fallo(si.error());
                      if (*si) return fallo("Los íconos de plantilla son propios de macOS.");
                      return {};
                  });
              }});
    // {rid, menu: menu handle | null}
    t.emplace("tray.set_menu", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return con_bandeja(c, [&](BandejaPagina& b) {
                      auto it = c.args.find("menu");
                      // Leaving `menu` out has the same effect as null: the current menu is
                      // removed.
                      return poner_menu(c, b, it == c.args.end() ? Json(nullptr) : *it);
                  });
              }});
    t.emplace("tray.set_title", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return con_bandeja(c, [&](BandejaPagina& b) -> Resultado<void> {
                      auto t = arg::texto_opcional(c.args, c.comando, "title");
                      if (!t) return fallo(t.error());
                      // A title left out travels as a null pointer, which poner_titulo turns into
                      // an empty label or title.
                      nativa(b).poner_titulo(*t ? (*t)->c_str() : nullptr);
                      return {};
                  });
              }});
    t.emplace("tray.set_tooltip", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return con_bandeja(c, [&](BandejaPagina& b) -> Resultado<void> {
                      auto t = arg::texto_opcional(c.args, c.comando, "tooltip");
                      if (!t) return fallo(t.error());
                      // On an indicator the null pointer succeeds, but any text, even an empty
                      // one, returns an error that reaches the page.
                      return nativa(b).poner_ayuda(*t ? (*t)->c_str() : nullptr);
                  });
              }});
    t.emplace("tray.set_visible", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return con_bandeja(c, [&](BandejaPagina& b) -> Resultado<void> {
                      auto si = arg::booleano(c.args, c.comando, "visible");
                      if (!si) return fallo(si.error());
                      nativa(b).poner_visible(*si);
                      return {};
                  });
              }});
    t.emplace("tray.set_show_menu_on_left_click", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return con_bandeja(c, [&](BandejaPagina& b) -> Resultado<void> {
                      // The argument is called `onLeft` here, unlike the keys that tray.new
                      // accepts for the same setting.
                      auto si = arg::booleano(c.args, c.comando, "onLeft");
                      if (!si) return fallo(si.error());
                      return nativa(b).menu_con_clic_izquierdo(*si);
                  });
              }});
    // {rid, path}: where the icon's picture is written when the panel reads files.
    t.emplace("tray.set_temp_dir_path", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return con_bandeja(c, [&](BandejaPagina& b) -> Resultado<void> {
                      auto p = arg::texto(c.args, c.comando, "path");
                      if (!p) return fallo(p.error());
                      // The text becomes a filesystem path here; poner_carpeta refuses it if it is
                      // relative or not an existing folder.
                      return nativa(b).poner_carpeta(*p);
                  });
              }});
}

}  // namespace vantorel::linux_backend
