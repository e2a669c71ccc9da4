// The core's menu models on show in GTK: pop-ups at the pointer, a window's
// menu bar, a tray icon's menu, each rebuilt from the model when it changes.
// Choosing an item is the core's (elegir_item_de_menu); the predefined items'
// own work is done here.
#include "platform/linux/bandeja_gtk.hpp"
#include "platform/linux/paginas_gtk.hpp"
#include "platform/linux/teclas_x11.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace vantorel::linux_backend {
namespace {

// Keeps GTK menus in step with shared NodoMenu trees. Pop-ups, bars and tray menus all start as an
// empty container given to seguir, which fills it through llenar and construir and records it in
// e.vistas until its destroy signal removes it. Choosing an item enters al_activar, which does the
// predefined work or sends a message to the page's channel. A changed check mark queues
// refrescar_menus, which rebuilds every recorded view; it is queued because rebuilding destroys
// the very item whose signal is running.
constexpr int LADO_ICONO = 16;
constexpr const char* CAJA_DE_BARRA = "vantorel-caja-de-barra";

// --- accelerators -----------------------------------------------------------------

struct Atajo {
    guint tecla;
    GdkModifierType modificadores;
};

// GDK keyvals are X keysyms: the global shortcuts' key table serves here too.
std::optional<Atajo> atajo_gdk(const std::string& texto) {
    auto s = acelerador_de_menu(texto);
    if (!s) return std::nullopt;
    auto t = teclas_x11().find(s->code);
    if (t == teclas_x11().end()) return std::nullopt;
    // The launcher's modifier bits are translated one by one; GDK knows Alt as MOD1.
    int mods = 0;
    if (s->modifiers & MODIFICADOR_CONTROL) mods |= GDK_CONTROL_MASK;
    if (s->modifiers & MODIFICADOR_SHIFT) mods |= GDK_SHIFT_MASK;
    if (s->modifiers & MODIFICADOR_ALT) mods |= GDK_MOD1_MASK;
    if (s->modifiers & MODIFICADOR_SUPER) mods |= GDK_SUPER_MASK;
    const Atajo a{static_cast<guint>(t->second.keysym), static_cast<GdkModifierType>(mods)};
    // GTK does not take every key as an accelerator, a lone modifier for instance; such a text
    // gives no shortcut.
    if (!gtk_accelerator_valid(a.tecla, a.modificadores)) return std::nullopt;
    return a;
}

// --- predefined items ---------------------------------------------------------------

void hacer_predefinido(const VistaGtk& v, std::string_view nombre) {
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

// --- building what is on show ---------------------------------------------------------

struct Activacion {
    std::weak_ptr<NativosGtk> nativos;
    // Shared, so the node outlives its removal from the model for as long as the item exists.
    std::shared_ptr<NodoMenu> nodo;
    std::string label;  // the window the menu is on show for
};

void al_activar(GtkMenuItem*, gpointer datos) {
    auto* a = static_cast<Activacion*>(datos);
    if (auto n = a->nativos.lock()) n->elegir(a->label, a->nodo);
}

void llenar(NativosGtk& e, GtkWidget* contenedor, const NodoMenu& raiz, const std::string& label,
            GtkAccelGroup* atajos);

GtkWidget* construir(NativosGtk& e, const std::shared_ptr<NodoMenu>& n, const std::string& label,
                     GtkAccelGroup* atajos) {
    const Predefinido* pre = n->tipo == TipoNodo::Predefinido ? predefinido(n->predefinido) : nullptr;
    if (pre && pre->nombre == "Separator") {
        GtkWidget* s = gtk_separator_menu_item_new();
        gtk_widget_show(s);
        return s;
    }
    const std::string texto = texto_visible(*n);
    GtkWidget* mi;
    GtkWidget* etiqueta;
    if (n->tipo == TipoNodo::ConIcono) {
        mi = gtk_menu_item_new();
        GtkWidget* caja = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        if (n->icono) {
            GdkPixbuf* grande = pixbuf_de(*n->icono);
            GdkPixbuf* chico = gdk_pixbuf_scale_simple(grande, LADO_ICONO, LADO_ICONO, GDK_INTERP_BILINEAR);
            gtk_box_pack_start(GTK_BOX(caja), gtk_image_new_from_pixbuf(chico), FALSE, FALSE, 0);
            g_object_unref(chico);
            g_object_unref(grande);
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
        atajo = atajo_gdk(*n->acelerador);
    } else if (pre && pre->atajo) {
        if (auto a = atajo_gdk(pre->atajo); a && GTK_IS_ACCEL_LABEL(etiqueta))
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(etiqueta), a->tecla, a->modificadores);
    }
    if (atajo && atajos) {
        gtk_widget_add_accelerator(mi, "activate", atajos, atajo->tecla, atajo->modificadores, GTK_ACCEL_VISIBLE);
    } else if (atajo && GTK_IS_ACCEL_LABEL(etiqueta)) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(etiqueta), atajo->tecla, atajo->modificadores);
    }
    gtk_widget_show_all(mi);
    return mi;
}

void llenar(NativosGtk& e, GtkWidget* contenedor, const NodoMenu& raiz, const std::string& label,
            GtkAccelGroup* atajos) {
    GList* antes = gtk_container_get_children(GTK_CONTAINER(contenedor));
    for (GList* l = antes; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(antes);
    for (const auto& h : raiz.hijos) gtk_menu_shell_append(GTK_MENU_SHELL(contenedor), construir(e, h, label, atajos));
}

struct Seguimiento {
    std::weak_ptr<NativosGtk> nativos;
};

void al_destruir_vista(GtkWidget* w, gpointer datos) {
    if (auto n = static_cast<Seguimiento*>(datos)->nativos.lock()) n->dejar_de_seguir(w);
}

// Drops the reference taken when the idle call was queued. That reference keeps the pointer valid
// even if the menu was destroyed in the meantime.
gboolean destruir_luego(gpointer w) {
    gtk_widget_destroy(GTK_WIDGET(w));
    g_object_unref(w);
    return G_SOURCE_REMOVE;
}

// After the item's own activation, which comes right after this.
void al_cerrar_emergente(GtkMenuShell* m, gpointer) { g_idle_add(destruir_luego, g_object_ref(m)); }

}  // namespace

void NativosGtk::seguir(VistaMenu v) {
    g_signal_connect_data(v.contenedor, "destroy", G_CALLBACK(al_destruir_vista), new Seguimiento{weak_from_this()},
                          [](gpointer d, GClosure*) { delete static_cast<Seguimiento*>(d); }, GConnectFlags(0));
    llenar(*this, v.contenedor, *v.raiz, v.label, v.atajos);
    vistas_.push_back(std::move(v));
}

void NativosGtk::dejar_de_seguir(GtkWidget* contenedor) {
    std::erase_if(vistas_, [&](const VistaMenu& v) {
        if (v.contenedor != contenedor) return false;
        if (v.atajos) g_object_unref(v.atajos);
        return true;
    });
}

GtkWidget* NativosGtk::menu_en_vista(const std::shared_ptr<NodoMenu>& raiz, const std::string& label) {
    GtkWidget* m = gtk_menu_new();
    seguir(VistaMenu{m, raiz, label, nullptr, false});
    return m;
}

void NativosGtk::refrescar() {
    const auto vistas = vistas_;
    for (const auto& v : vistas) llenar(*this, v.contenedor, *v.raiz, v.label, v.atajos);
}

// Inside an item's activation its menu cannot be rebuilt: that waits for the loop.
void NativosGtk::menus_changed() {
    if (!eligiendo_) return refrescar();
    anfitrion_.encargar_en_ui([w = weak_from_this()] {
        if (auto n = w.lock()) n->refrescar();
    });
}

// GTK already flipped a check item's own look; the core flips the model.
void NativosGtk::elegir(const std::string& label, const std::shared_ptr<NodoMenu>& item) {
    const bool antes = eligiendo_;
    eligiendo_ = true;
    elegir_item_de_menu(shell_, label, item);
    eligiendo_ = antes;
}

std::optional<VistaGtk> NativosGtk::vista(const std::string& label) {
    for (const auto& v : anfitrion_.vistas())
        if (v.label == label) return v;
    return std::nullopt;
}

void NativosGtk::run_predefined(const std::string& label, const std::string& nombre) {
    if (auto v = vista(label)) hacer_predefinido(*v, nombre);
}

void NativosGtk::quitar_barra(const std::string& label) {
    auto it = std::find_if(vistas_.begin(), vistas_.end(), [&](const VistaMenu& v) {
        return v.label == label && GTK_IS_MENU_BAR(v.contenedor);
    });
    if (it == vistas_.end()) return;
    const VistaMenu barra = *it;
    // A window on its way out takes its bar with it.
    if (auto v = vista(label)) {
        gtk_window_remove_accel_group(v->ventana, barra.atajos);
        gtk_widget_destroy(barra.contenedor);
    }
}

Resultado<void> NativosGtk::popup_menu(const std::string& label, std::shared_ptr<NodoMenu> raiz,
                                       std::optional<PixelPoint> punto) {
    auto v = vista(label);
    if (!v) return fallo(fmt::format("no hay ninguna ventana con la etiqueta \"{}\"", label));
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(v->ventana));
    if (!gw || !gtk_widget_get_mapped(GTK_WIDGET(v->ventana)))
        return fallo("La ventana tiene que estar a la vista para mostrar un menú.");
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
    GdkDevice* puntero = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!puntero) return fallo("No hay un puntero donde mostrar el menú.");
    GdkRectangle donde{0, 0, 1, 1};
    if (punto) {
        donde.x = punto->x;
        donde.y = punto->y;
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
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    seguir(VistaMenu{menu, std::move(raiz), label, nullptr, true});
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(v->ventana), nullptr);
    g_signal_connect(menu, "deactivate", G_CALLBACK(al_cerrar_emergente), nullptr);
    gtk_menu_popup_at_rect(GTK_MENU(menu), gw, &donde, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, disparo);
    gdk_event_free(disparo);
    const bool visible = gtk_widget_get_visible(menu);
    if (!visible) gtk_widget_destroy(menu);
    g_object_unref(menu);
    if (!visible) return fallo("No se pudo mostrar el menú.");
    return {};
}

Resultado<void> NativosGtk::set_window_menu(const std::string& label, std::shared_ptr<NodoMenu> raiz) {
    auto v = vista(label);
    if (!v) return fallo(fmt::format("no hay ninguna ventana con la etiqueta \"{}\"", label));
    quitar_barra(label);
    if (!raiz) return {};
    GtkWidget* hijo = gtk_bin_get_child(GTK_BIN(v->ventana));
    GtkWidget* caja = hijo;
    if (!hijo || !g_object_get_data(G_OBJECT(hijo), CAJA_DE_BARRA)) {
        // The web view moves into a box under the bar, and stays there.
        caja = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        g_object_set_data(G_OBJECT(caja), CAJA_DE_BARRA, caja);
        if (hijo) {
            g_object_ref(hijo);
            gtk_container_remove(GTK_CONTAINER(v->ventana), hijo);
            gtk_box_pack_end(GTK_BOX(caja), hijo, TRUE, TRUE, 0);
            g_object_unref(hijo);
        }
        gtk_container_add(GTK_CONTAINER(v->ventana), caja);
        gtk_widget_show(caja);
    }
    GtkWidget* barra = gtk_menu_bar_new();
    GtkAccelGroup* atajos = gtk_accel_group_new();
    gtk_window_add_accel_group(v->ventana, atajos);
    gtk_box_pack_start(GTK_BOX(caja), barra, FALSE, FALSE, 0);
    seguir(VistaMenu{barra, std::move(raiz), label, atajos, false});
    gtk_widget_show_all(barra);
    return {};
}

}  // namespace vantorel::linux_backend
