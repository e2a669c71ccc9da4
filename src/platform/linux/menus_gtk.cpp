// Menus a page builds: a model of menus, submenus and items (each with its
// handle), shown as pop-ups at the pointer, as a window's menu bar or in a
// tray icon, and rebuilt wherever it is on show when the page changes it.
// Choosing an item sends {id, rid, checked?} through the channel the page gave
// when it made the item; the predefined items do their own work instead.
#include "platform/linux/comandos_tabla.hpp"
#include "platform/linux/imagenes_gtk.hpp"
#include "platform/linux/paginas_gtk.hpp"

#include <array>
#include <string_view>

namespace vantorel::linux_backend {
namespace {

constexpr int PROFUNDIDAD_MAXIMA = 16;
constexpr int LADO_ICONO = 16;
constexpr const char* CAJA_DE_BARRA = "vantorel-caja-de-barra";

// --- accelerators -----------------------------------------------------------------

struct Atajo {
    guint tecla;
    GdkModifierType modificadores;
};

Resultado<Atajo> atajo_de(const std::string& texto) {
    const auto no_se_entiende = [&] { return fallo(fmt::format("El atajo «{}» no se entiende.", texto)); };
    std::vector<std::string> partes;
    std::size_t i = 0;
    for (;;) {
        const std::size_t j = texto.find('+', i);
        gchar* parte = g_strstrip(g_strdup(texto.substr(i, j == std::string::npos ? j : j - i).c_str()));
        partes.emplace_back(parte);
        g_free(parte);
        if (j == std::string::npos) break;
        i = j + 1;
    }
    int mods = 0;
    for (std::size_t k = 0; k + 1 < partes.size(); ++k) {
        gchar* m = g_ascii_strdown(partes[k].c_str(), -1);
        const std::string_view p(m);
        if (p == "ctrl" || p == "control" || p == "cmdorctrl" || p == "commandorcontrol" || p == "cmdorcontrol")
            mods |= GDK_CONTROL_MASK;
        else if (p == "shift")
            mods |= GDK_SHIFT_MASK;
        else if (p == "alt" || p == "option")
            mods |= GDK_MOD1_MASK;
        else if (p == "super" || p == "meta" || p == "cmd" || p == "command")
            mods |= GDK_SUPER_MASK;
        else
            mods = -1;
        g_free(m);
        if (mods < 0) return no_se_entiende();
    }
    const std::string& nombre = partes.back();
    if (nombre.empty()) return no_se_entiende();
    guint tecla = 0;
    if (nombre.size() == 1 && g_ascii_isgraph(nombre[0])) {
        tecla = gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_tolower(nombre[0])));
    } else {
        static constexpr std::array<std::pair<std::string_view, const char*>, 16> NOMBRES{{
            {"space", "space"},   {"plus", "plus"},     {"enter", "Return"},  {"return", "Return"},
            {"tab", "Tab"},       {"escape", "Escape"}, {"esc", "Escape"},    {"backspace", "BackSpace"},
            {"delete", "Delete"}, {"del", "Delete"},    {"insert", "Insert"}, {"home", "Home"},
            {"end", "End"},       {"pageup", "Page_Up"}, {"pagedown", "Page_Down"}, {"up", "Up"},
        }};
        gchar* m = g_ascii_strdown(nombre.c_str(), -1);
        std::string clave(m);
        g_free(m);
        const char* gdk = nullptr;
        for (const auto& [n, g] : NOMBRES)
            if (n == clave) gdk = g;
        if (!gdk && (clave == "down" || clave == "left" || clave == "right")) {
            clave[0] = g_ascii_toupper(clave[0]);
            tecla = gdk_keyval_from_name(clave.c_str());
        } else if (!gdk && clave.size() >= 2 && clave[0] == 'f' && g_ascii_isdigit(clave[1])) {
            tecla = gdk_keyval_from_name(("F" + clave.substr(1)).c_str());
        } else {
            tecla = gdk_keyval_from_name(gdk ? gdk : nombre.c_str());
        }
    }
    if (tecla == 0 || tecla == GDK_KEY_VoidSymbol) return no_se_entiende();
    const auto modificadores = static_cast<GdkModifierType>(mods);
    if (!gtk_accelerator_valid(tecla, modificadores)) return no_se_entiende();
    return Atajo{tecla, modificadores};
}

// --- predefined items ---------------------------------------------------------------

struct Predefinido {
    std::string_view nombre;
    const char* texto;
    const char* atajo;  // shown only: the web view or the window does it already
};

constexpr std::array<Predefinido, 11> PREDEFINIDOS{{
    {"Separator", "", nullptr},
    {"Undo", "Deshacer", "<Control>z"},
    {"Redo", "Rehacer", "<Control><Shift>z"},
    {"Cut", "Cortar", "<Control>x"},
    {"Copy", "Copiar", "<Control>c"},
    {"Paste", "Pegar", "<Control>v"},
    {"SelectAll", "Seleccionar todo", "<Control>a"},
    {"Minimize", "Minimizar", nullptr},
    {"Maximize", "Maximizar", nullptr},
    {"Fullscreen", "Pantalla completa", nullptr},
    {"CloseWindow", "Cerrar ventana", nullptr},
}};

const Predefinido* predefinido(std::string_view nombre) {
    for (const auto& p : PREDEFINIDOS)
        if (p.nombre == nombre) return &p;
    return nullptr;
}

void hacer_predefinido(EstadoPaginas& e, std::string_view nombre, const std::string& label) {
    for (const auto& v : e.anfitrion.vistas()) {
        if (v.label != label) continue;
        const std::array<std::pair<std::string_view, const char*>, 6> edicion{{
            {"Undo", WEBKIT_EDITING_COMMAND_UNDO},
            {"Redo", WEBKIT_EDITING_COMMAND_REDO},
            {"Cut", WEBKIT_EDITING_COMMAND_CUT},
            {"Copy", WEBKIT_EDITING_COMMAND_COPY},
            {"Paste", WEBKIT_EDITING_COMMAND_PASTE},
            {"SelectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL},
        }};
        for (const auto& [n, orden] : edicion)
            if (n == nombre) webkit_web_view_execute_editing_command(v.vista, orden);
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(v.ventana));
        const auto estado = gw ? gdk_window_get_state(gw) : GdkWindowState(0);
        if (nombre == "Minimize") gtk_window_iconify(v.ventana);
        if (nombre == "Maximize") {
            if (gtk_window_is_maximized(v.ventana)) gtk_window_unmaximize(v.ventana);
            else gtk_window_maximize(v.ventana);
        }
        if (nombre == "Fullscreen") {
            if (estado & GDK_WINDOW_STATE_FULLSCREEN) gtk_window_unfullscreen(v.ventana);
            else gtk_window_fullscreen(v.ventana);
        }
        if (nombre == "CloseWindow") gtk_window_close(v.ventana);
    }
}

// --- building what is on show ---------------------------------------------------------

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

struct Activacion {
    std::weak_ptr<EstadoPaginas> estado;
    std::shared_ptr<NodoMenu> nodo;
    std::string label;  // the window the menu is on show for
};

void pedir_refresco(EstadoPaginas& e) {
    e.anfitrion.encargar_en_ui([w = e.weak_from_this()] {
        if (auto s = w.lock()) refrescar_menus(*s);
    });
}

void al_activar(GtkMenuItem* mi, gpointer datos) {
    auto* a = static_cast<Activacion*>(datos);
    auto e = a->estado.lock();
    if (!e) return;
    NodoMenu& n = *a->nodo;
    if (n.tipo == TipoNodo::Marcable) {
        // GTK already flipped the mark; the model and the other views follow.
        const bool marcado = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(mi));
        if (marcado != n.marcado) {
            n.marcado = marcado;
            pedir_refresco(*e);
        }
    }
    if (n.tipo == TipoNodo::Predefinido) return hacer_predefinido(*e, n.predefinido, a->label);
    if (!n.canal) return;
    Json m;
    m["id"] = n.id;
    m["rid"] = n.rid;
    if (n.tipo == TipoNodo::Marcable) m["checked"] = n.marcado;
    (void)e->anfitrion.enviar_a_canal(n.dueno, *n.canal, m.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void llenar(EstadoPaginas& e, GtkWidget* contenedor, const NodoMenu& raiz, const std::string& label,
            GtkAccelGroup* atajos);

GtkWidget* construir(EstadoPaginas& e, const std::shared_ptr<NodoMenu>& n, const std::string& label,
                     GtkAccelGroup* atajos) {
    const Predefinido* pre = n->tipo == TipoNodo::Predefinido ? predefinido(n->predefinido) : nullptr;
    if (pre && pre->nombre == "Separator") {
        GtkWidget* s = gtk_separator_menu_item_new();
        gtk_widget_show(s);
        return s;
    }
    const std::string texto = pre && n->texto.empty() ? pre->texto : n->texto;
    GtkWidget* mi;
    GtkWidget* etiqueta;
    if (n->tipo == TipoNodo::ConIcono) {
        mi = gtk_menu_item_new();
        GtkWidget* caja = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        if (n->icono) {
            GdkPixbuf* chico =
                gdk_pixbuf_scale_simple(n->icono->pixbuf, LADO_ICONO, LADO_ICONO, GDK_INTERP_BILINEAR);
            gtk_box_pack_start(GTK_BOX(caja), gtk_image_new_from_pixbuf(chico), FALSE, FALSE, 0);
            g_object_unref(chico);
        }
        etiqueta = gtk_accel_label_new(texto.c_str());
        gtk_label_set_xalign(GTK_LABEL(etiqueta), 0);
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(etiqueta), mi);
        gtk_box_pack_start(GTK_BOX(caja), etiqueta, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(mi), caja);
    } else if (n->tipo == TipoNodo::Marcable) {
        mi = gtk_check_menu_item_new_with_label(texto.c_str());
        // Before the handler: setting it activates the item.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(mi), n->marcado ? TRUE : FALSE);
        etiqueta = gtk_bin_get_child(GTK_BIN(mi));
    } else {
        mi = gtk_menu_item_new_with_label(texto.c_str());
        etiqueta = gtk_bin_get_child(GTK_BIN(mi));
    }
    gtk_widget_set_sensitive(mi, n->habilitado ? TRUE : FALSE);

    if (n->tipo == TipoNodo::Submenu) {
        GtkWidget* sub = gtk_menu_new();
        llenar(e, sub, *n, label, atajos);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(mi), sub);
    } else {
        g_signal_connect_data(mi, "activate", G_CALLBACK(al_activar), new Activacion{e.weak_from_this(), n, label},
                              [](gpointer d, GClosure*) { delete static_cast<Activacion*>(d); }, GConnectFlags(0));
    }

    std::optional<Atajo> atajo;
    if (n->acelerador) {
        if (auto a = atajo_de(*n->acelerador)) atajo = *a;
    } else if (pre && pre->atajo) {
        Atajo a{};
        gtk_accelerator_parse(pre->atajo, &a.tecla, &a.modificadores);
        if (GTK_IS_ACCEL_LABEL(etiqueta)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(etiqueta), a.tecla, a.modificadores);
    }
    if (atajo && atajos) {
        gtk_widget_add_accelerator(mi, "activate", atajos, atajo->tecla, atajo->modificadores, GTK_ACCEL_VISIBLE);
    } else if (atajo && GTK_IS_ACCEL_LABEL(etiqueta)) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(etiqueta), atajo->tecla, atajo->modificadores);
    }
    gtk_widget_show_all(mi);
    return mi;
}

void llenar(EstadoPaginas& e, GtkWidget* contenedor, const NodoMenu& raiz, const std::string& label,
            GtkAccelGroup* atajos) {
    GList* antes = gtk_container_get_children(GTK_CONTAINER(contenedor));
    for (GList* l = antes; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(antes);
    for (const auto& h : raiz.hijos) gtk_menu_shell_append(GTK_MENU_SHELL(contenedor), construir(e, h, label, atajos));
}

struct Seguimiento {
    std::weak_ptr<EstadoPaginas> estado;
};

void al_destruir_vista(GtkWidget* w, gpointer datos) {
    auto e = static_cast<Seguimiento*>(datos)->estado.lock();
    if (!e) return;
    std::erase_if(e->vistas, [&](const VistaMenu& v) {
        if (v.contenedor != w) return false;
        if (v.atajos) g_object_unref(v.atajos);
        return true;
    });
}

void seguir(EstadoPaginas& e, VistaMenu v) {
    g_signal_connect_data(v.contenedor, "destroy", G_CALLBACK(al_destruir_vista), new Seguimiento{e.weak_from_this()},
                          [](gpointer d, GClosure*) { delete static_cast<Seguimiento*>(d); }, GConnectFlags(0));
    llenar(e, v.contenedor, *v.raiz, v.label, v.atajos);
    e.vistas.push_back(std::move(v));
}

gboolean destruir_luego(gpointer w) {
    gtk_widget_destroy(GTK_WIDGET(w));
    g_object_unref(w);
    return G_SOURCE_REMOVE;
}

// After the item's own activation, which comes right after this.
void al_cerrar_emergente(GtkMenuShell* m, gpointer) { g_idle_add(destruir_luego, g_object_ref(m)); }

// --- making nodes from what the page describes ----------------------------------------------

struct Creacion {
    const Llamada& c;
    EstadoPaginas& e;
    std::optional<std::uint64_t> canal;
    std::vector<std::uint32_t> hechos;  // closed again when the whole fails
};

bool alcanza(const NodoMenu& desde, const NodoMenu* buscado) {
    if (&desde == buscado) return true;
    for (const auto& h : desde.hijos)
        if (alcanza(*h, buscado)) return true;
    return false;
}

Resultado<std::shared_ptr<NodoMenu>> nodo_de(Creacion& cr, const Json& d, int profundidad);

Resultado<std::shared_ptr<NodoMenu>> existente(Creacion& cr, std::uint64_t rid) {
    auto n = cr.e.tomar<NodoMenu>(cr.c.label, rid, "un menú ni un ítem de menú");
    if (!n) return n;
    if ((*n)->tipo == TipoNodo::Menu)
        return fallo("Un menú no puede ir dentro de otro: para eso está el submenú.");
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
    const std::string& cmd = cr.c.comando;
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
        if (auto a = atajo_de(**acelerador); !a) return fallo(a.error());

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
        auto icono = imagen_de(cr.e, cr.c.label, d["icon"], cmd, "icon");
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
    const std::uint32_t rid = cr.e.guardar(cr.c.label, n);
    cr.hechos.push_back(rid);
    n->id = id->value_or(fmt::format("{}-{}", n->contenedor() ? "menu" : "item", rid));
    return n;
}

// {handler?}: a channel the calling page has open.
Resultado<std::optional<std::uint64_t>> canal_de(const Llamada& c) {
    if (!arg::presente(c.args, "handler")) return std::optional<std::uint64_t>{};
    auto canal = arg::natural(c.args, c.comando, "handler");
    if (!canal) return fallo(canal.error());
    if (!c.anfitrion.canal_abierto(c.label, *canal))
        return fallo(fmt::format("La página no tiene abierto el canal {}.", *canal));
    return std::optional<std::uint64_t>(*canal);
}

// Runs a creation: all of it stays, or none.
Resultado<Json> crear(const Llamada& c, const Json& descripcion_raiz) {
    auto canal = canal_de(c);
    if (!canal) return fallo(canal.error());
    Creacion cr{c, c.anfitrion.paginas(), *canal, {}};
    auto n = nodo_de(cr, descripcion_raiz, 0);
    if (!n) {
        for (auto rid : cr.hechos) cr.e.cerrar(c.label, rid);
        return fallo(n.error());
    }
    return descripcion(**n);
}

// --- commands ------------------------------------------------------------------------

Resultado<std::shared_ptr<NodoMenu>> nodo(const Llamada& c, const char* nombre = "rid") {
    auto rid = arg::natural(c.args, c.comando, nombre);
    if (!rid) return fallo(rid.error());
    return c.anfitrion.paginas().tomar<NodoMenu>(c.label, *rid, "un menú ni un ítem de menú");
}

Resultado<std::shared_ptr<NodoMenu>> contenedor(const Llamada& c) {
    auto n = nodo(c);
    if (!n) return n;
    if (!(*n)->contenedor()) return fallo("Ese recurso es un ítem: solo los menús y submenús tienen ítems.");
    return n;
}

Resultado<std::shared_ptr<NodoMenu>> con_texto(const Llamada& c) {
    auto n = nodo(c);
    if (!n) return n;
    if ((*n)->tipo == TipoNodo::Menu) return fallo("Un menú no tiene texto: sus submenús e ítems sí.");
    if ((*n)->tipo == TipoNodo::Predefinido && (*n)->predefinido == "Separator")
        return fallo("Un separador no tiene texto.");
    return n;
}

// Adds the items of {items} at `posicion` (the end when absent).
Resultado<Json> agregar(const Llamada& c, std::optional<std::size_t> posicion) {
    auto m = contenedor(c);
    if (!m) return fallo(m.error());
    Fallo error;
    const Json* lista = arg::buscar(c.args, c.comando, "items", error);
    if (!lista) return error;
    auto canal = canal_de(c);
    if (!canal) return fallo(canal.error());
    Creacion cr{c, c.anfitrion.paginas(), *canal, {}};
    auto hijos = hijos_de(cr, *lista, m->get(), 0);
    if (!hijos) {
        for (auto rid : cr.hechos) cr.e.cerrar(c.label, rid);
        return fallo(hijos.error());
    }
    auto& h = (*m)->hijos;
    const std::size_t donde = std::min(posicion.value_or(h.size()), h.size());
    h.insert(h.begin() + static_cast<std::ptrdiff_t>(donde), hijos->begin(), hijos->end());
    refrescar_menus(cr.e);
    return Json(nullptr);
}

Resultado<Json> cambiar(const Llamada& c, std::shared_ptr<NodoMenu> n, auto hacer) {
    hacer(*n);
    refrescar_menus(c.anfitrion.paginas());
    return Json(nullptr);
}

Resultado<Json> no_hay(const Llamada& c, const char* que) {
    return fallo(fmt::format("El comando {} no está disponible en esta plataforma: {}", c.comando, que));
}

}  // namespace

GtkWidget* menu_en_vista(EstadoPaginas& e, const std::shared_ptr<NodoMenu>& raiz, const std::string& label) {
    GtkWidget* m = gtk_menu_new();
    seguir(e, VistaMenu{m, raiz, label, nullptr, false});
    return m;
}

void refrescar_menus(EstadoPaginas& e) {
    const auto vistas = e.vistas;
    for (const auto& v : vistas) llenar(e, v.contenedor, *v.raiz, v.label, v.atajos);
}

void quitar_barra(EstadoPaginas& e, const std::string& label) {
    e.menus_de_ventana.erase(label);
    auto it = std::find_if(e.vistas.begin(), e.vistas.end(), [&](const VistaMenu& v) {
        return v.label == label && GTK_IS_MENU_BAR(v.contenedor);
    });
    if (it == e.vistas.end()) return;
    const VistaMenu barra = *it;
    // A window on its way out takes its bar with it.
    for (const auto& v : e.anfitrion.vistas()) {
        if (v.label != label) continue;
        gtk_window_remove_accel_group(v.ventana, barra.atajos);
        gtk_widget_destroy(barra.contenedor);
    }
}

void sumar_menus(Tabla& t) {
    // {kind?, id?, text?, items?, enabled?, checked?, accelerator?, icon?, item?, handler?} → {rid, id, kind}
    t.emplace("menu.new", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  Json d = c.args;
                  if (!arg::presente(d, "kind")) d["kind"] = "Menu";
                  d.erase("handler");
                  return crear(c, d);
              }});
    // {handler?}: the window's usual commands, in Spanish.
    t.emplace("menu.create_default", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto pre = [](const char* nombre) { return Json{{"kind", "Predefined"}, {"item", nombre}}; };
                  Json d;
                  d["kind"] = "Menu";
                  d["items"] = Json::array({
                      Json{{"kind", "Submenu"}, {"text", "Archivo"}, {"items", Json::array({pre("CloseWindow")})}},
                      Json{{"kind", "Submenu"},
                           {"text", "Editar"},
                           {"items", Json::array({pre("Undo"), pre("Redo"), pre("Separator"), pre("Cut"), pre("Copy"),
                                                  pre("Paste"), pre("Separator"), pre("SelectAll")})}},
                      Json{{"kind", "Submenu"},
                           {"text", "Ventana"},
                           {"items", Json::array({pre("Minimize"), pre("Maximize"), pre("Fullscreen")})}},
                  });
                  return crear(c, d);
              }});
    // {rid, id}: among its own items; null when none has that id.
    t.emplace("menu.get", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto m = contenedor(c);
                  if (!m) return fallo(m.error());
                  auto id = arg::texto(c.args, c.comando, "id");
                  if (!id) return fallo(id.error());
                  for (const auto& h : (*m)->hijos)
                      if (h->id == *id) return descripcion(*h);
                  return Json(nullptr);
              }});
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
    t.emplace("menu.prepend", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  return agregar(c, 0);
              }});
    // {rid, items, position}
    t.emplace("menu.insert", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto p = arg::natural(c.args, c.comando, "position");
                  if (!p) return fallo(p.error());
                  return agregar(c, static_cast<std::size_t>(*p));
              }});
    // {rid, item: handle}
    t.emplace("menu.remove", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto m = contenedor(c);
                  if (!m) return fallo(m.error());
                  auto item = nodo(c, "item");
                  if (!item) return fallo(item.error());
                  auto& h = (*m)->hijos;
                  auto it = std::find(h.begin(), h.end(), *item);
                  if (it == h.end()) return fallo("Ese ítem no está en el menú.");
                  h.erase(it);
                  refrescar_menus(c.anfitrion.paginas());
                  return Json(nullptr);
              }});
    // {rid, position} → the item taken out, or null when there was none there
    t.emplace("menu.remove_at", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto m = contenedor(c);
                  if (!m) return fallo(m.error());
                  auto p = arg::natural(c.args, c.comando, "position");
                  if (!p) return fallo(p.error());
                  auto& h = (*m)->hijos;
                  if (*p >= h.size()) return Json(nullptr);
                  Json r = descripcion(*h[*p]);
                  h.erase(h.begin() + static_cast<std::ptrdiff_t>(*p));
                  refrescar_menus(c.anfitrion.paginas());
                  return r;
              }});
    // {rid, at?: {x, y}}: in the calling window, at the pointer or at that
    // point of the window (logical pixels).
    t.emplace("menu.popup", DeVentana{[](const VistaGtk& v, const Llamada& c) -> Resultado<Json> {
                  auto m = contenedor(c);
                  if (!m) return fallo(m.error());
                  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(v.ventana));
                  if (!gw || !gtk_widget_get_mapped(GTK_WIDGET(v.ventana)))
                      return fallo("La ventana tiene que estar a la vista para mostrar un menú.");
                  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
                  GdkDevice* puntero = seat ? gdk_seat_get_pointer(seat) : nullptr;
                  if (!puntero) return fallo("No hay un puntero donde mostrar el menú.");
                  GdkRectangle donde{0, 0, 1, 1};
                  if (arg::presente(c.args, "at")) {
                      const Json& at = c.args["at"];
                      if (!at.is_object()) return arg::mal_tipo(c.comando, "at", "un punto {x, y}");
                      auto x = arg::numero(at, c.comando, "x");
                      if (!x) return fallo(x.error());
                      auto y = arg::numero(at, c.comando, "y");
                      if (!y) return fallo(y.error());
                      donde.x = static_cast<int>(std::lround(*x));
                      donde.y = static_cast<int>(std::lround(*y));
                  } else {
                      gdk_window_get_device_position(gw, puntero, &donde.x, &donde.y, nullptr);
                  }
                  // No click of the user's opened it: the menu takes its pointer grab from this one.
                  GdkEvent* disparo = gdk_event_new(GDK_BUTTON_PRESS);
                  disparo->button.window = GDK_WINDOW(g_object_ref(gw));
                  disparo->button.send_event = TRUE;
                  disparo->button.time = GDK_CURRENT_TIME;
                  disparo->button.x = donde.x;
                  disparo->button.y = donde.y;
                  disparo->button.button = GDK_BUTTON_SECONDARY;
                  gdk_event_set_device(disparo, puntero);
                  auto& e = c.anfitrion.paginas();
                  GtkWidget* menu = gtk_menu_new();
                  g_object_ref_sink(menu);
                  seguir(e, VistaMenu{menu, *m, c.label, nullptr, true});
                  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(v.ventana), nullptr);
                  g_signal_connect(menu, "deactivate", G_CALLBACK(al_cerrar_emergente), nullptr);
                  gtk_menu_popup_at_rect(GTK_MENU(menu), gw, &donde, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                                         disparo);
                  gdk_event_free(disparo);
                  const bool visible = gtk_widget_get_visible(menu);
                  if (!visible) gtk_widget_destroy(menu);
                  g_object_unref(menu);
                  if (!visible) return fallo("No se pudo mostrar el menú.");
                  return Json(nullptr);
              }});
    t.emplace("menu.text", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto n = con_texto(c);
                  if (!n) return fallo(n.error());
                  const Predefinido* pre = predefinido((*n)->predefinido);
                  return Json(pre && (*n)->texto.empty() ? pre->texto : (*n)->texto);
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
                  if ((*n)->tipo != TipoNodo::ConIcono) return fallo("Solo los ítems con ícono (IconMenuItem) tienen ícono.");
                  std::shared_ptr<ImagenGtk> icono;
                  if (arg::presente(c.args, "icon")) {
                      auto i = imagen_de(c.anfitrion.paginas(), c.label, c.args["icon"], c.comando, "icon");
                      if (!i) return fallo(i.error());
                      icono = *i;
                  }
                  return cambiar(c, *n, [&](NodoMenu& x) { x.icono = icono; });
              }});
    t.emplace("menu.is_enabled", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto n = con_texto(c);
                  if (!n) return fallo(n.error());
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
                  if ((*n)->tipo != TipoNodo::Marcable) return fallo("Solo los ítems marcables (CheckMenuItem) tienen marca.");
                  return Json((*n)->marcado);
              }});
    t.emplace("menu.set_checked", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto n = nodo(c);
                  if (!n) return fallo(n.error());
                  if ((*n)->tipo != TipoNodo::Marcable) return fallo("Solo los ítems marcables (CheckMenuItem) tienen marca.");
                  auto si = arg::booleano(c.args, c.comando, "checked");
                  if (!si) return fallo(si.error());
                  return cambiar(c, *n, [&](NodoMenu& x) { x.marcado = *si; });
              }});
    // {rid, accelerator: "Ctrl+Shift+K" | null}
    t.emplace("menu.set_accelerator", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto n = con_texto(c);
                  if (!n) return fallo(n.error());
                  if ((*n)->tipo == TipoNodo::Submenu) return fallo("Un submenú no tiene atajo: sus ítems sí.");
                  auto a = arg::texto_opcional(c.args, c.comando, "accelerator");
                  if (!a) return fallo(a.error());
                  if (*a)
                      if (auto ok = atajo_de(**a); !ok) return fallo(ok.error());
                  return cambiar(c, *n, [&](NodoMenu& x) { x.acelerador = *a; });
              }});
    // {rid}: a menu bar at the top of the calling window; answers the menu it
    // replaced, or null.
    t.emplace("menu.set_as_window_menu", DeVentana{[](const VistaGtk& v, const Llamada& c) -> Resultado<Json> {
                  auto m = contenedor(c);
                  if (!m) return fallo(m.error());
                  auto& e = c.anfitrion.paginas();
                  Json antes = nullptr;
                  if (auto it = e.menus_de_ventana.find(c.label); it != e.menus_de_ventana.end())
                      antes = descripcion(*it->second);
                  quitar_barra(e, c.label);

                  GtkWidget* hijo = gtk_bin_get_child(GTK_BIN(v.ventana));
                  GtkWidget* caja = hijo;
                  if (!hijo || !g_object_get_data(G_OBJECT(hijo), CAJA_DE_BARRA)) {
                      // The web view moves into a box under the bar, and stays there.
                      caja = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
                      g_object_set_data(G_OBJECT(caja), CAJA_DE_BARRA, caja);
                      if (hijo) {
                          g_object_ref(hijo);
                          gtk_container_remove(GTK_CONTAINER(v.ventana), hijo);
                          gtk_box_pack_end(GTK_BOX(caja), hijo, TRUE, TRUE, 0);
                          g_object_unref(hijo);
                      }
                      gtk_container_add(GTK_CONTAINER(v.ventana), caja);
                      gtk_widget_show(caja);
                  }
                  GtkWidget* barra = gtk_menu_bar_new();
                  GtkAccelGroup* atajos = gtk_accel_group_new();
                  gtk_window_add_accel_group(v.ventana, atajos);
                  gtk_box_pack_start(GTK_BOX(caja), barra, FALSE, FALSE, 0);
                  seguir(e, VistaMenu{barra, *m, c.label, atajos, false});
                  gtk_widget_show_all(barra);
                  e.menus_de_ventana[c.label] = *m;
                  return antes;
              }});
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
