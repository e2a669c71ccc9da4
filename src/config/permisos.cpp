#include "config/permisos.hpp"

#include <algorithm>
#include <array>

namespace vantorel::permisos {
namespace {

constexpr std::array<std::string_view, 5> COMANDOS_PROPIOS{
    "abrir_juego_arcade", "aplicar_actualizacion_descargada", "descargar_actualizacion", "estado_actualizacion",
    "progreso_descarga",
};

// Platform commands of the main window, by role. The frameless main window's
// own title bar needs the window commands at the end.
constexpr std::array<std::string_view, 103> COMANDOS_PLATAFORMA_MAIN{
    // application information and application-event listeners
    "app.version", "app.name", "app.identifier", "app.framework_version", "app.bundle_type",
    "app.supports_multiple_windows", "app.register_listener", "app.remove_listener",
    // events between pages
    "event.emit", "event.emit_to", "event.listen", "event.unlisten",
    // images
    "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
    // menus
    "menu.new", "menu.create_default", "menu.get", "menu.items", "menu.append", "menu.prepend", "menu.insert",
    "menu.remove", "menu.remove_at", "menu.popup", "menu.text", "menu.set_text", "menu.set_icon", "menu.is_enabled",
    "menu.set_enabled", "menu.is_checked", "menu.set_checked", "menu.set_accelerator", "menu.set_as_app_menu",
    "menu.set_as_window_menu", "menu.set_as_help_menu", "menu.set_as_windows_menu",
    // paths
    "path.resolve", "path.resolve_directory", "path.join", "path.normalize", "path.basename", "path.dirname",
    "path.extname", "path.is_absolute",
    // resources
    "resources.close",
    // tray
    "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template", "tray.set_menu",
    "tray.set_title", "tray.set_tooltip", "tray.set_visible", "tray.set_show_menu_on_left_click",
    "tray.set_temp_dir_path",
    // the updater facility's own commands
    "updater.check", "updater.download", "updater.install", "updater.download_and_install",
    // dialogs: the file-open dialog only
    "dialog.open",
    // opener
    "opener.open_url", "opener.open_path", "opener.reveal_item_in_dir",
    // web views
    "webview.get_all", "webview.position", "webview.size", "webview.toggle_devtools",
    // windows: read-only queries
    "window.get_all", "window.inner_position", "window.outer_position", "window.inner_size", "window.outer_size",
    "window.scale_factor", "window.current_monitor", "window.primary_monitor", "window.available_monitors",
    "window.monitor_from_point", "window.cursor_position", "window.title", "window.theme", "window.is_always_on_top",
    "window.is_closable", "window.is_decorated", "window.is_enabled", "window.is_focused", "window.is_fullscreen",
    "window.is_maximizable", "window.is_maximized", "window.is_minimizable", "window.is_minimized",
    "window.is_resizable", "window.is_visible", "window.activity_name", "window.scene_identifier",
    // windows: what the title bar drawn by the page needs
    "window.minimize", "window.close", "window.toggle_maximize", "window.internal_toggle_maximize",
    "window.start_dragging",
};

constexpr std::array<std::string_view, 2> COMANDOS_ARCADE{"window.set_cursor_grab", "window.set_cursor_position"};

struct Conjunto {
    std::string_view patron_etiqueta;
    PatronUrl remoto;
    bool main;  // the main window's command list, or the arcade one
};

constexpr std::array<Conjunto, 2> CONJUNTOS{{
    {"main", {"http", "localhost", 3211, "/"}, true},
    {"arcade-*", {"http", "localhost", 3210, "/arcade/"}, false},
}};

bool contiene(auto const& lista, std::string_view comando) {
    return std::find(lista.begin(), lista.end(), comando) != lista.end();
}

std::uint16_t puerto_por_defecto(std::string_view esquema) { return esquema == "https" ? 443 : 80; }

std::string con_guiones(std::string_view comando) {
    std::string s(comando);
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
}

}  // namespace

bool coincide_glob(std::string_view p, std::string_view s) {
    // Iterative with one back-tracking point: linear enough for labels.
    std::size_t i = 0, j = 0, estrella = std::string_view::npos, marca = 0;
    while (j < s.size()) {
        if (i < p.size() && (p[i] == '?' || p[i] == s[j])) {
            ++i, ++j;
        } else if (i < p.size() && p[i] == '*') {
            estrella = i++;
            marca = j;
        } else if (estrella != std::string_view::npos) {
            i = estrella + 1;
            j = ++marca;
        } else {
            return false;
        }
    }
    while (i < p.size() && p[i] == '*') ++i;
    return i == p.size();
}

bool coincide_url(const PatronUrl& patron, const IpcCall& pagina) {
    if (pagina.own_origin) return false;
    if (pagina.scheme != patron.esquema || pagina.host != patron.host) return false;
    if (pagina.port.value_or(puerto_por_defecto(pagina.scheme)) != patron.puerto) return false;
    return pagina.path.starts_with(patron.prefijo_ruta);
}

bool llamada_permitida(std::string_view comando, std::string_view etiqueta, const IpcCall& pagina) {
    for (const auto& c : CONJUNTOS) {
        bool cubre = c.main ? (contiene(COMANDOS_PROPIOS, comando) || contiene(COMANDOS_PLATAFORMA_MAIN, comando))
                            : contiene(COMANDOS_ARCADE, comando);
        if (!cubre || !coincide_glob(c.patron_etiqueta, etiqueta)) continue;
        if (pagina.own_origin || coincide_url(c.remoto, pagina)) return true;
    }
    return false;
}

std::string mensaje_rechazo(std::string_view comando) {
    return "Command " + std::string(comando) + " not allowed by ACL";
}

std::string permiso_que_permite(std::string_view comando) { return "allow-" + con_guiones(comando); }
std::string permiso_que_niega(std::string_view comando) { return "deny-" + con_guiones(comando); }

std::size_t cantidad_comandos_main() { return COMANDOS_PROPIOS.size() + COMANDOS_PLATAFORMA_MAIN.size(); }
bool es_comando_propio(std::string_view comando) { return contiene(COMANDOS_PROPIOS, comando); }

}  // namespace vantorel::permisos
