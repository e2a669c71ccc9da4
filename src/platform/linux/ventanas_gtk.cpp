// The GTK shell's windows: each a GTK window holding one web view, found by
// its label; their operations, their events, and the reload of their page.
#include "platform/linux/shell_gtk_interno.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace vantorel::linux_backend {
namespace {

constexpr std::string_view AUTOPLAY_SIN_GESTO = "--autoplay-policy=no-user-gesture-required";

bool tiene_argumento(const std::string& argumentos, std::string_view buscado) {
    std::istringstream in(argumentos);
    std::string a;
    while (in >> a)
        if (a == buscado) return true;
    return false;
}

// The work area of the monitor under the pointer: where a centred window opens.
GdkRectangle area_de_trabajo() {
    GdkDisplay* pantalla = gdk_display_get_default();
    GdkMonitor* monitor = nullptr;
    if (GdkSeat* seat = gdk_display_get_default_seat(pantalla)) {
        if (GdkDevice* puntero = gdk_seat_get_pointer(seat)) {
            int x = 0, y = 0;
            gdk_device_get_position(puntero, nullptr, &x, &y);
            monitor = gdk_display_get_monitor_at_point(pantalla, x, y);
        }
    }
    if (!monitor) monitor = gdk_display_get_primary_monitor(pantalla);
    if (!monitor) monitor = gdk_display_get_monitor(pantalla, 0);
    GdkRectangle area{0, 0, 0, 0};
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    return area;
}

void centrar(GtkWindow* win) {
    GtkWidget* w = GTK_WIDGET(win);
    GdkWindow* gw = gtk_widget_get_window(w);
    if (!gw) {
        gtk_window_set_position(win, GTK_WIN_POS_CENTER);
        return;
    }
    GdkDisplay* pantalla = gtk_widget_get_display(w);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(pantalla, gw);
    if (!monitor) monitor = gdk_display_get_primary_monitor(pantalla);
    if (!monitor) return;
    GdkRectangle area, marco;
    gdk_monitor_get_workarea(monitor, &area);
    gdk_window_get_frame_extents(gw, &marco);
    gtk_window_move(win, area.x + (area.width - marco.width) / 2, area.y + (area.height - marco.height) / 2);
}


void liberar_enlace(gpointer datos, GClosure*) { delete static_cast<Enlace*>(datos); }

}  // namespace

Resultado<void> ShellLinux::create_window(const WindowOptions& options) {
    return en_ui<void>([this, options]() -> Resultado<void> { return crear_ventana(options); });
}

bool ShellLinux::has_window(const std::string& label) {
    std::lock_guard l(m_);
    return buscar(label) != nullptr;
}

std::vector<std::string> ShellLinux::window_labels() {
    std::lock_guard l(m_);
    std::vector<std::string> r;
    for (auto& v : ventanas_) r.push_back(v->label);
    return r;
}

std::optional<std::string> ShellLinux::browser_args(const std::string& label) {
    std::lock_guard l(m_);
    if (auto* v = buscar(label)) return v->browser_args;
    return std::nullopt;
}

Resultado<void> ShellLinux::show(const std::string& label) {
    return con_ventana<void>(label, [](Ventana& v) -> Resultado<void> {
        gtk_widget_show(v.ventana);
        return {};
    });
}

Resultado<void> ShellLinux::hide(const std::string& label) {
    return con_ventana<void>(label, [](Ventana& v) -> Resultado<void> {
        gtk_widget_hide(v.ventana);
        return {};
    });
}

Resultado<void> ShellLinux::unminimize(const std::string& label) {
    return con_ventana<void>(label, [](Ventana& v) -> Resultado<void> {
        gtk_window_deiconify(GTK_WINDOW(v.ventana));
        return {};
    });
}

Resultado<void> ShellLinux::center(const std::string& label) {
    return con_ventana<void>(label, [](Ventana& v) -> Resultado<void> {
        centrar(GTK_WINDOW(v.ventana));
        return {};
    });
}

Resultado<void> ShellLinux::focus(const std::string& label) {
    return con_ventana<void>(label, [](Ventana& v) -> Resultado<void> {
        gtk_window_present(GTK_WINDOW(v.ventana));
        return {};
    });
}

Resultado<bool> ShellLinux::is_maximized(const std::string& label) {
    return con_ventana<bool>(label, [](Ventana& v) -> Resultado<bool> {
        return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(v.ventana)));
    });
}

Resultado<void> ShellLinux::reload(const std::string& label) {
    if (!has_window(label)) return fallo(fmt::format("no hay ninguna ventana con la etiqueta \"{}\"", label));
    // Queued even on the UI thread: the caller may be a handler of the very view.
    if (!ejecutor_.encolar([this, label] { recargar(label); }, nullptr, false)) return fallo(UI_TERMINADA);
    return {};
}

std::vector<VistaGtk> ShellLinux::vistas() {
    std::lock_guard l(m_);
    std::vector<VistaGtk> r;
    for (auto& v : ventanas_) r.push_back(VistaGtk{v->label, GTK_WINDOW(v->ventana), v->vista});
    return r;
}

Ventana* ShellLinux::buscar(const std::string& label) {
    for (auto& v : ventanas_)
        if (v->label == label) return v.get();
    return nullptr;
}

// The view of a new window. Windows of one process group share the web
// process of the first of them still open (a related view); each keeps its
// own content manager, so every message still names the window it came from.
WebKitWebView* ShellLinux::nueva_vista(const WindowOptions& o, WebKitUserContentManager* contenido) {
    WebKitWebView* pariente = nullptr;
    if (!o.web_process_group.empty()) {
        std::lock_guard l(m_);
        for (auto& v : ventanas_)
            if (v->grupo_proceso == o.web_process_group) {
                pariente = v->vista;
                break;
            }
    }
    // Autoplay needs both: the setting, and the policy the view can only
    // take at construction.
    const bool autoplay = tiene_argumento(o.browser_args, AUTOPLAY_SIN_GESTO);
    WebKitSettings* ajustes = webkit_settings_new();
    WebKitWebsitePolicies* politicas = nullptr;
    if (autoplay) {
        webkit_settings_set_media_playback_requires_user_gesture(ajustes, FALSE);
        politicas = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    } else {
        politicas = webkit_website_policies_new();
    }
    // A related view takes its relative's web context.
    auto* vista = WEBKIT_WEB_VIEW(
        pariente ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", pariente, "settings", ajustes,
                                "user-content-manager", contenido, "website-policies", politicas, nullptr)
                 : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto_web(), "settings", ajustes,
                                "user-content-manager", contenido, "website-policies", politicas, nullptr));
    g_object_unref(ajustes);
    g_object_unref(politicas);
    return vista;
}

Resultado<void> ShellLinux::crear_ventana(const WindowOptions& o) {
    {
        std::lock_guard l(m_);
        if (buscar(o.label)) return fallo(fmt::format("ya existe una ventana con la etiqueta \"{}\"", o.label));
    }

    WebKitUserContentManager* contenido = webkit_user_content_manager_new();
    preparar_puente(contenido, o.label);
    WebKitWebView* vista = nueva_vista(o, contenido);
    g_object_unref(contenido);

    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w);
    gtk_window_set_title(win, o.title.c_str());
    if (o.inner_size) {
        int ancho = static_cast<int>(std::lround(o.inner_size->width));
        int alto = static_cast<int>(std::lround(o.inner_size->height));
        if (o.clamp_to_work_area) {
            GdkRectangle area = area_de_trabajo();
            if (area.width > 0) ancho = std::min(ancho, area.width);
            if (area.height > 0) alto = std::min(alto, area.height);
        }
        gtk_window_set_default_size(win, ancho, alto);
    }
    if (o.min_inner_size) {
        GdkGeometry g{};
        g.min_width = static_cast<int>(std::ceil(o.min_inner_size->width));
        g.min_height = static_cast<int>(std::ceil(o.min_inner_size->height));
        gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    if (o.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(win, o.decorations ? TRUE : FALSE);
    if (o.skip_taskbar) {
        gtk_window_set_skip_taskbar_hint(win, TRUE);
        gtk_window_set_skip_pager_hint(win, TRUE);
    }
    if (!o.focused) gtk_window_set_focus_on_map(win, FALSE);
    if (o.maximized) gtk_window_maximize(win);
    gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(vista));

    conectar(w, "delete-event", G_CALLBACK(&ShellLinux::al_pedir_cierre), o.label);
    conectar(w, "destroy", G_CALLBACK(&ShellLinux::al_destruir), o.label);
    conectar(w, "focus-in-event", G_CALLBACK(&ShellLinux::al_enfocar), o.label);
    conectar(w, "configure-event", G_CALLBACK(&ShellLinux::al_configurar), o.label);
    conectar(vista, "close", G_CALLBACK(&ShellLinux::al_cerrar_pagina), o.label);
    conectar(vista, "web-process-terminated", G_CALLBACK(&ShellLinux::al_terminar_proceso_web), o.label);
    conectar(vista, "load-changed", G_CALLBACK(&ShellLinux::al_cambiar_carga), o.label);
    conectar(vista, "notify::uri", G_CALLBACK(&ShellLinux::al_cambiar_uri), o.label);

    auto v = std::make_unique<Ventana>();
    v->label = o.label;
    v->browser_args = o.browser_args;
    v->ventana = w;
    v->vista = vista;
    v->grupo_proceso = o.web_process_group;
    v->contenido = webkit_web_view_get_user_content_manager(vista);
    {
        std::lock_guard l(m_);
        ventanas_.push_back(std::move(v));
    }
    puente_->abrir_vista(o.label);

    webkit_web_view_load_uri(vista, o.url.c_str());
    gtk_widget_show(GTK_WIDGET(vista));
    if (o.visible) {
        gtk_widget_show(w);
        if (o.focused) gtk_window_present(win);
    } else {
        // A hidden window still needs its surface for the page to run.
        gtk_widget_realize(w);
        gtk_widget_realize(GTK_WIDGET(vista));
    }
    return {};
}

void ShellLinux::conectar(gpointer objeto, const char* senal, GCallback fn, const std::string& label) {
    g_signal_connect_data(objeto, senal, fn, new Enlace{this, label}, &liberar_enlace, GConnectFlags(0));
}

void ShellLinux::aplicar_icono() {
    std::optional<Icon> icono;
    {
        std::lock_guard l(m_);
        icono = icono_;
    }
    if (!icono) return;
    if (GdkPixbuf* p = pixbuf_de(*icono)) {
        gtk_window_set_default_icon(p);
        g_object_unref(p);
    } else {
        avisar("el ícono de ventana no tiene el tamaño que declara; se ignora");
    }
}

void ShellLinux::cerrar_todo() {
    std::vector<GtkWidget*> widgets;
    {
        std::lock_guard l(m_);
        for (auto& v : ventanas_) widgets.push_back(v->ventana);
    }
    for (GtkWidget* w : widgets) gtk_widget_destroy(w);
    puente_->cerrar_todas();
    // Everything the pages had goes while GTK is still there.
    page_events().vaciar();
    if (nativos_) nativos_->vaciar();
    window_menus().clear();
    page_resources().vaciar();
    bandeja_.reset();
    // WebKit insists on being released on its own thread.
    if (contexto_web_) {
        g_object_unref(contexto_web_);
        contexto_web_ = nullptr;
    }
}

// True: the handler kept the window.
bool ShellLinux::pedir_cierre(const std::string& label) { return notificar(label, WindowEvent::CloseRequested); }

bool ShellLinux::notificar(const std::string& label, WindowEvent evento) {
    WindowEventHandler h;
    {
        std::lock_guard l(m_);
        h = manejador_;
    }
    return h && h(label, evento);
}

void ShellLinux::olvidar(const std::string& label) {
    {
        std::lock_guard l(m_);
        std::erase_if(ventanas_, [&](const auto& v) { return v->label == label; });
    }
    puente_->cerrar_vista(label);
    olvidar_pagina(label);
    notificar(label, WindowEvent::Destroyed);
}

void ShellLinux::olvidar_pagina(const std::string& label) {
    if (nativos_) nativos_->olvidar(label);
    forget_page(label);
}

gboolean ShellLinux::al_pedir_cierre(GtkWidget*, GdkEvent*, gpointer datos) {
    auto* e = static_cast<Enlace*>(datos);
    return e->shell->pedir_cierre(e->label) ? TRUE : FALSE;
}

void ShellLinux::al_destruir(GtkWidget*, gpointer datos) {
    auto* e = static_cast<Enlace*>(datos);
    e->shell->olvidar(e->label);
}

gboolean ShellLinux::al_enfocar(GtkWidget*, GdkEvent*, gpointer datos) {
    auto* e = static_cast<Enlace*>(datos);
    e->shell->notificar(e->label, WindowEvent::Focused);
    return FALSE;
}

gboolean ShellLinux::al_configurar(GtkWidget*, GdkEventConfigure* ev, gpointer datos) {
    auto* e = static_cast<Enlace*>(datos);
    std::optional<GdkRectangle> antes;
    GdkRectangle ahora{ev->x, ev->y, ev->width, ev->height};
    {
        std::lock_guard l(e->shell->m_);
        Ventana* v = e->shell->buscar(e->label);
        if (!v) return FALSE;
        antes = v->geometria;
        v->geometria = ahora;
    }
    if (antes && (antes->width != ahora.width || antes->height != ahora.height))
        e->shell->notificar(e->label, WindowEvent::Resized);
    if (antes && (antes->x != ahora.x || antes->y != ahora.y)) e->shell->notificar(e->label, WindowEvent::Moved);
    return FALSE;
}

// window.close() from the page: the same request as the close button.
void ShellLinux::al_cerrar_pagina(WebKitWebView*, gpointer datos) {
    auto* e = static_cast<Enlace*>(datos);
    if (e->shell->pedir_cierre(e->label)) return;
    GtkWidget* w = nullptr;
    {
        std::lock_guard l(e->shell->m_);
        if (Ventana* v = e->shell->buscar(e->label)) w = v->ventana;
    }
    if (w) gtk_widget_destroy(w);
}

void ShellLinux::al_terminar_proceso_web(WebKitWebView*, WebKitWebProcessTerminationReason motivo, gpointer datos) {
    auto* e = static_cast<Enlace*>(datos);
    e->shell->pagina_nueva(e->label);
    avisar(fmt::format("el proceso web de la ventana \"{}\" terminó ({})", e->label,
                       motivo == WEBKIT_WEB_PROCESS_CRASHED ? "se cayó" : "se pasó de memoria"));
    // The window stays blank until the core asks for its page again.
    e->shell->notificar(e->label, WindowEvent::WebProcessEnded);
}

// The page the window had, in a new web process. UI thread.
void ShellLinux::recargar(const std::string& label) {
    WebKitWebView* vista = nullptr;
    {
        std::lock_guard l(m_);
        Ventana* v = buscar(label);
        if (!v) return;
        vista = v->vista;
    }
    std::string direccion = puente_->direccion(label);
    // A page that never committed (its server did not answer yet): the address asked for.
    if (direccion.empty())
        if (const char* uri = webkit_web_view_get_uri(vista)) direccion = uri;
    if (!direccion.empty()) webkit_web_view_load_uri(vista, direccion.c_str());
}

}  // namespace vantorel::linux_backend
