// One GTK window and its web view as the pages' window commands see them,
// in physical pixels, and opening an address with the desktop's handler.
#include "platform/linux/shell_gtk_interno.hpp"

#include <cmath>

// Last: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace vantorel::linux_backend {
namespace {

constexpr const char* SIN_SUPERFICIE = "La ventana todavía no tiene superficie en la pantalla.";

GdkDevice* puntero(GtkWidget* w) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w));
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

std::optional<MonitorInfo> monitor_de(GdkMonitor* m) {
    if (!m) return std::nullopt;
    const int f = gdk_monitor_get_scale_factor(m);
    GdkRectangle g, t;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &t);
    MonitorInfo r;
    if (const char* modelo = gdk_monitor_get_model(m)) r.name = modelo;
    r.position = {g.x * f, g.y * f};
    r.size = {g.width * f, g.height * f};
    r.work_position = {t.x * f, t.y * f};
    r.work_size = {t.width * f, t.height * f};
    r.scale_factor = f;
    return r;
}

class VentanaNativaGtk : public NativeWindow {
public:
    explicit VentanaNativaGtk(const VistaGtk& v) : v_(v) {}

    Resultado<void> act(WindowAction a) override {
        switch (a) {
            case WindowAction::Minimize: gtk_window_iconify(v_.ventana); return {};
            case WindowAction::Close: gtk_window_close(v_.ventana); return {};
            case WindowAction::ToggleMaximize: alternar_maximizado(); return {};
            case WindowAction::TitleBarDoubleClick:
                if (gtk_window_get_resizable(v_.ventana) && tipo_normal()) alternar_maximizado();
                return {};
            case WindowAction::StartDragging: {
                GdkDevice* p = puntero(widget());
                if (!p) return fallo("No hay un puntero con el que arrastrar la ventana.");
                int x = 0, y = 0;
                gdk_device_get_position(p, nullptr, &x, &y);
                gtk_window_begin_move_drag(v_.ventana, 1, x, y, GDK_CURRENT_TIME);
                return {};
            }
            case WindowAction::ToggleDevtools: {
                webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(v_.vista), TRUE);
                WebKitWebInspector* i = webkit_web_view_get_inspector(v_.vista);
                // The inspector's own view exists only while it is open.
                if (webkit_web_inspector_get_web_view(i)) webkit_web_inspector_close(i);
                else webkit_web_inspector_show(i);
                return {};
            }
        }
        return {};
    }

    bool flag(WindowFlag f) override {
        switch (f) {
            case WindowFlag::Maximized: return gtk_window_is_maximized(v_.ventana);
            case WindowFlag::Minimized: return (estado() & GDK_WINDOW_STATE_ICONIFIED) != 0;
            case WindowFlag::Fullscreen: return (estado() & GDK_WINDOW_STATE_FULLSCREEN) != 0;
            case WindowFlag::AlwaysOnTop: return (estado() & GDK_WINDOW_STATE_ABOVE) != 0;
            case WindowFlag::Visible: return gtk_widget_get_visible(widget());
            case WindowFlag::Focused: return gtk_window_is_active(v_.ventana);
            case WindowFlag::Decorated: return gtk_window_get_decorated(v_.ventana);
            case WindowFlag::Resizable: return gtk_window_get_resizable(v_.ventana);
            case WindowFlag::Enabled: return gtk_widget_get_sensitive(widget());
            case WindowFlag::Closable: return gtk_window_get_deletable(v_.ventana);
            case WindowFlag::Minimizable: return tipo_normal();
            case WindowFlag::Maximizable: return tipo_normal() && gtk_window_get_resizable(v_.ventana);
            case WindowFlag::DarkTheme: {
                gboolean oscuro = FALSE;
                if (GtkSettings* s = gtk_widget_get_settings(widget()))
                    g_object_get(s, "gtk-application-prefer-dark-theme", &oscuro, nullptr);
                return oscuro;
            }
        }
        return false;
    }

    Resultado<PixelPoint> place(WindowPlace p) override {
        int x = 0, y = 0;
        switch (p) {
            case WindowPlace::InnerPosition: {
                auto gw = superficie();
                if (!gw) return fallo(gw.error());
                gdk_window_get_origin(*gw, &x, &y);
                break;
            }
            case WindowPlace::OuterPosition: {
                auto gw = superficie();
                if (!gw) return fallo(gw.error());
                GdkRectangle r;
                gdk_window_get_frame_extents(*gw, &r);
                x = r.x, y = r.y;
                break;
            }
            case WindowPlace::WebviewPosition:
                gtk_widget_translate_coordinates(GTK_WIDGET(v_.vista), widget(), 0, 0, &x, &y);
                break;
            case WindowPlace::Cursor: {
                GdkDevice* d = puntero(widget());
                if (!d) return fallo("No hay un puntero en esta pantalla.");
                gdk_device_get_position(d, nullptr, &x, &y);
                break;
            }
        }
        return PixelPoint{x * escala(), y * escala()};
    }

    Resultado<PixelSize> extent(WindowExtent e) override {
        int w = 0, h = 0;
        switch (e) {
            case WindowExtent::InnerSize: gtk_window_get_size(v_.ventana, &w, &h); break;
            case WindowExtent::OuterSize: {
                auto gw = superficie();
                if (!gw) return fallo(gw.error());
                GdkRectangle r;
                gdk_window_get_frame_extents(*gw, &r);
                w = r.width, h = r.height;
                break;
            }
            case WindowExtent::WebviewSize:
                w = gtk_widget_get_allocated_width(GTK_WIDGET(v_.vista));
                h = gtk_widget_get_allocated_height(GTK_WIDGET(v_.vista));
                break;
        }
        return PixelSize{w * escala(), h * escala()};
    }

    int scale_factor() override { return escala(); }

    std::string title() override {
        const char* t = gtk_window_get_title(v_.ventana);
        return t ? t : "";
    }

    Resultado<std::optional<MonitorInfo>> current_monitor() override {
        auto gw = superficie();
        if (!gw) return fallo(gw.error());
        return monitor_de(gdk_display_get_monitor_at_window(gdk_window_get_display(*gw), *gw));
    }

    std::optional<MonitorInfo> primary_monitor() override {
        return monitor_de(gdk_display_get_primary_monitor(gtk_widget_get_display(widget())));
    }

    std::vector<MonitorInfo> monitors() override {
        GdkDisplay* d = gtk_widget_get_display(widget());
        std::vector<MonitorInfo> r;
        for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
            if (auto m = monitor_de(gdk_display_get_monitor(d, i))) r.push_back(*m);
        return r;
    }

    std::optional<MonitorInfo> monitor_at(double x, double y) override {
        const double f = escala();
        return monitor_de(gdk_display_get_monitor_at_point(gtk_widget_get_display(widget()),
                                                           static_cast<int>(std::floor(x / f)),
                                                           static_cast<int>(std::floor(y / f))));
    }

    // A core grab: it is the one that can confine the pointer to the window.
    Resultado<void> set_cursor_grab(bool agarrar) override {
        auto gw = superficie();
        if (!gw) return fallo(gw.error());
        GdkDisplay* d = gdk_window_get_display(*gw);
        if (!GDK_IS_X11_DISPLAY(d)) return fallo("Atrapar el puntero solo se puede en X11.");
        Display* x = gdk_x11_display_get_xdisplay(d);
        if (!agarrar) {
            XUngrabPointer(x, CurrentTime);
            XSync(x, False);
            return {};
        }
        const Window xid = gdk_x11_window_get_xid(*gw);
        const int r = XGrabPointer(x, xid, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                   GrabModeAsync, GrabModeAsync, xid, 0L, CurrentTime);
        if (r == GrabSuccess) return {};
        if (r == GrabNotViewable) return fallo("No se puede atrapar el puntero: la ventana no está a la vista.");
        if (r == AlreadyGrabbed) return fallo("No se puede atrapar el puntero: otro programa lo tiene atrapado.");
        return fallo("No se pudo atrapar el puntero.");
    }

    Resultado<void> set_cursor_position(int x, int y) override {
        auto gw = superficie();
        if (!gw) return fallo(gw.error());
        GdkDevice* p = puntero(widget());
        if (!p) return fallo("No hay un puntero para mover.");
        int ox = 0, oy = 0;
        gdk_window_get_origin(*gw, &ox, &oy);
        gdk_device_warp(p, gdk_window_get_screen(*gw), ox + x, oy + y);
        gdk_display_sync(gdk_window_get_display(*gw));  // done when the answer leaves
        return {};
    }

private:
    GtkWidget* widget() const { return GTK_WIDGET(v_.ventana); }
    int escala() const { return gtk_widget_get_scale_factor(widget()); }

    GdkWindowState estado() const {
        GdkWindow* gw = gtk_widget_get_window(widget());
        return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
    }

    Resultado<GdkWindow*> superficie() const {
        GdkWindow* gw = gtk_widget_get_window(widget());
        if (!gw) return fallo(SIN_SUPERFICIE);
        return gw;
    }

    bool tipo_normal() const {
        const GdkWindowTypeHint h = gtk_window_get_type_hint(v_.ventana);
        return h == GDK_WINDOW_TYPE_HINT_NORMAL || h == GDK_WINDOW_TYPE_HINT_DIALOG;
    }

    void alternar_maximizado() {
        if (gtk_window_is_maximized(v_.ventana)) gtk_window_unmaximize(v_.ventana);
        else gtk_window_maximize(v_.ventana);
    }

    VistaGtk v_;
};

}  // namespace

Resultado<std::string> ShellLinux::with_window(const std::string& label, WindowWork work) {
    return correr_en_ui([&]() -> Resultado<std::string> {
        for (const auto& v : vistas())
            if (v.label == label) {
                VentanaNativaGtk nativa(v);
                return work(&nativa);
            }
        return work(nullptr);
    });
}

Resultado<void> ShellLinux::open_uri(const std::string& uri) { return abrir_con_el_escritorio(uri); }

}  // namespace vantorel::linux_backend
