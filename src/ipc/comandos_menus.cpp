// The pages' menu commands: the arguments read here, the model in
// paginas/menus.*, what is on show in the backend (PageNatives).
#include "ipc/en_pagina.hpp"

#include <fmt/format.h>

#include <cmath>

namespace vantorel::registro {
namespace {

using Json = arg::Json;

Resultado<Json> crear(const EnPagina& c, const Json& descripcion_raiz) {
    auto canal = canal_de(c);
    if (!canal) return fallo(canal.error());
    auto n = crear_menu(c.shell.page_resources(), c.label, c.comando, descripcion_raiz, *canal);
    if (!n) return fallo(n.error());
    return descripcion(**n);
}

// The node of {rid} (or of another argument) with the model's check `que`.
template <class F>
Resultado<std::shared_ptr<NodoMenu>> buscar(const EnPagina& c, F que, const char* nombre = "rid") {
    auto rid = arg::natural(c.args, c.comando, nombre);
    if (!rid) return fallo(rid.error());
    return que(c.shell.page_resources(), c.label, *rid);
}

Resultado<std::shared_ptr<NodoMenu>> nodo(const EnPagina& c, const char* nombre = "rid") {
    return buscar(c, nodo_menu, nombre);
}
Resultado<std::shared_ptr<NodoMenu>> contenedor(const EnPagina& c) { return buscar(c, menu_con_items); }
Resultado<std::shared_ptr<NodoMenu>> con_texto(const EnPagina& c) { return buscar(c, nodo_con_texto); }

// Adds the items of {items} at `posicion` (the end when absent).
Resultado<Json> agregar(const EnPagina& c, std::optional<std::size_t> posicion) {
    auto m = contenedor(c);
    if (!m) return fallo(m.error());
    Fallo error;
    const Json* lista = arg::buscar(c.args, c.comando, "items", error);
    if (!lista) return error;
    auto canal = canal_de(c);
    if (!canal) return fallo(canal.error());
    if (auto r = agregar_items(c.shell.page_resources(), c.label, c.comando, **m, *lista, *canal, posicion); !r)
        return fallo(r.error());
    c.nativos.menus_changed();
    return Json(nullptr);
}

Resultado<Json> cambiar(const EnPagina& c, const std::shared_ptr<NodoMenu>& n, auto hacer) {
    hacer(*n);
    c.nativos.menus_changed();
    return Json(nullptr);
}

Resultado<Json> no_hay(const EnPagina& c, const char* que) {
    return fallo(fmt::format("El comando {} no está disponible en esta plataforma: {}", c.comando, que));
}

// {rid, at?: {x, y}}: logical pixels from the window's inner origin.
Resultado<std::optional<PixelPoint>> punto(const EnPagina& c) {
    if (!arg::presente(c.args, "at")) return std::optional<PixelPoint>{};
    const Json& at = c.args["at"];
    if (!at.is_object()) return arg::mal_tipo(c.comando, "at", "un punto {x, y}");
    auto x = arg::numero(at, c.comando, "x");
    if (!x) return fallo(x.error());
    auto y = arg::numero(at, c.comando, "y");
    if (!y) return fallo(y.error());
    return std::optional<PixelPoint>(PixelPoint{static_cast<int>(std::lround(*x)), static_cast<int>(std::lround(*y))});
}

constexpr ComandoDePagina MENUS[] = {
    // {kind?, id?, text?, items?, enabled?, checked?, accelerator?, icon?, item?, handler?} → {rid, id, kind}
    {"menu.new",
     [](const EnPagina& c) -> Resultado<Json> {
         Json d = c.args;
         if (!arg::presente(d, "kind")) d["kind"] = "Menu";
         d.erase("handler");
         return crear(c, d);
     }},
    // {handler?}: the window's usual commands, in Spanish.
    {"menu.create_default", [](const EnPagina& c) -> Resultado<Json> { return crear(c, menu_por_defecto()); }},
    // {rid, id}: among its own items; null when none has that id.
    {"menu.get",
     [](const EnPagina& c) -> Resultado<Json> {
         auto m = contenedor(c);
         if (!m) return fallo(m.error());
         auto id = arg::texto(c.args, c.comando, "id");
         if (!id) return fallo(id.error());
         for (const auto& h : (*m)->hijos)
             if (h->id == *id) return descripcion(*h);
         return Json(nullptr);
     }},
    {"menu.items",
     [](const EnPagina& c) -> Resultado<Json> {
         auto m = contenedor(c);
         if (!m) return fallo(m.error());
         Json r = Json::array();
         for (const auto& h : (*m)->hijos) r.push_back(descripcion(*h));
         return r;
     }},
    // {rid, items: [description | handle…], handler?}
    {"menu.append", [](const EnPagina& c) { return agregar(c, std::nullopt); }},
    {"menu.prepend", [](const EnPagina& c) { return agregar(c, 0); }},
    // {rid, items, position}
    {"menu.insert",
     [](const EnPagina& c) -> Resultado<Json> {
         auto p = arg::natural(c.args, c.comando, "position");
         if (!p) return fallo(p.error());
         return agregar(c, static_cast<std::size_t>(*p));
     }},
    // {rid, item: handle}
    {"menu.remove",
     [](const EnPagina& c) -> Resultado<Json> {
         auto m = contenedor(c);
         if (!m) return fallo(m.error());
         auto item = nodo(c, "item");
         if (!item) return fallo(item.error());
         if (auto r = quitar_item(**m, *item); !r) return fallo(r.error());
         c.nativos.menus_changed();
         return Json(nullptr);
     }},
    // {rid, position} → the item taken out, or null when there was none there
    {"menu.remove_at",
     [](const EnPagina& c) -> Resultado<Json> {
         auto m = contenedor(c);
         if (!m) return fallo(m.error());
         auto p = arg::natural(c.args, c.comando, "position");
         if (!p) return fallo(p.error());
         Json r = quitar_item_en(**m, static_cast<std::size_t>(*p));
         if (!r.is_null()) c.nativos.menus_changed();
         return r;
     }},
    // {rid, at?}: in the calling window, at the pointer or at that point of the window.
    {"menu.popup",
     [](const EnPagina& c) -> Resultado<Json> {
         auto m = contenedor(c);
         if (!m) return fallo(m.error());
         auto donde = punto(c);
         if (!donde) return fallo(donde.error());
         if (auto r = c.nativos.popup_menu(c.label, *m, *donde); !r) return fallo(r.error());
         return Json(nullptr);
     }},
    {"menu.text",
     [](const EnPagina& c) -> Resultado<Json> {
         auto n = con_texto(c);
         if (!n) return fallo(n.error());
         return Json(texto_visible(**n));
     }},
    {"menu.set_text",
     [](const EnPagina& c) -> Resultado<Json> {
         auto n = con_texto(c);
         if (!n) return fallo(n.error());
         auto texto = arg::texto(c.args, c.comando, "text");
         if (!texto) return fallo(texto.error());
         return cambiar(c, *n, [&](NodoMenu& x) { x.texto = *texto; });
     }},
    // {rid, icon: image handle | null}
    {"menu.set_icon",
     [](const EnPagina& c) -> Resultado<Json> {
         auto n = nodo(c);
         if (!n) return fallo(n.error());
         if (auto r = exigir_icono(**n); !r) return fallo(r.error());
         std::shared_ptr<Imagen> icono;
         if (arg::presente(c.args, "icon")) {
             auto i = imagen_de(c.shell.page_resources(), c.label, c.args["icon"], c.comando, "icon");
             if (!i) return fallo(i.error());
             icono = *i;
         }
         return cambiar(c, *n, [&](NodoMenu& x) { x.icono = icono; });
     }},
    {"menu.is_enabled",
     [](const EnPagina& c) -> Resultado<Json> {
         auto n = con_texto(c);
         if (!n) return fallo(n.error());
         return Json((*n)->habilitado);
     }},
    {"menu.set_enabled",
     [](const EnPagina& c) -> Resultado<Json> {
         auto n = con_texto(c);
         if (!n) return fallo(n.error());
         auto si = arg::booleano(c.args, c.comando, "enabled");
         if (!si) return fallo(si.error());
         return cambiar(c, *n, [&](NodoMenu& x) { x.habilitado = *si; });
     }},
    {"menu.is_checked",
     [](const EnPagina& c) -> Resultado<Json> {
         auto n = nodo(c);
         if (!n) return fallo(n.error());
         if (auto r = exigir_marcable(**n); !r) return fallo(r.error());
         return Json((*n)->marcado);
     }},
    {"menu.set_checked",
     [](const EnPagina& c) -> Resultado<Json> {
         auto n = nodo(c);
         if (!n) return fallo(n.error());
         if (auto r = exigir_marcable(**n); !r) return fallo(r.error());
         auto si = arg::booleano(c.args, c.comando, "checked");
         if (!si) return fallo(si.error());
         return cambiar(c, *n, [&](NodoMenu& x) { x.marcado = *si; });
     }},
    // {rid, accelerator: "Ctrl+Shift+K" | null}
    {"menu.set_accelerator",
     [](const EnPagina& c) -> Resultado<Json> {
         auto n = con_texto(c);
         if (!n) return fallo(n.error());
         if (auto r = exigir_con_atajo(**n); !r) return fallo(r.error());
         auto a = arg::texto_opcional(c.args, c.comando, "accelerator");
         if (!a) return fallo(a.error());
         if (*a)
             if (auto ok = acelerador_de_menu(**a); !ok) return fallo(ok.error());
         return cambiar(c, *n, [&](NodoMenu& x) { x.acelerador = *a; });
     }},
    // {rid}: a menu bar at the top of the calling window; answers the menu it
    // replaced, or null.
    {"menu.set_as_window_menu",
     [](const EnPagina& c) -> Resultado<Json> {
         auto m = contenedor(c);
         if (!m) return fallo(m.error());
         auto& menus = c.shell.window_menus();
         Json antes = nullptr;
         if (auto it = menus.find(c.label); it != menus.end()) antes = descripcion(*it->second);
         if (auto r = c.nativos.set_window_menu(c.label, *m); !r) return fallo(r.error());
         menus[c.label] = *m;
         return antes;
     }},
    {"menu.set_as_app_menu",
     [](const EnPagina& c) {
         return no_hay(c, "no hay un menú de la aplicación aparte de las ventanas; usá set_as_window_menu.");
     }},
    {"menu.set_as_help_menu",
     [](const EnPagina& c) { return no_hay(c, "el menú de ayuda del sistema es propio de macOS."); }},
    {"menu.set_as_windows_menu",
     [](const EnPagina& c) { return no_hay(c, "el menú de ventanas del sistema es propio de macOS."); }},
};

}  // namespace

void comando_menu(const App& app, Pedido p, Respuesta r) { responder_en_pagina(app, p, r, MENUS); }

}  // namespace vantorel::registro
