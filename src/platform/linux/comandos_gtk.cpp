// The pages' platform commands on GTK 3 + WebKitGTK: one table from the
// command's name to what it does. Window and web-view commands run on the UI
// thread against the calling window. The app and path commands are the
// core's (ipc/comandos_app.cpp, ipc/comandos_ruta.cpp).
// Sizes and positions are answered in physical pixels.
#include "platform/linux/comandos_gtk.hpp"

#include "platform/linux/comandos_tabla.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <future>
#include <map>
#include <string_view>
#include <variant>

// Last: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace vantorel::linux_backend {
namespace {

constexpr const char* SIN_SUPERFICIE = "La ventana todavía no tiene superficie en la pantalla.";

// --- window helpers (UI thread) ------------------------------------------------

int escala(const VistaGtk& v) { return gtk_widget_get_scale_factor(GTK_WIDGET(v.ventana)); }

Json punto(int x, int y) { return Json{{"x", x}, {"y", y}}; }
Json tamano(int ancho, int alto) { return Json{{"width", ancho}, {"height", alto}}; }

GdkWindowState estado(const VistaGtk& v) {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(v.ventana));
    return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
}

Resultado<GdkWindow*> superficie(const VistaGtk& v) {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(v.ventana));
    if (!gw) return fallo(SIN_SUPERFICIE);
    return gw;
}

GdkDevice* puntero(GtkWidget* w) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w));
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

Json monitor_json(GdkMonitor* m) {
    if (!m) return nullptr;
    const int f = gdk_monitor_get_scale_factor(m);
    GdkRectangle g, t;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &t);
    const char* modelo = gdk_monitor_get_model(m);
    return Json{{"name", modelo ? Json(modelo) : Json(nullptr)},
                {"position", punto(g.x * f, g.y * f)},
                {"size", tamano(g.width * f, g.height * f)},
                {"workArea", {{"position", punto(t.x * f, t.y * f)}, {"size", tamano(t.width * f, t.height * f)}}},
                {"scaleFactor", f}};
}

bool tipo_normal(const VistaGtk& v) {
    const GdkWindowTypeHint h = gtk_window_get_type_hint(v.ventana);
    return h == GDK_WINDOW_TYPE_HINT_NORMAL || h == GDK_WINDOW_TYPE_HINT_DIALOG;
}

void alternar_maximizado(const VistaGtk& v) {
    if (gtk_window_is_maximized(v.ventana)) gtk_window_unmaximize(v.ventana);
    else gtk_window_maximize(v.ventana);
}

// --- the table -------------------------------------------------------------------

Resultado<Json> no_existe_aca(const Llamada& c) {
    return fallo(fmt::format("El comando {} no existe en esta plataforma: es propio de los sistemas móviles.", c.comando));
}

Tabla tabla_propia() {
    return Tabla{
        // --- windows: actions -----------------------------------------------------
        {"window.minimize", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             gtk_window_iconify(v.ventana);
             return Json(nullptr);
         }}},
        // The same request as the close button: the window-event handler may keep it.
        {"window.close", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             gtk_window_close(v.ventana);
             return Json(nullptr);
         }}},
        {"window.toggle_maximize", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             alternar_maximizado(v);
             return Json(nullptr);
         }}},
        // The title bar's double click: only where the user could maximize.
        {"window.internal_toggle_maximize", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             if (gtk_window_get_resizable(v.ventana) && tipo_normal(v)) alternar_maximizado(v);
             return Json(nullptr);
         }}},
        {"window.start_dragging", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             GdkDevice* p = puntero(GTK_WIDGET(v.ventana));
             if (!p) return fallo("No hay un puntero con el que arrastrar la ventana.");
             int x = 0, y = 0;
             gdk_device_get_position(p, nullptr, &x, &y);
             gtk_window_begin_move_drag(v.ventana, 1, x, y, GDK_CURRENT_TIME);
             return Json(nullptr);
         }}},
        // --- windows: arcade cursor -------------------------------------------------
        // A core grab: it is the one that can confine the pointer to the window.
        {"window.set_cursor_grab", DeVentana{[](const VistaGtk& v, const Llamada& c) -> Resultado<Json> {
             auto agarrar = arg::booleano(c.args, c.comando, "grab");
             if (!agarrar) return fallo(agarrar.error());
             auto gw = superficie(v);
             if (!gw) return fallo(gw.error());
             GdkDisplay* d = gdk_window_get_display(*gw);
             if (!GDK_IS_X11_DISPLAY(d)) return fallo("Atrapar el puntero solo se puede en X11.");
             Display* x = gdk_x11_display_get_xdisplay(d);
             if (!*agarrar) {
                 XUngrabPointer(x, CurrentTime);
                 XSync(x, False);
                 return Json(nullptr);
             }
             const Window xid = gdk_x11_window_get_xid(*gw);
             const int r = XGrabPointer(x, xid, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                        GrabModeAsync, GrabModeAsync, xid, 0L, CurrentTime);
             if (r == GrabSuccess) return Json(nullptr);
             if (r == GrabNotViewable) return fallo("No se puede atrapar el puntero: la ventana no está a la vista.");
             if (r == AlreadyGrabbed) return fallo("No se puede atrapar el puntero: otro programa lo tiene atrapado.");
             return fallo("No se pudo atrapar el puntero.");
         }}},
        {"window.set_cursor_position", DeVentana{[](const VistaGtk& v, const Llamada& c) -> Resultado<Json> {
             auto x = arg::numero(c.args, c.comando, "x");
             if (!x) return fallo(x.error());
             auto y = arg::numero(c.args, c.comando, "y");
             if (!y) return fallo(y.error());
             auto gw = superficie(v);
             if (!gw) return fallo(gw.error());
             GdkDevice* p = puntero(GTK_WIDGET(v.ventana));
             if (!p) return fallo("No hay un puntero para mover.");
             int ox = 0, oy = 0;
             gdk_window_get_origin(*gw, &ox, &oy);
             gdk_device_warp(p, gdk_window_get_screen(*gw), ox + static_cast<int>(std::lround(*x)),
                             oy + static_cast<int>(std::lround(*y)));
             gdk_display_sync(gdk_window_get_display(*gw));  // done when the answer leaves
             return Json(nullptr);
         }}},
        // --- windows: queries -----------------------------------------------------------
        {"window.get_all", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
             Json r = Json::array();
             for (const auto& v : c.anfitrion.vistas()) r.push_back(v.label);
             return r;
         }}},
        {"window.inner_position", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             auto gw = superficie(v);
             if (!gw) return fallo(gw.error());
             int x = 0, y = 0;
             gdk_window_get_origin(*gw, &x, &y);
             return punto(x * escala(v), y * escala(v));
         }}},
        {"window.outer_position", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             auto gw = superficie(v);
             if (!gw) return fallo(gw.error());
             GdkRectangle r;
             gdk_window_get_frame_extents(*gw, &r);
             return punto(r.x * escala(v), r.y * escala(v));
         }}},
        {"window.inner_size", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             int w = 0, h = 0;
             gtk_window_get_size(v.ventana, &w, &h);
             return tamano(w * escala(v), h * escala(v));
         }}},
        {"window.outer_size", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             auto gw = superficie(v);
             if (!gw) return fallo(gw.error());
             GdkRectangle r;
             gdk_window_get_frame_extents(*gw, &r);
             return tamano(r.width * escala(v), r.height * escala(v));
         }}},
        {"window.scale_factor", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             return Json(static_cast<double>(escala(v)));
         }}},
        {"window.title", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             const char* t = gtk_window_get_title(v.ventana);
             return Json(t ? t : "");
         }}},
        {"window.is_maximized", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             return Json(static_cast<bool>(gtk_window_is_maximized(v.ventana)));
         }}},
        {"window.is_minimized", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             return Json((estado(v) & GDK_WINDOW_STATE_ICONIFIED) != 0);
         }}},
        {"window.is_fullscreen", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             return Json((estado(v) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
         }}},
        // What the window manager reports: nothing here asks for keep-above.
        {"window.is_always_on_top", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             return Json((estado(v) & GDK_WINDOW_STATE_ABOVE) != 0);
         }}},
        {"window.is_visible", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(v.ventana))));
         }}},
        {"window.is_focused", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             return Json(static_cast<bool>(gtk_window_is_active(v.ventana)));
         }}},
        {"window.is_decorated", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             return Json(static_cast<bool>(gtk_window_get_decorated(v.ventana)));
         }}},
        {"window.is_resizable", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             return Json(static_cast<bool>(gtk_window_get_resizable(v.ventana)));
         }}},
        {"window.is_enabled", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             return Json(static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(v.ventana))));
         }}},
        {"window.is_closable", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             return Json(static_cast<bool>(gtk_window_get_deletable(v.ventana)));
         }}},
        {"window.is_minimizable", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             return Json(tipo_normal(v));
         }}},
        {"window.is_maximizable", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             return Json(tipo_normal(v) && gtk_window_get_resizable(v.ventana));
         }}},
        {"window.theme", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             gboolean oscuro = FALSE;
             if (GtkSettings* s = gtk_widget_get_settings(GTK_WIDGET(v.ventana)))
                 g_object_get(s, "gtk-application-prefer-dark-theme", &oscuro, nullptr);
             return Json(oscuro ? "dark" : "light");
         }}},
        {"window.cursor_position", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             GdkDevice* p = puntero(GTK_WIDGET(v.ventana));
             if (!p) return fallo("No hay un puntero en esta pantalla.");
             int x = 0, y = 0;
             gdk_device_get_position(p, nullptr, &x, &y);
             return punto(x * escala(v), y * escala(v));
         }}},
        {"window.current_monitor", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             auto gw = superficie(v);
             if (!gw) return fallo(gw.error());
             return monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(*gw), *gw));
         }}},
        {"window.primary_monitor", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             return monitor_json(gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(v.ventana))));
         }}},
        {"window.available_monitors", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(v.ventana));
             Json r = Json::array();
             for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) r.push_back(monitor_json(gdk_display_get_monitor(d, i)));
             return r;
         }}},
        // {x, y} in physical pixels; the nearest monitor when none holds the point.
        {"window.monitor_from_point", DeVentana{[](const VistaGtk& v, const Llamada& c) -> Resultado<Json> {
             auto x = arg::numero(c.args, c.comando, "x");
             if (!x) return fallo(x.error());
             auto y = arg::numero(c.args, c.comando, "y");
             if (!y) return fallo(y.error());
             const double f = escala(v);
             return monitor_json(gdk_display_get_monitor_at_point(gtk_widget_get_display(GTK_WIDGET(v.ventana)),
                                                                  static_cast<int>(std::floor(*x / f)),
                                                                  static_cast<int>(std::floor(*y / f))));
         }}},
        {"window.activity_name", Libre{no_existe_aca}},
        {"window.scene_identifier", Libre{no_existe_aca}},
        // --- web views (one per window, under the window's label) ----------------------
        {"webview.get_all", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
             Json r = Json::array();
             for (const auto& v : c.anfitrion.vistas()) r.push_back(v.label);
             return r;
         }}},
        {"webview.position", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             int x = 0, y = 0;
             gtk_widget_translate_coordinates(GTK_WIDGET(v.vista), GTK_WIDGET(v.ventana), 0, 0, &x, &y);
             return punto(x * escala(v), y * escala(v));
         }}},
        {"webview.size", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             GtkWidget* w = GTK_WIDGET(v.vista);
             return tamano(gtk_widget_get_allocated_width(w) * escala(v), gtk_widget_get_allocated_height(w) * escala(v));
         }}},
        {"webview.toggle_devtools", DeVentana{[](const VistaGtk& v, const Llamada&) -> Resultado<Json> {
             webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(v.vista), TRUE);
             WebKitWebInspector* i = webkit_web_view_get_inspector(v.vista);
             // The inspector's own view exists only while it is open.
             if (webkit_web_inspector_get_web_view(i)) webkit_web_inspector_close(i);
             else webkit_web_inspector_show(i);
             return Json(nullptr);
         }}},
        // {url}: the desktop's handler for its scheme.
        {"opener.open_url", Libre{[](const Llamada& c) -> Resultado<Json> {
             auto url = arg::texto(c.args, c.comando, "url");
             if (!url) return fallo(url.error());
             GError* error = nullptr;
             if (g_app_info_launch_default_for_uri(url->c_str(), nullptr, &error)) return Json(nullptr);
             std::string motivo = error ? error->message : "sin detalle";
             if (error) g_error_free(error);
             return fallo(fmt::format("No se pudo abrir «{}»: {}", *url, motivo));
         }}},
    };
}

const Tabla& tabla() {
    static const Tabla t = [] {
        Tabla r = tabla_propia();
        sumar_eventos(r);
        sumar_imagenes(r);
        sumar_menus(r);
        sumar_bandejas(r);
        sumar_archivos(r);
        return r;
    }();
    return t;
}

}  // namespace

namespace {

Resultado<std::string> texto_de(Resultado<Json> r) {
    if (!r) return fallo(r.error());
    return r->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string version_motor_web() {
    return fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version());
}

std::optional<Resultado<std::string>> comando_gtk(AnfitrionGtk& anfitrion, const std::string& label,
                                                  const std::string& comando, const std::string& args_json) {
    auto it = tabla().find(comando);
    if (it == tabla().end()) return std::nullopt;
    Json args = Json::parse(args_json, nullptr, false);
    if (args.is_discarded() || !args.is_object())
        return Resultado<std::string>(fallo(fmt::format("Los argumentos del comando {} no son un objeto JSON.", comando)));

    if (auto* libre = std::get_if<Libre>(&it->second)) return texto_de((*libre)(Llamada{anfitrion, label, comando, args}));
    if (auto* diferido = std::get_if<Diferido>(&it->second)) {
        // Whoever calls this form waits for the user; the UI thread never may.
        if (anfitrion.en_hilo_ui())
            return Resultado<std::string>(fallo("El diálogo no se puede esperar desde el hilo de la interfaz."));
        auto promesa = std::make_shared<std::promise<Resultado<Json>>>();
        auto futuro = promesa->get_future();
        (*diferido)(Llamada{anfitrion, label, comando, args}, [promesa](Resultado<Json> r) { promesa->set_value(std::move(r)); });
        return texto_de(futuro.get());
    }

    DeVentana hacer = std::get<DeVentana>(it->second);
    return anfitrion.correr_en_ui([&]() -> Resultado<std::string> {
        for (const auto& v : anfitrion.vistas())
            if (v.label == label) return texto_de(hacer(v, Llamada{anfitrion, label, comando, args}));
        return fallo(SIN_VENTANA);
    });
}

bool comando_gtk_diferido(AnfitrionGtk& anfitrion, const std::string& label, const std::string& comando,
                          const std::string& args_json, std::function<void(Resultado<std::string>)> listo) {
    auto it = tabla().find(comando);
    if (it == tabla().end()) return false;
    auto* diferido = std::get_if<Diferido>(&it->second);
    if (!diferido) {
        listo(*comando_gtk(anfitrion, label, comando, args_json));
        return true;
    }
    Json args = Json::parse(args_json, nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
        listo(fallo(fmt::format("Los argumentos del comando {} no son un objeto JSON.", comando)));
        return true;
    }
    (*diferido)(Llamada{anfitrion, label, comando, args},
                [listo = std::move(listo)](Resultado<Json> r) { listo(texto_de(std::move(r))); });
    return true;
}

}  // namespace vantorel::linux_backend
