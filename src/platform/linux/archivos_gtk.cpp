// Files: the file-open dialog, modal to the calling window, and opening a
// path with the desktop's program for it or showing it in its folder. Nothing
// goes through a shell command line, and the page never picks the program.
#include "platform/linux/bandeja_gtk.hpp"
#include "platform/linux/comandos_tabla.hpp"

#include <algorithm>
#include <filesystem>

namespace vantorel::linux_backend {
namespace {

// --- the file-open dialog ----------------------------------------------------------

struct Opciones {
    std::string titulo;
    bool carpeta = false;
    bool varios = false;
    std::vector<std::pair<std::string, std::vector<std::string>>> filtros;  // name, extensions
    std::optional<std::string> ruta_inicial;
};

Resultado<Opciones> opciones(const Llamada& c) {
    Opciones o;
    const Json vacio = Json::object();
    const Json& op = arg::presente(c.args, "options") ? c.args["options"] : vacio;
    if (!op.is_object()) return arg::mal_tipo(c.comando, "options", "un objeto");
    auto titulo = arg::texto_opcional(op, c.comando, "title");
    if (!titulo) return fallo(titulo.error());
    auto carpeta = arg::booleano_o(op, c.comando, "directory", false);
    if (!carpeta) return fallo(carpeta.error());
    auto varios = arg::booleano_o(op, c.comando, "multiple", false);
    if (!varios) return fallo(varios.error());
    auto inicial = arg::texto_opcional(op, c.comando, "defaultPath");
    if (!inicial) return fallo(inicial.error());
    o.carpeta = *carpeta;
    o.varios = *varios;
    o.titulo = titulo->value_or(o.carpeta ? "Elegir carpeta" : "Abrir");
    o.ruta_inicial = *inicial;
    if (arg::presente(op, "filters")) {
        const auto mal = arg::mal_tipo(c.comando, "filters", "una lista de {name, extensions}");
        if (!op["filters"].is_array()) return mal;
        for (const auto& f : op["filters"]) {
            if (!f.is_object()) return mal;
            auto nombre = arg::texto(f, c.comando, "name");
            if (!nombre) return fallo(nombre.error());
            auto extensiones = arg::textos(f, c.comando, "extensions");
            if (!extensiones) return fallo(extensiones.error());
            for (const auto& e : *extensiones) {
                const bool valida = e == "*" || (!e.empty() && std::all_of(e.begin(), e.end(), [](char ch) {
                                        return g_ascii_isalnum(ch) || ch == '.' || ch == '_' || ch == '-';
                                    }));
                if (!valida) return fallo(fmt::format("La extensión «{}» del filtro «{}» no vale.", e, *nombre));
            }
            o.filtros.emplace_back(*nombre, *extensiones);
        }
    }
    return o;
}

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
    bool varios = false;
    bool hecho = false;
    Listo listo;  // answers the page
};

gboolean liberar(gpointer datos) {
    auto* x = static_cast<Dialogo*>(datos);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(x->d));
    g_object_unref(x->d);
    g_object_unref(x->ventana);
    delete x;
    return G_SOURCE_REMOVE;
}

void terminar(Dialogo* x, Resultado<Json> r) {
    if (x->hecho) return;
    x->hecho = true;
    g_signal_handler_disconnect(x->ventana, x->al_irse_ventana);
    x->listo(std::move(r));
    g_idle_add(liberar, x);  // not inside the dialog's own signal
}

void al_responder(GtkNativeDialog* d, gint respuesta, gpointer datos) {
    auto* x = static_cast<Dialogo*>(datos);
    if (respuesta != GTK_RESPONSE_ACCEPT) return terminar(x, Json(nullptr));
    Json rutas = Json::array();
    GSList* archivos = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(d));
    for (GSList* l = archivos; l; l = l->next) {
        GFile* f = G_FILE(l->data);
        gchar* ruta = g_file_get_path(f);
        gchar* texto = ruta ? ruta : g_file_get_uri(f);
        rutas.push_back(texto);
        g_free(texto);
    }
    g_slist_free_full(archivos, g_object_unref);
    if (x->varios) return terminar(x, rutas);
    terminar(x, rutas.empty() ? Json(nullptr) : rutas[0]);
}

void al_irse_la_ventana(GtkWidget*, gpointer datos) {
    terminar(static_cast<Dialogo*>(datos), fallo("La ventana del diálogo se cerró antes de elegir."));
}

Resultado<void> mostrar(const VistaGtk& v, const Opciones& o, Dialogo* x) {
    const auto accion = o.carpeta ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    x->d = gtk_file_chooser_native_new(o.titulo.c_str(), v.ventana, accion, o.carpeta ? "_Elegir" : "_Abrir",
                                       "_Cancelar");
    x->varios = o.varios;
    GtkFileChooser* fc = GTK_FILE_CHOOSER(x->d);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(x->d), TRUE);
    gtk_file_chooser_set_select_multiple(fc, o.varios ? TRUE : FALSE);
    gtk_file_chooser_set_local_only(fc, TRUE);
    for (const auto& [nombre, extensiones] : o.filtros) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, nombre.c_str());
        for (const auto& e : extensiones) gtk_file_filter_add_pattern(f, patron(e).c_str());
        gtk_file_chooser_add_filter(fc, f);  // takes it
    }
    if (o.ruta_inicial && g_path_is_absolute(o.ruta_inicial->c_str())) {
        const std::filesystem::path inicial(*o.ruta_inicial);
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
    return {};
}

// {options: {title?, directory?, multiple?, filters?, defaultPath?}} → the path,
// the list of paths (multiple), or null when cancelled. Returns once the dialog
// is on screen; `listo` runs when the user answers or the window goes.
void abrir_dialogo(const Llamada& c, Listo listo) {
    auto o = opciones(c);
    if (!o) return listo(fallo(o.error()));
    auto* x = new Dialogo();
    x->listo = std::move(listo);
    auto mostrado = c.anfitrion.correr_en_ui([&]() -> Resultado<std::string> {
        for (const auto& v : c.anfitrion.vistas()) {
            if (v.label != c.label) continue;
            if (auto r = mostrar(v, *o, x); !r) return fallo(r.error());
            return std::string("null");
        }
        return fallo(SIN_VENTANA);
    });
    if (!mostrado && !x->d) {  // never shown: nobody else has it
        auto avisar = std::move(x->listo);
        delete x;
        avisar(fallo(mostrado.error()));
    }
}

// --- opening paths -------------------------------------------------------------------

struct Existente {
    GFile* archivo;  // a new reference
    GFileInfo* info;
};

Resultado<Existente> existente(const std::string& ruta) {
    if (!g_path_is_absolute(ruta.c_str())) return fallo(fmt::format("La ruta «{}» tiene que ser absoluta.", ruta));
    GFile* f = g_file_new_for_path(ruta.c_str());
    GError* error = nullptr;
    GFileInfo* info = g_file_query_info(
        f, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_ACCESS_CAN_EXECUTE,
        G_FILE_QUERY_INFO_NONE, nullptr, &error);
    if (!info) {
        const bool falta = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
        std::string motivo = error->message;
        g_error_free(error);
        g_object_unref(f);
        if (falta) return fallo(fmt::format("No existe «{}».", ruta));
        return fallo(fmt::format("No se pudo leer «{}»: {}", ruta, motivo));
    }
    return Existente{f, info};
}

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

Resultado<void> abrir_uri(const std::string& uri, const std::string& que) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string motivo = error ? error->message : "sin detalle";
    g_clear_error(&error);
    return fallo(fmt::format("No se pudo abrir «{}»: {}", que, motivo));
}

std::string uri_de(GFile* f) {
    gchar* u = g_file_get_uri(f);
    std::string r(u);
    g_free(u);
    return r;
}

// The file manager's own interface selects the item; without a session bus,
// or when no file manager answers there, its folder opens instead.
bool mostrar_en_gestor(const std::string& uri) {
    if (!hay_bus_de_sesion()) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    const char* uris[] = {uri.c_str(), nullptr};
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(bus);
    if (!r) return false;
    g_variant_unref(r);
    return true;
}

}  // namespace

void sumar_archivos(Tabla& t) {
    t.emplace("dialog.open", Diferido{abrir_dialogo});
    // {path, with?}: the desktop's program for that kind of file.
    t.emplace("opener.open_path", Libre{[](const Llamada& c) -> Resultado<Json> {
                  auto ruta = arg::texto(c.args, c.comando, "path");
                  if (!ruta) return fallo(ruta.error());
                  if (arg::presente(c.args, "with"))
                      return fallo("Elegir el programa no está permitido: se abre con el que el escritorio usa para "
                                   "ese tipo de archivo.");
                  auto e = existente(*ruta);
                  if (!e) return fallo(e.error());
                  const bool programa = es_programa(e->info);
                  const std::string uri = uri_de(e->archivo);
                  g_object_unref(e->info);
                  g_object_unref(e->archivo);
                  if (programa) return fallo(fmt::format("«{}» es un programa: desde una página no se ejecuta.", *ruta));
                  auto r = abrir_uri(uri, *ruta);
                  if (!r) return fallo(r.error());
                  return Json(nullptr);
              }});
    // {path}: shows it in its folder.
    t.emplace("opener.reveal_item_in_dir", Libre{[](const Llamada& c) -> Resultado<Json> {
                  auto ruta = arg::texto(c.args, c.comando, "path");
                  if (!ruta) return fallo(ruta.error());
                  auto e = existente(*ruta);
                  if (!e) return fallo(e.error());
                  const std::string uri = uri_de(e->archivo);
                  GFile* padre = g_file_get_parent(e->archivo);
                  const std::string uri_padre = padre ? uri_de(padre) : uri;
                  if (padre) g_object_unref(padre);
                  g_object_unref(e->info);
                  g_object_unref(e->archivo);
                  if (mostrar_en_gestor(uri)) return Json(nullptr);
                  auto r = abrir_uri(uri_padre, *ruta);
                  if (!r) return fallo(r.error());
                  return Json(nullptr);
              }});
}

}  // namespace vantorel::linux_backend
