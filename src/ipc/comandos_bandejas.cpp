// The pages' tray icons, beside the launcher's own: the record and its
// handle are the core's, the icon on the panel is the backend's PageTrayIcon
// (the record's native object, gone with the handle). A click that does not
// open the icon's menu reaches the page through the channel it gave.
#include "config/config.hpp"
#include "ipc/en_pagina.hpp"

#include <fmt/format.h>

namespace vantorel::registro {
namespace {

using Json = arg::Json;

constexpr std::uint32_t LADO_ICONO_EN_BLANCO = 16;

// The windows' icon, or a blank one when there is none.
Imagen icono_por_defecto(Shell& shell) {
    if (auto i = shell.default_icon(); i && i->width && i->height &&
                                       i->rgba.size() == static_cast<std::size_t>(i->width) * i->height * 4)
        return *i;
    return Imagen{LADO_ICONO_EN_BLANCO, LADO_ICONO_EN_BLANCO,
                  std::vector<std::uint8_t>(LADO_ICONO_EN_BLANCO * LADO_ICONO_EN_BLANCO * 4, 0)};
}

Resultado<std::shared_ptr<BandejaPagina>> bandeja(const EnPagina& c) {
    auto rid = arg::natural(c.args, c.comando, "rid");
    if (!rid) return fallo(rid.error());
    return c.shell.page_resources().tomar<BandejaPagina>(c.label, *rid, "un ícono de la bandeja");
}

PageTrayIcon& nativa(BandejaPagina& b) { return static_cast<PageTrayIcon&>(*b.nativo); }

// {icon}: an image of the page; absent or null: the windows' icon.
Resultado<void> poner_icono(const EnPagina& c, BandejaPagina& b, const Json* icono) {
    if (!icono || icono->is_null()) return nativa(b).set_icon(icono_por_defecto(c.shell));
    auto i = imagen_de(c.shell.page_resources(), c.label, *icono, c.comando, "icon");
    if (!i) return fallo(i.error());
    return nativa(b).set_icon(**i);
}

Resultado<void> poner_menu(const EnPagina& c, BandejaPagina& b, const Json& menu) {
    if (menu.is_null()) {
        nativa(b).set_menu(nullptr);
        b.menu.reset();
        return {};
    }
    if (!menu.is_number_unsigned()) return arg::mal_tipo(c.comando, "menu", "el número de un menú");
    auto m = menu_de_bandeja(c.shell.page_resources(), c.label, menu.get<std::uint64_t>());
    if (!m) return fallo(m.error());
    nativa(b).set_menu(*m);
    b.menu = *m;
    return {};
}

Resultado<void> sin_plantilla(const EnPagina& c, const char* clave) {
    auto si = arg::booleano(c.args, c.comando, clave);
    if (!si) return fallo(si.error());
    if (*si) return fallo("Los íconos de plantilla son propios de macOS.");
    return {};
}

// The optional settings of tray.new (the setters below do each one alone).
Resultado<void> ajustar(const EnPagina& c, BandejaPagina& b) {
    const Json& a = c.args;
    if (arg::presente(a, "icon"))
        if (auto r = poner_icono(c, b, &a["icon"]); !r) return r;
    if (arg::presente(a, "menu"))
        if (auto r = poner_menu(c, b, a["menu"]); !r) return r;
    if (arg::presente(a, "tooltip")) {
        auto t = arg::texto(a, c.comando, "tooltip");
        if (!t) return fallo(t.error());
        if (auto r = nativa(b).set_tooltip(*t); !r) return r;
    }
    if (arg::presente(a, "title")) {
        auto t = arg::texto(a, c.comando, "title");
        if (!t) return fallo(t.error());
        nativa(b).set_title(*t);
    }
    for (const char* clave : {"showMenuOnLeftClick", "menuOnLeftClick"}) {
        if (!arg::presente(a, clave)) continue;
        auto si = arg::booleano(a, c.comando, clave);
        if (!si) return fallo(si.error());
        if (auto r = nativa(b).set_menu_on_left_click(*si); !r) return r;
    }
    if (arg::presente(a, "tempDirPath")) {
        auto p = arg::texto(a, c.comando, "tempDirPath");
        if (!p) return fallo(p.error());
        if (auto r = nativa(b).set_temp_dir(*p); !r) return r;
    }
    if (arg::presente(a, "iconAsTemplate"))
        if (auto r = sin_plantilla(c, "iconAsTemplate"); !r) return r;
    if (arg::presente(a, "visible")) {
        auto si = arg::booleano(a, c.comando, "visible");
        if (!si) return fallo(si.error());
        nativa(b).set_visible(*si);
    }
    return {};
}

// {id?, icon?, menu?, tooltip?, title?, visible?, showMenuOnLeftClick?,
//  tempDirPath?, iconAsTemplate?, handler?} → {rid, id}
Resultado<Json> nueva(const EnPagina& c) {
    auto& tabla = c.shell.page_resources();
    auto id = arg::texto_opcional(c.args, c.comando, "id");
    if (!id) return fallo(id.error());
    if (*id)
        if (auto libre = id_de_bandeja_libre(tabla, **id); !libre) return fallo(libre.error());
    auto canal = canal_de(c);
    if (!canal) return fallo(canal.error());
    auto b = std::make_shared<BandejaPagina>();
    const std::uint32_t rid = tabla.guardar(c.label, b);
    b->id = id->value_or(fmt::format("bandeja-{}", rid));
    b->canal = *canal;
    // The icon lives in the shell's own table: the shell outlives it.
    TrayClick al_clic = [shell = &c.shell, label = c.label, canal = *canal, id = b->id, rid](const char* boton) {
        if (canal) (void)shell->send_to_channel(label, *canal, mensaje_de_clic(id, rid, boton));
    };
    auto hecha = c.nativos.create_tray_icon(fmt::format("{}-{}", config::NOMBRE_EJECUTABLE, rid),
                                            icono_por_defecto(c.shell), std::move(al_clic));
    if (!hecha) {
        tabla.cerrar(c.label, rid);
        return fallo(hecha.error());
    }
    b->nativo = std::move(*hecha);
    if (auto r = ajustar(c, *b); !r) {
        tabla.cerrar(c.label, rid);
        return fallo(r.error());
    }
    return descripcion(*b);
}

// A setter: the icon of {rid} and one setting.
template <class F>
Resultado<Json> con_bandeja(const EnPagina& c, F hacer) {
    auto b = bandeja(c);
    if (!b) return fallo(b.error());
    Resultado<void> r = hacer(**b);
    if (!r) return fallo(r.error());
    return Json(nullptr);
}

const Json* miembro(const Json& a, const char* nombre) {
    auto it = a.find(nombre);
    return it == a.end() ? nullptr : &*it;
}

constexpr ComandoDePagina BANDEJAS[] = {
    {"tray.new", nueva},
    // {id} → {rid, id} of the page's own icon, or null
    {"tray.get_by_id",
     [](const EnPagina& c) -> Resultado<Json> {
         auto id = arg::texto(c.args, c.comando, "id");
         if (!id) return fallo(id.error());
         auto b = bandeja_por_id(c.shell.page_resources(), c.label, *id);
         return b ? descripcion(*b) : Json(nullptr);
     }},
    // {id} → whether there was one to remove
    {"tray.remove_by_id",
     [](const EnPagina& c) -> Resultado<Json> {
         auto id = arg::texto(c.args, c.comando, "id");
         if (!id) return fallo(id.error());
         auto& tabla = c.shell.page_resources();
         auto b = bandeja_por_id(tabla, c.label, *id);
         return Json(b && tabla.cerrar(c.label, b->rid));
     }},
    // {rid, icon: image handle | null (the windows' icon)}
    {"tray.set_icon",
     [](const EnPagina& c) {
         return con_bandeja(c, [&](BandejaPagina& b) { return poner_icono(c, b, miembro(c.args, "icon")); });
     }},
    {"tray.set_icon_as_template",
     [](const EnPagina& c) {
         return con_bandeja(c, [&](BandejaPagina&) { return sin_plantilla(c, "asTemplate"); });
     }},
    // {rid, menu: menu handle | null}
    {"tray.set_menu",
     [](const EnPagina& c) {
         return con_bandeja(c, [&](BandejaPagina& b) {
             const Json* m = miembro(c.args, "menu");
             return poner_menu(c, b, m ? *m : Json(nullptr));
         });
     }},
    {"tray.set_title",
     [](const EnPagina& c) {
         return con_bandeja(c, [&](BandejaPagina& b) -> Resultado<void> {
             auto t = arg::texto_opcional(c.args, c.comando, "title");
             if (!t) return fallo(t.error());
             nativa(b).set_title(*t);
             return {};
         });
     }},
    {"tray.set_tooltip",
     [](const EnPagina& c) {
         return con_bandeja(c, [&](BandejaPagina& b) -> Resultado<void> {
             auto t = arg::texto_opcional(c.args, c.comando, "tooltip");
             if (!t) return fallo(t.error());
             return nativa(b).set_tooltip(*t);
         });
     }},
    {"tray.set_visible",
     [](const EnPagina& c) {
         return con_bandeja(c, [&](BandejaPagina& b) -> Resultado<void> {
             auto si = arg::booleano(c.args, c.comando, "visible");
             if (!si) return fallo(si.error());
             nativa(b).set_visible(*si);
             return {};
         });
     }},
    {"tray.set_show_menu_on_left_click",
     [](const EnPagina& c) {
         return con_bandeja(c, [&](BandejaPagina& b) -> Resultado<void> {
             auto si = arg::booleano(c.args, c.comando, "onLeft");
             if (!si) return fallo(si.error());
             return nativa(b).set_menu_on_left_click(*si);
         });
     }},
    // {rid, path}: where the icon's picture is written when the panel reads files.
    {"tray.set_temp_dir_path",
     [](const EnPagina& c) {
         return con_bandeja(c, [&](BandejaPagina& b) -> Resultado<void> {
             auto p = arg::texto(c.args, c.comando, "path");
             if (!p) return fallo(p.error());
             return nativa(b).set_temp_dir(*p);
         });
     }},
};

}  // namespace

void comando_bandeja(const App& app, Pedido p, Respuesta r) { responder_en_pagina(app, p, r, BANDEJAS); }

}  // namespace vantorel::registro
