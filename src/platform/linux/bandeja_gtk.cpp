// The tray: a StatusNotifierItem when a watcher runs on the session bus, an
// XEmbed icon otherwise (no session bus at all, as under a bare X server).
#include "platform/linux/bandeja_gtk.hpp"

#include "shell/registro.hpp"

#include <fmt/format.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace vantorel::linux_backend {
namespace {

struct Item {
    std::shared_ptr<Shell::MenuHandler> on_menu;
    std::string id;
};

void al_elegir(GtkMenuItem*, gpointer datos) {
    auto* item = static_cast<Item*>(datos);
    if (*item->on_menu) (*item->on_menu)(item->id);
}

// Never lets GIO autolaunch a bus: only an address already given counts.
bool hay_observador_de_iconos() {
    const char* direccion = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    bool hay_bus = direccion && *direccion && !g_str_has_prefix(direccion, "autolaunch:");
    if (!hay_bus) {
        const char* runtime = g_getenv("XDG_RUNTIME_DIR");
        struct stat st {};
        hay_bus = runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 &&
                  S_ISSOCK(st.st_mode);
    }
    if (!hay_bus) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner",
                                              g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                              G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean hay = FALSE;
    if (r) {
        g_variant_get(r, "(b)", &hay);
        g_variant_unref(r);
    }
    g_object_unref(bus);
    return hay;
}

// A private folder for the indicator's PNG: the host reads it by path.
Resultado<std::filesystem::path> carpeta_privada() {
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    std::string base = runtime && g_path_is_absolute(runtime) && g_file_test(runtime, G_FILE_TEST_IS_DIR)
                           ? runtime
                           : g_get_tmp_dir();
    std::string plantilla = base + "/vantorel-bandeja-XXXXXX";
    if (!mkdtemp(plantilla.data()))
        return fallo(fmt::format("no se pudo crear la carpeta del ícono de la bandeja en {}", base));
    return std::filesystem::path(plantilla);
}

}  // namespace

GdkPixbuf* pixbuf_de(const Icon& icono) {
    if (icono.width == 0 || icono.height == 0 ||
        icono.rgba.size() != static_cast<std::size_t>(icono.width) * icono.height * 4)
        return nullptr;
    GBytes* bytes = g_bytes_new(icono.rgba.data(), icono.rgba.size());
    GdkPixbuf* p = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icono.width),
                                             static_cast<int>(icono.height), static_cast<int>(icono.width * 4));
    g_bytes_unref(bytes);
    return p;
}

Resultado<std::unique_ptr<Bandeja>> Bandeja::crear(const Icon& icono, const std::vector<TrayMenuItem>& items,
                                                   Shell::MenuHandler on_menu) {
    GdkPixbuf* pixbuf = pixbuf_de(icono);
    if (!pixbuf) return fallo("el ícono de la bandeja no mide lo que declara");

    std::unique_ptr<Bandeja> b(new Bandeja());
    b->menu_ = gtk_menu_new();
    g_object_ref_sink(b->menu_);
    auto manejador = std::make_shared<Shell::MenuHandler>(std::move(on_menu));
    for (const auto& it : items) {
        GtkWidget* mi = gtk_menu_item_new_with_label(it.text.c_str());
        gtk_widget_set_sensitive(mi, it.enabled ? TRUE : FALSE);
        g_signal_connect_data(mi, "activate", G_CALLBACK(al_elegir), new Item{manejador, it.id},
                              [](gpointer d, GClosure*) { delete static_cast<Item*>(d); }, GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(b->menu_), mi);
    }
    gtk_widget_show_all(b->menu_);

    if (hay_observador_de_iconos()) {
        auto carpeta = carpeta_privada();
        if (!carpeta) {
            g_object_unref(pixbuf);
            return fallo(carpeta.error());
        }
        b->carpeta_ = *carpeta;
        GError* err = nullptr;
        const std::string png = (b->carpeta_ / "vantorel-bandeja.png").string();
        if (!gdk_pixbuf_save(pixbuf, png.c_str(), "png", &err, nullptr)) {
            std::string texto = fmt::format("no se pudo guardar el ícono de la bandeja: {}", err->message);
            g_error_free(err);
            g_object_unref(pixbuf);
            return fallo(texto);
        }
        const char* id = g_get_prgname() ? g_get_prgname() : "vantorel";
        b->indicador_ = app_indicator_new_with_path(id, "vantorel-bandeja", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                    b->carpeta_.c_str());
        app_indicator_set_menu(b->indicador_, GTK_MENU(b->menu_));
        app_indicator_set_status(b->indicador_, APP_INDICATOR_STATUS_ACTIVE);
    } else {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        b->icono_ = gtk_status_icon_new_from_pixbuf(pixbuf);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_signal_connect(b->icono_, "activate", G_CALLBACK(&Bandeja::al_activar), b.get());
        g_signal_connect(b->icono_, "popup-menu", G_CALLBACK(&Bandeja::al_pedir_menu), b.get());
    }
    g_object_unref(pixbuf);
    return b;
}

Bandeja::~Bandeja() {
    if (indicador_) {
        app_indicator_set_status(indicador_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicador_);
    }
    if (icono_) {
        g_signal_handlers_disconnect_by_data(icono_, this);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_status_icon_set_visible(icono_, FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_object_unref(icono_);
    }
    if (menu_) {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }
    if (!carpeta_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(carpeta_, ec);
    }
}

void Bandeja::abrir_menu() { gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr); }

void Bandeja::al_activar(GtkStatusIcon*, gpointer yo) { static_cast<Bandeja*>(yo)->abrir_menu(); }

void Bandeja::al_pedir_menu(GtkStatusIcon*, guint, guint, gpointer yo) { static_cast<Bandeja*>(yo)->abrir_menu(); }

}  // namespace vantorel::linux_backend
