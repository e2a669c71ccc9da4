// Files natively: the GTK file chooser, modal to the calling window, and
// opening a path with the desktop's program for its kind or showing it in the
// file manager. The core reads the page's options and paths and checks them;
// nothing here goes through a shell command line.
#include "platform/linux/bandeja_gtk.hpp"
#include "platform/linux/paginas_gtk.hpp"
#include "shell/registro.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <memory>

namespace vantorel::linux_backend {
namespace {

// --- the file-open dialog ----------------------------------------------------------

// "*.[pP][nN][gG]": GTK compares patterns letter by letter.
std::string patron(const std::string& extension) {
    if (extension == "*") return "*";
    std::string p = "*.";
    for (char ch : extension) {
        if (g_ascii_isalpha(ch)) p += fmt::format("[{}{}]", g_ascii_tolower(ch), g_ascii_toupper(ch));
        else p += ch;
    }
    return p;
}

struct Dialogo {
    GtkFileChooserNative* d = nullptr;
    GtkWidget* ventana = nullptr;  // a reference is held
    gulong al_irse_ventana = 0;
    bool hecho = false;
    FileDialogDone listo;  // answers the core
};

gboolean liberar(gpointer datos) {
    auto* x = static_cast<Dialogo*>(datos);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(x->d));
    g_object_unref(x->d);
    g_object_unref(x->ventana);
    delete x;
    return G_SOURCE_REMOVE;
}

void terminar(Dialogo* x, Resultado<std::vector<std::string>> r) {
    if (x->hecho) return;
    x->hecho = true;
    g_signal_handler_disconnect(x->ventana, x->al_irse_ventana);
    x->listo(std::move(r));
    g_idle_add(liberar, x);  // not inside the dialog's own signal
}

// Cancelled: no paths.
void al_responder(GtkNativeDialog* d, gint respuesta, gpointer datos) {
    auto* x = static_cast<Dialogo*>(datos);
    std::vector<std::string> rutas;
    if (respuesta != GTK_RESPONSE_ACCEPT) return terminar(x, rutas);
    GSList* archivos = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(d));
    for (GSList* l = archivos; l; l = l->next) {
        GFile* f = G_FILE(l->data);
        gchar* ruta = g_file_get_path(f);
        gchar* texto = ruta ? ruta : g_file_get_uri(f);
        rutas.emplace_back(texto);
        g_free(texto);
    }
    g_slist_free_full(archivos, g_object_unref);
    terminar(x, std::move(rutas));
}

void al_irse_la_ventana(GtkWidget*, gpointer datos) {
    terminar(static_cast<Dialogo*>(datos), fallo(DIALOGO_SIN_VENTANA));
}

void mostrar(const VistaGtk& v, const FileDialogOptions& o, Dialogo* x) {
    const auto accion = o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    x->d = gtk_file_chooser_native_new(o.title.c_str(), v.ventana, accion, o.directory ? "_Elegir" : "_Abrir",
                                       "_Cancelar");
    GtkFileChooser* fc = GTK_FILE_CHOOSER(x->d);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(x->d), TRUE);
    gtk_file_chooser_set_select_multiple(fc, o.multiple ? TRUE : FALSE);
    gtk_file_chooser_set_local_only(fc, TRUE);
    for (const auto& filtro : o.filters) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, filtro.name.c_str());
        for (const auto& e : filtro.extensions) gtk_file_filter_add_pattern(f, patron(e).c_str());
        gtk_file_chooser_add_filter(fc, f);  // takes it
    }
    if (o.default_path && g_path_is_absolute(o.default_path->c_str())) {
        const std::filesystem::path inicial(*o.default_path);
        std::error_code ec;
        if (std::filesystem::is_directory(inicial, ec)) {
            gtk_file_chooser_set_current_folder(fc, inicial.c_str());
        } else if (std::filesystem::exists(inicial, ec)) {
            gtk_file_chooser_set_filename(fc, inicial.c_str());
        } else if (std::filesystem::is_directory(inicial.parent_path(), ec)) {
            gtk_file_chooser_set_current_folder(fc, inicial.parent_path().c_str());
        }
    }
    x->ventana = GTK_WIDGET(g_object_ref(v.ventana));
    x->al_irse_ventana = g_signal_connect(v.ventana, "destroy", G_CALLBACK(al_irse_la_ventana), x);
    g_signal_connect(x->d, "response", G_CALLBACK(al_responder), x);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(x->d));
}

// --- opening paths -------------------------------------------------------------------

// Opening a program or a launcher file would run it: a page may not.
bool es_programa(GFileInfo* info) {
    if (g_file_info_get_file_type(info) != G_FILE_TYPE_REGULAR) return false;
    if (g_file_info_get_attribute_boolean(info, G_FILE_ATTRIBUTE_ACCESS_CAN_EXECUTE)) return true;
    const char* tipo = g_file_info_get_content_type(info);
    if (!tipo) return false;
    for (const char* peligroso : {"application/x-desktop", "application/x-executable", "application/x-sharedlib",
                                  "application/x-shellscript", "application/vnd.appimage", "application/x-ms-dos-executable"})
        if (g_content_type_is_a(tipo, peligroso)) return true;
    return false;
}

std::string uri_de(GFile* f) {
    gchar* u = g_file_get_uri(f);
    std::string r(u);
    g_free(u);
    return r;
}

// The path's own URI, or its folder's (itself at the root).
std::string uri_de_ruta(const std::filesystem::path& ruta, bool carpeta = false) {
    GFile* f = g_file_new_for_path(ruta.c_str());
    GFile* padre = carpeta ? g_file_get_parent(f) : nullptr;
    std::string r = uri_de(padre ? padre : f);
    if (padre) g_object_unref(padre);
    g_object_unref(f);
    return r;
}

// Its folder opens when no file manager selected it.
void al_mostrar_en_gestor(GObject* bus, GAsyncResult* resultado, gpointer datos) {
    std::unique_ptr<std::string> carpeta(static_cast<std::string*>(datos));
    GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), resultado, nullptr);
    g_object_unref(bus);
    if (r) return g_variant_unref(r);
    if (auto abierta = abrir_con_el_escritorio(*carpeta); !abierta)
        registro::logger_de("plataforma_linux")->warn("no se pudo abrir la carpeta {}: {}", *carpeta, abierta.error());
}

}  // namespace

Resultado<void> abrir_con_el_escritorio(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string motivo = error ? error->message : "sin detalle";
    g_clear_error(&error);
    return fallo(motivo);
}

Resultado<void> NativosGtk::open_file_dialog(const std::string& label, const FileDialogOptions& options,
                                             FileDialogDone done) {
    auto v = vista(label);
    if (!v) return fallo(fmt::format("no hay ninguna ventana con la etiqueta \"{}\"", label));
    auto* x = new Dialogo();
    x->listo = std::move(done);
    mostrar(*v, options, x);
    return {};
}

bool NativosGtk::is_program(const std::filesystem::path& ruta) {
    GFile* f = g_file_new_for_path(ruta.c_str());
    GFileInfo* info = g_file_query_info(
        f, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_ACCESS_CAN_EXECUTE,
        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    g_object_unref(f);
    // What cannot be looked at is not opened either.
    if (!info) return true;
    const bool programa = es_programa(info);
    g_object_unref(info);
    return programa;
}

Resultado<void> NativosGtk::open_path(const std::filesystem::path& ruta) { return abrir_con_el_escritorio(uri_de_ruta(ruta)); }

// The file manager's own interface selects the item, without holding the
// loop while it answers; without a session bus its folder opens instead.
Resultado<void> NativosGtk::reveal_path(const std::filesystem::path& ruta) {
    const std::string carpeta = uri_de_ruta(ruta, true);
    if (!hay_bus_de_sesion()) return abrir_con_el_escritorio(carpeta);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return abrir_con_el_escritorio(carpeta);
    const std::string uri = uri_de_ruta(ruta);
    const char* uris[] = {uri.c_str(), nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, al_mostrar_en_gestor, new std::string(carpeta));
    return {};
}

}  // namespace vantorel::linux_backend
