#include "paginas/menus.hpp"

#include "ipc/argumentos.hpp"
#include "platform/paginas_nativas.hpp"
#include "platform/shell.hpp"
#include "shortcuts/acelerador.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace vantorel {
namespace {

using Json = nlohmann::ordered_json;

constexpr int PROFUNDIDAD_MAXIMA = 16;

constexpr std::array<Predefinido, 11> PREDEFINIDOS{{
    {"Separator", "", nullptr},
    {"Undo", "Deshacer", "Ctrl+Z"},
    {"Redo", "Rehacer", "Ctrl+Shift+Z"},
    {"Cut", "Cortar", "Ctrl+X"},
    {"Copy", "Copiar", "Ctrl+C"},
    {"Paste", "Pegar", "Ctrl+V"},
    {"SelectAll", "Seleccionar todo", "Ctrl+A"},
    {"Minimize", "Minimizar", nullptr},
    {"Maximize", "Maximizar", nullptr},
    {"Fullscreen", "Pantalla completa", nullptr},
    {"CloseWindow", "Cerrar ventana", nullptr},
}};

struct Creacion {
    TablaRecursos& tabla;
    const std::string& label;
    const std::string& comando;
    std::optional<std::uint64_t> canal;
    std::vector<std::uint32_t> hechos;  // closed again when the whole fails

    void deshacer() {
        for (auto rid : hechos) tabla.cerrar(label, rid);
    }
};

Resultado<std::shared_ptr<NodoMenu>> nodo_de(Creacion& cr, const Json& d, int profundidad);

Resultado<std::shared_ptr<NodoMenu>> existente(Creacion& cr, std::uint64_t rid) {
    auto n = nodo_menu(cr.tabla, cr.label, rid);
    if (!n) return n;
    if ((*n)->tipo == TipoNodo::Menu) return fallo("Un menú no puede ir dentro de otro: para eso está el submenú.");
    return n;
}

// Items to put in `contenedor`: descriptions or handles of items already made.
Resultado<std::vector<std::shared_ptr<NodoMenu>>> hijos_de(Creacion& cr, const Json& lista, const NodoMenu* contenedor,
                                                           int profundidad) {
    if (!lista.is_array()) return fallo("Los ítems de un menú van en una lista.");
    std::vector<std::shared_ptr<NodoMenu>> r;
    for (const auto& d : lista) {
        auto h = d.is_number_unsigned() ? existente(cr, d.get<std::uint64_t>()) : nodo_de(cr, d, profundidad + 1);
        if (!h) return fallo(h.error());
        if (contenedor && alcanza(**h, contenedor)) return fallo("Un submenú no puede quedar dentro de sí mismo.");
        r.push_back(std::move(*h));
    }
    return r;
}

Resultado<TipoNodo> tipo_de(const Json& d) {
    auto k = d.find("kind");
    if (k == d.end() || k->is_null()) {
        if (d.contains("items")) return TipoNodo::Submenu;
        if (d.contains("item")) return TipoNodo::Predefinido;
        if (d.contains("checked")) return TipoNodo::Marcable;
        if (d.contains("icon")) return TipoNodo::ConIcono;
        return TipoNodo::Normal;
    }
    if (k->is_string()) {
        for (TipoNodo t : {TipoNodo::Menu, TipoNodo::Submenu, TipoNodo::Normal, TipoNodo::Marcable, TipoNodo::ConIcono,
                           TipoNodo::Predefinido})
            if (*k == nombre_tipo(t)) return t;
    }
    return fallo(fmt::format("No conozco la clase de menú «{}».", k->is_string() ? k->get<std::string>() : k->dump()));
}

Resultado<std::shared_ptr<NodoMenu>> nodo_de(Creacion& cr, const Json& d, int profundidad) {
    if (profundidad > PROFUNDIDAD_MAXIMA) return fallo("El menú tiene demasiados niveles.");
    if (!d.is_object()) return fallo("Cada ítem de menú se describe con un objeto o con su número.");
    auto tipo = tipo_de(d);
    if (!tipo) return fallo(tipo.error());
    if (*tipo == TipoNodo::Menu && profundidad > 0)
        return fallo("Un menú no puede ir dentro de otro: para eso está el submenú.");
    const std::string& cmd = cr.comando;
    auto n = std::make_shared<NodoMenu>();
    n->tipo = *tipo;
    n->canal = cr.canal;
    auto id = arg::texto_opcional(d, cmd, "id");
    if (!id) return fallo(id.error());
    auto texto = arg::texto_opcional(d, cmd, "text");
    if (!texto) return fallo(texto.error());
    auto habilitado = arg::booleano_o(d, cmd, "enabled", true);
    if (!habilitado) return fallo(habilitado.error());
    auto marcado = arg::booleano_o(d, cmd, "checked", false);
    if (!marcado) return fallo(marcado.error());
    auto acelerador = arg::texto_opcional(d, cmd, "accelerator");
    if (!acelerador) return fallo(acelerador.error());
    if (*acelerador)
        if (auto a = acelerador_de_menu(**acelerador); !a) return fallo(a.error());

    const bool con_texto = *tipo != TipoNodo::Menu && *tipo != TipoNodo::Predefinido;
    if (con_texto && !*texto) return fallo(fmt::format("Al ítem {} le falta el texto («text»).", nombre_tipo(*tipo)));
    if (*tipo == TipoNodo::Predefinido) {
        auto cual = arg::texto(d, cmd, "item");
        if (!cual) return fallo(cual.error());
        if (!predefinido(*cual))
            return fallo(fmt::format("El ítem predefinido «{}» no existe en esta plataforma.", *cual));
        n->predefinido = *cual;
    }
    if (*tipo == TipoNodo::ConIcono && arg::presente(d, "icon")) {
        auto icono = imagen_de(cr.tabla, cr.label, d["icon"], cmd, "icon");
        if (!icono) return fallo(icono.error());
        n->icono = *icono;
    }
    n->texto = texto->value_or("");
    n->habilitado = *habilitado;
    n->marcado = *tipo == TipoNodo::Marcable && *marcado;
    n->acelerador = *acelerador;
    if (n->contenedor() && d.contains("items")) {
        auto hijos = hijos_de(cr, d["items"], nullptr, profundidad);
        if (!hijos) return fallo(hijos.error());
        n->hijos = std::move(*hijos);
    }
    const std::uint32_t rid = cr.tabla.guardar(cr.label, n);
    cr.hechos.push_back(rid);
    n->id = id->value_or(fmt::format("{}-{}", n->contenedor() ? "menu" : "item", rid));
    return n;
}

}  // namespace

const Predefinido* predefinido(std::string_view nombre) {
    for (const auto& p : PREDEFINIDOS)
        if (p.nombre == nombre) return &p;
    return nullptr;
}

const char* nombre_tipo(TipoNodo t) {
    switch (t) {
        case TipoNodo::Menu: return "Menu";
        case TipoNodo::Submenu: return "Submenu";
        case TipoNodo::Normal: return "MenuItem";
        case TipoNodo::Marcable: return "CheckMenuItem";
        case TipoNodo::ConIcono: return "IconMenuItem";
        case TipoNodo::Predefinido: return "Predefined";
    }
    return "MenuItem";
}

Json descripcion(const NodoMenu& n) {
    Json j;
    j["rid"] = n.rid;
    j["id"] = n.id;
    j["kind"] = nombre_tipo(n.tipo);
    return j;
}

std::string texto_visible(const NodoMenu& n) {
    const Predefinido* pre = n.tipo == TipoNodo::Predefinido ? predefinido(n.predefinido) : nullptr;
    return pre && n.texto.empty() ? pre->texto : n.texto;
}

Resultado<Shortcut> acelerador_de_menu(const std::string& texto) {
    auto a = parsear_acelerador_de_menu(texto);
    if (!a) return fallo(fmt::format("El atajo «{}» no se entiende.", texto));
    return a;
}

bool alcanza(const NodoMenu& desde, const NodoMenu* buscado) {
    if (&desde == buscado) return true;
    for (const auto& h : desde.hijos)
        if (alcanza(*h, buscado)) return true;
    return false;
}

Resultado<std::shared_ptr<NodoMenu>> crear_menu(TablaRecursos& tabla, const std::string& label,
                                                const std::string& comando, const Json& d,
                                                std::optional<std::uint64_t> canal) {
    Creacion cr{tabla, label, comando, canal, {}};
    auto n = nodo_de(cr, d, 0);
    if (!n) cr.deshacer();
    return n;
}

Resultado<void> agregar_items(TablaRecursos& tabla, const std::string& label, const std::string& comando,
                              NodoMenu& menu, const Json& lista, std::optional<std::uint64_t> canal,
                              std::optional<std::size_t> posicion) {
    Creacion cr{tabla, label, comando, canal, {}};
    auto hijos = hijos_de(cr, lista, &menu, 0);
    if (!hijos) {
        cr.deshacer();
        return fallo(hijos.error());
    }
    auto& h = menu.hijos;
    const std::size_t donde = std::min(posicion.value_or(h.size()), h.size());
    h.insert(h.begin() + static_cast<std::ptrdiff_t>(donde), hijos->begin(), hijos->end());
    return {};
}

Json menu_por_defecto() {
    auto pre = [](const char* nombre) { return Json{{"kind", "Predefined"}, {"item", nombre}}; };
    Json d;
    d["kind"] = "Menu";
    d["items"] = Json::array({
        Json{{"kind", "Submenu"}, {"text", "Archivo"}, {"items", Json::array({pre("CloseWindow")})}},
        Json{{"kind", "Submenu"},
             {"text", "Editar"},
             {"items", Json::array({pre("Undo"), pre("Redo"), pre("Separator"), pre("Cut"), pre("Copy"), pre("Paste"),
                                    pre("Separator"), pre("SelectAll")})}},
        Json{{"kind", "Submenu"},
             {"text", "Ventana"},
             {"items", Json::array({pre("Minimize"), pre("Maximize"), pre("Fullscreen")})}},
    });
    return d;
}

Resultado<std::shared_ptr<NodoMenu>> nodo_menu(const TablaRecursos& tabla, const std::string& label, std::uint64_t rid) {
    return tabla.tomar<NodoMenu>(label, rid, "un menú ni un ítem de menú");
}

Resultado<std::shared_ptr<NodoMenu>> menu_con_items(const TablaRecursos& tabla, const std::string& label,
                                                    std::uint64_t rid) {
    auto n = nodo_menu(tabla, label, rid);
    if (!n) return n;
    if (!(*n)->contenedor()) return fallo("Ese recurso es un ítem: solo los menús y submenús tienen ítems.");
    return n;
}

Resultado<std::shared_ptr<NodoMenu>> nodo_con_texto(const TablaRecursos& tabla, const std::string& label,
                                                    std::uint64_t rid) {
    auto n = nodo_menu(tabla, label, rid);
    if (!n) return n;
    if ((*n)->tipo == TipoNodo::Menu) return fallo("Un menú no tiene texto: sus submenús e ítems sí.");
    if ((*n)->tipo == TipoNodo::Predefinido && (*n)->predefinido == "Separator")
        return fallo("Un separador no tiene texto.");
    return n;
}

Resultado<void> exigir_marcable(const NodoMenu& n) {
    if (n.tipo != TipoNodo::Marcable) return fallo("Solo los ítems marcables (CheckMenuItem) tienen marca.");
    return {};
}

Resultado<void> exigir_icono(const NodoMenu& n) {
    if (n.tipo != TipoNodo::ConIcono) return fallo("Solo los ítems con ícono (IconMenuItem) tienen ícono.");
    return {};
}

Resultado<void> exigir_con_atajo(const NodoMenu& n) {
    if (n.tipo == TipoNodo::Submenu) return fallo("Un submenú no tiene atajo: sus ítems sí.");
    return {};
}

Resultado<void> quitar_item(NodoMenu& menu, const std::shared_ptr<NodoMenu>& item) {
    auto& h = menu.hijos;
    auto it = std::find(h.begin(), h.end(), item);
    if (it == h.end()) return fallo("Ese ítem no está en el menú.");
    h.erase(it);
    return {};
}

Json quitar_item_en(NodoMenu& menu, std::size_t posicion) {
    auto& h = menu.hijos;
    if (posicion >= h.size()) return nullptr;
    Json r = descripcion(*h[posicion]);
    h.erase(h.begin() + static_cast<std::ptrdiff_t>(posicion));
    return r;
}

void elegir_item_de_menu(Shell& shell, const std::string& label, const std::shared_ptr<NodoMenu>& item) {
    if (!item) return;
    NodoMenu& n = *item;
    PageNatives* nativos = shell.page_natives();
    if (n.tipo == TipoNodo::Marcable) {
        n.marcado = !n.marcado;
        if (nativos) nativos->menus_changed();
    }
    if (n.tipo == TipoNodo::Predefinido) {
        if (nativos) nativos->run_predefined(label, n.predefinido);
        return;
    }
    if (!n.canal) return;
    nlohmann::ordered_json m;
    m["id"] = n.id;
    m["rid"] = n.rid;
    if (n.tipo == TipoNodo::Marcable) m["checked"] = n.marcado;
    (void)shell.send_to_channel(n.dueno, *n.canal, m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace vantorel
