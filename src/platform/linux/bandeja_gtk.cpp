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

// The data behind one menu entry. The handler sits in a shared_ptr because one handler serves all
// the entries of a menu, and it must live until the last of them is gone.
struct Item {
    std::shared_ptr<Shell::MenuHandler> on_menu;
    std::string id;
};

// Runs on the "activate" signal of an entry built in Bandeja::crear. The Item belongs to the
// signal's closure, so it is only borrowed here.
void al_elegir(GtkMenuItem*, gpointer datos) {
    auto* item = static_cast<Item*>(datos);
    // Calling an empty std::function throws, and the exception would have to cross GTK's C frames,
    // hence the test first.
    if (*item->on_menu) (*item->on_menu)(item->id);
}

// Asks the bus daemon whether some process owns the watcher's name. An absent bus, a failed
// connection, an error or a timeout gives false, which sends crear_con to the XEmbed icon.
bool hay_observador_de_iconos() {
    // This has to come before g_bus_get_sync, which could otherwise try to launch a bus by itself.
    if (!hay_bus_de_sesion()) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    // The call is synchronous and the 2000 is in milliseconds, so the UI thread can wait here for
    // about two seconds. It also consumes the floating variant that holds the argument.
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner",
                                              g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                              G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    // It is a gboolean, not a bool, because g_variant_get writes a full int for "b".
    gboolean hay = FALSE;
    if (r) {
        g_variant_get(r, "(b)", &hay);
        g_variant_unref(r);
    }
    g_object_unref(bus);
    return hay;
}

// A private folder for the indicator's PNG inside `base`: the panel reads it by path.
Resultado<std::filesystem::path> carpeta_privada(const std::string& base) {
    // mkdtemp replaces the six X in place, so it needs a writable buffer. With base "/tmp" the
    // result looks like "/tmp/vantorel-bandeja-a1B2c3", open to this user alone.
    std::string plantilla = base + "/vantorel-bandeja-XXXXXX";
    if (!mkdtemp(plantilla.data()))
        return fallo(fmt::format("no se pudo crear la carpeta del ícono de la bandeja en {}", base));
    return std::filesystem::path(plantilla);
}

// A runtime directory that is unset, relative or not there falls back to the temporary directory.
std::string carpeta_por_defecto() {
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    return runtime && g_path_is_absolute(runtime) && g_file_test(runtime, G_FILE_TEST_IS_DIR) ? runtime
                                                                                            : g_get_tmp_dir();
}

// Gives the icon name without its extension, since the indicator looks icons up by name: version 2
// is "vantorel-bandeja-2", stored as "vantorel-bandeja-2.png".
std::string nombre_del_icono(unsigned version) { return fmt::format("vantorel-bandeja-{}", version); }

}  // namespace

// Never lets GIO autolaunch a bus: only an address already given counts.
bool hay_bus_de_sesion() {
    const char* direccion = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (direccion && *direccion && !g_str_has_prefix(direccion, "autolaunch:")) return true;
    // Without a usable address, the bus socket in the user's runtime directory still counts. It
    // must really be a socket: an ordinary file called "bus" does not pass.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

GdkPixbuf* pixbuf_de(const Icon& icono) {
    // Four bytes per pixel with no row padding: a 16×16 icon must bring exactly 1024 bytes. The
    // pixbuf trusts the declared size, so a shorter buffer would be read past its end.
    if (icono.width == 0 || icono.height == 0 ||
        icono.rgba.size() != static_cast<std::size_t>(icono.width) * icono.height * 4)
        return nullptr;
    // g_bytes_new copies the pixels and the pixbuf keeps its own reference to that copy, so the
    // result does not depend on `icono` after the return.
    GBytes* bytes = g_bytes_new(icono.rgba.data(), icono.rgba.size());
    GdkPixbuf* p = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icono.width),
                                             static_cast<int>(icono.height), static_cast<int>(icono.width * 4));
    g_bytes_unref(bytes);
    return p;
}

// Builds the icon through crear_con without a click callback, then gives it a menu. Since
// menu_izquierdo_ starts as true, both buttons open that menu on the embedded icon.
Resultado<std::unique_ptr<Bandeja>> Bandeja::crear(const Icon& icono, const std::vector<TrayMenuItem>& items,
                                                   Shell::MenuHandler on_menu) {
    GdkPixbuf* pixbuf = pixbuf_de(icono);
    if (!pixbuf) return fallo("el ícono de la bandeja no mide lo que declara");
    auto b = crear_con(g_get_prgname() ? g_get_prgname() : "vantorel", pixbuf, nullptr);
    // crear_con took its own reference, so this one is dropped whether it succeeded or failed.
    g_object_unref(pixbuf);
    if (!b) return b;

    GtkWidget* menu = gtk_menu_new();
    auto manejador = std::make_shared<Shell::MenuHandler>(std::move(on_menu));
    for (const auto& it : items) {
        GtkWidget* mi = gtk_menu_item_new_with_label(it.text.c_str());
        gtk_widget_set_sensitive(mi, it.enabled ? TRUE : FALSE);
        // The destroy notify ties each Item to its signal connection: it is deleted when the
        // closure goes, which happens at the latest with the menu entry.
        g_signal_connect_data(mi, "activate", G_CALLBACK(al_elegir), new Item{manejador, it.id},
                              [](gpointer d, GClosure*) { delete static_cast<Item*>(d); }, GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
    }
    // GTK 3 widgets start hidden, so without this the menu would open with no entries.
    gtk_widget_show_all(menu);
    (*b)->poner_menu(menu);
    return b;
}

// Picks the backend once, for the life of the object: on success either indicador_ or icono_ is
// set, and the other methods branch on indicador_. An early return destroys the half-built object,
// which the destructor copes with because it tests its pointers.
Resultado<std::unique_ptr<Bandeja>> Bandeja::crear_con(const std::string& nombre, GdkPixbuf* icono, AlClic al_clic) {
    std::unique_ptr<Bandeja> b(new Bandeja());
    b->pixbuf_ = GDK_PIXBUF(g_object_ref(icono));
    b->al_clic_ = std::move(al_clic);
    if (hay_observador_de_iconos()) {
        auto carpeta = carpeta_privada(carpeta_por_defecto());
        if (!carpeta) return fallo(carpeta.error());
        // Stored before the picture is written, so that the destructor removes the folder if the
        // writing fails.
        b->carpeta_ = *carpeta;
        // Must come before the indicator is made: it raises version_icono_ from 0 to 1 and leaves
        // the file that the constructor call below names.
        if (auto r = b->escribir_icono(); !r) return fallo(r.error());
        b->menu_vacio_ = gtk_menu_new();
        // The object's own reference keeps the empty menu alive while another menu is installed,
        // ready for poner_menu(nullptr).
        g_object_ref_sink(b->menu_vacio_);
        b->indicador_ = app_indicator_new_with_path(nombre.c_str(), nombre_del_icono(b->version_icono_).c_str(),
                                                    APP_INDICATOR_CATEGORY_APPLICATION_STATUS, b->carpeta_.c_str());
        app_indicator_set_menu(b->indicador_, GTK_MENU(b->menu_vacio_));
        app_indicator_set_status(b->indicador_, APP_INDICATOR_STATUS_ACTIVE);
    } else {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        b->icono_ = gtk_status_icon_new_from_pixbuf(icono);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_signal_connect(b->icono_, "activate", G_CALLBACK(&Bandeja::al_activar), b.get());
        // The raw pointer stays good when the unique_ptr is moved, because the Bandeja itself
        // stays where it is on the heap. The destructor disconnects both handlers.
        g_signal_connect(b->icono_, "popup-menu", G_CALLBACK(&Bandeja::al_pedir_menu), b.get());
    }
    return b;
}

Bandeja::~Bandeja() {
    if (indicador_) {
        app_indicator_set_status(indicador_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicador_);
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (icono_) {
        // The handlers carry `this` as plain data, so they must go before the object does, even if
        // something else still holds the status icon.
        g_signal_handlers_disconnect_by_data(icono_, this);
        gtk_status_icon_set_visible(icono_, FALSE);
        g_object_unref(icono_);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    for (GtkWidget* m : {menu_, menu_vacio_}) {
        if (!m) continue;
        // Destroying a menu takes its entries with it; the unref then gives back the reference
        // taken when the menu was installed.
        gtk_widget_destroy(m);
        g_object_unref(m);
    }
    if (pixbuf_) g_object_unref(pixbuf_);
    if (!carpeta_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(carpeta_, ec);
    }
}

// The indicator's picture, under a name it has not had before.
Resultado<void> Bandeja::escribir_icono() {
    // The first write has 0 as its previous version, meaning no old file. On the third, `anterior`
    // is 2: "vantorel-bandeja-3.png" is written, the indicator is switched to it, and only then is
    // number 2 deleted.
    const unsigned anterior = version_icono_++;
    const std::string nombre = nombre_del_icono(version_icono_);
    const std::string png = (carpeta_ / (nombre + ".png")).string();
    GError* err = nullptr;
    if (!gdk_pixbuf_save(pixbuf_, png.c_str(), "png", &err, nullptr)) {
        std::string texto = fmt::format("no se pudo guardar el ícono de la bandeja: {}", err->message);
        g_error_free(err);
        return fallo(texto);
    }
    // Null during crear_con, which passes the name and folder itself. The path is set again on
    // later writes because poner_carpeta may have changed the folder.
    if (indicador_) {
        app_indicator_set_icon_theme_path(indicador_, carpeta_.c_str());
        app_indicator_set_icon_full(indicador_, nombre.c_str(), nullptr);
    }
    if (anterior) {
        std::error_code ec;
        std::filesystem::remove(carpeta_ / (nombre_del_icono(anterior) + ".png"), ec);
    }
    return {};
}

Resultado<void> Bandeja::poner_icono(GdkPixbuf* icono) {
    GdkPixbuf* antes = pixbuf_;
    // The new reference is taken before the old one is dropped, so passing the pixbuf already in
    // use does not free it midway.
    pixbuf_ = GDK_PIXBUF(g_object_ref(icono));
    g_object_unref(antes);
    if (indicador_) return escribir_icono();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_from_pixbuf(icono_, pixbuf_);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return {};
}

void Bandeja::poner_menu(GtkWidget* menu) {
    GtkWidget* antes = menu_;
    // Sinking turns the floating reference of a new menu into this object's own; a menu that is
    // already owned gets one more.
    menu_ = menu ? GTK_WIDGET(g_object_ref_sink(menu)) : nullptr;
    // The indicator moves to the new menu, or to the empty one, before the old menu is destroyed
    // below.
    if (indicador_) app_indicator_set_menu(indicador_, GTK_MENU(menu_ ? menu_ : menu_vacio_));
    if (antes) {
        gtk_widget_destroy(antes);
        g_object_unref(antes);
    }
}

Resultado<void> Bandeja::poner_ayuda(const char* texto) {
    if (indicador_) {
        // Clearing the text succeeds because there is none to clear; an actual text is refused so
        // that the caller learns it would not be seen.
        if (!texto) return {};
        return fallo("Los íconos de la bandeja de este escritorio no muestran un texto de ayuda.");
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_tooltip_text(icono_, texto);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return {};
}

// The indicator shows it beside the icon; the embedded icon only names itself with it.
void Bandeja::poner_titulo(const char* texto) {
    if (indicador_) {
        app_indicator_set_title(indicador_, texto);
        app_indicator_set_label(indicador_, texto ? texto : "", nullptr);
        return;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_title(icono_, texto ? texto : "");
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void Bandeja::poner_visible(bool visible) {
    if (indicador_) {
        app_indicator_set_status(indicador_, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
        return;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(icono_, visible ? TRUE : FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// With an indicator only `false` fails, since `true` is already how the panel behaves. For the
// embedded icon the flag is read at each click in al_activar.
Resultado<void> Bandeja::menu_con_clic_izquierdo(bool si) {
    if (indicador_ && !si)
        return fallo("En este escritorio el panel decide: el menú de la bandeja se abre con cualquier clic.");
    menu_izquierdo_ = si;
    return {};
}

Resultado<void> Bandeja::poner_carpeta(const std::filesystem::path& base) {
    std::error_code ec;
    // Checked before the backend is considered, so a bad folder is reported with the embedded icon
    // too.
    if (!base.is_absolute() || !std::filesystem::is_directory(base, ec))
        return fallo(fmt::format("«{}» no es una carpeta que exista.", base.string()));
    if (!indicador_) return {};  // the embedded icon takes its picture from memory
    auto nueva = carpeta_privada(base.string());
    if (!nueva) return fallo(nueva.error());
    // The old folder stays until the new picture is written and the indicator points to it. If the
    // write fails, the new folder is removed and the old path restored, while the indicator still
    // shows the old file.
    const auto vieja = carpeta_;
    carpeta_ = *nueva;
    if (auto r = escribir_icono(); !r) {
        std::filesystem::remove_all(carpeta_, ec);
        carpeta_ = vieja;
        return r;
    }
    std::filesystem::remove_all(vieja, ec);
    return {};
}

// With no event given, GTK places the menu using the event being handled, so this belongs inside a
// signal handler. Both callers check menu_ first.
void Bandeja::abrir_menu() { gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr); }

// The left button: it opens the menu if there is one and menu_izquierdo_ allows it. With a menu
// but the flag off, the callback gets "Left" instead.
void Bandeja::al_activar(GtkStatusIcon*, gpointer yo) {
    auto* b = static_cast<Bandeja*>(yo);
    if (b->menu_ && b->menu_izquierdo_) b->abrir_menu();
    else if (b->al_clic_) b->al_clic_("Left");
}

// The right button ignores menu_izquierdo_: any menu opens, and "Right" is reported only when
// there is none.
void Bandeja::al_pedir_menu(GtkStatusIcon*, guint, guint, gpointer yo) {
    auto* b = static_cast<Bandeja*>(yo);
    if (b->menu_) b->abrir_menu();
    else if (b->al_clic_) b->al_clic_("Right");
}

}  // namespace vantorel::linux_backend
