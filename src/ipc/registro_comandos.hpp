#pragma once
// Every command a page may call, in one table: the permission set that covers
// it, how its arguments are read, what runs it and where. The permission
// check, the dispatcher and the command count all read this table; there is
// no other list of names.
//
// This header is pure (no runtime, no platform): the permission check and the
// argument decoding build without the async runtime (the fuzz targets link
// them alone). They read `fichas()`, the table's names, roles and decoders;
// only the dispatcher (`buscar_comando`) reaches the handlers.
//
// Adding a command: declare its handler below (defined in its own module, see
// "Handlers"), and add one line to COMANDOS with its role, place, decoder and
// handler. What only a backend can do (draw, decode, ask the user, open) it
// reaches through the shell's native hooks.
#include "ipc/argumentos.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantorel {

class App;
class IpcReply;
struct TareaComando;  // ipc/tarea_comando.hpp: a task of the async runtime

namespace registro {

// Which permission set covers the command.
enum class Rol {
    Main,    // the main window, on its own pages or the embedded one
    Arcade,  // the game windows, on the game pages
};

// Where the command runs once it is admitted and its arguments are read.
enum class Lugar {
    HiloUi,      // at once, on the UI thread the bridge calls from: quick answers only
    Bloqueante,  // on a thread of the blocking pool
    Tarea,       // as a task of the async runtime, not tied to the calling page
};

// --- what the decoders read ---------------------------------------------------

struct SinArgumentos {};
struct PedidoJuego {
    std::string juego;
    std::string pase;
};
struct UnaRuta {
    std::string path;
};
struct VariasRutas {
    std::vector<std::string> paths;
};
struct NombreBase {
    std::string path;
    std::string ext;  // empty: none
};
struct CarpetaPedida {
    std::string directory;
    std::string path;  // relative; empty: the folder itself
};
struct UnPunto {
    double x = 0;
    double y = 0;
};
struct AgarrePuntero {
    bool agarrar = false;
};
struct UnaDireccion {
    std::string url;
};
using Argumentos = std::variant<SinArgumentos, PedidoJuego, UnaRuta, VariasRutas, NombreBase, CarpetaPedida, UnPunto,
                                AgarrePuntero, UnaDireccion>;

// Reads what one command takes from the page's JSON object; other members are ignored.
using Decodificador = Resultado<Argumentos> (*)(std::string_view comando, const arg::Json& args);

Resultado<Argumentos> sin_argumentos(std::string_view comando, const arg::Json& args);
Resultado<Argumentos> decodificar_juego(std::string_view comando, const arg::Json& args);        // {juego, pase}
Resultado<Argumentos> decodificar_ruta(std::string_view comando, const arg::Json& args);         // {path}
Resultado<Argumentos> decodificar_rutas(std::string_view comando, const arg::Json& args);        // {paths}
Resultado<Argumentos> decodificar_nombre_base(std::string_view comando, const arg::Json& args);  // {path, ext?}
Resultado<Argumentos> decodificar_carpeta(std::string_view comando, const arg::Json& args);      // {directory, path?}
Resultado<Argumentos> decodificar_punto(std::string_view comando, const arg::Json& args);        // {x, y}
Resultado<Argumentos> decodificar_agarre(std::string_view comando, const arg::Json& args);       // {grab}
Resultado<Argumentos> decodificar_direccion(std::string_view comando, const arg::Json& args);    // {url}

// --- the call as the handler gets it -------------------------------------------

struct Pedido {
    std::string etiqueta;   // the calling window
    std::string comando;
    arg::Json args;
    Argumentos argumentos;  // what the decoder read
};
using Respuesta = std::shared_ptr<IpcReply>;

// Settles `respuesta` exactly once, now or later (HiloUi, Bloqueante).
using Manejador = void (*)(const App& app, Pedido pedido, Respuesta respuesta);
// Starts nothing: the dispatcher runs the task it answers and settles the call with its outcome (Tarea).
using ManejadorTarea = TareaComando (*)(App app, Pedido pedido);

struct EntradaComando {
    std::string_view nombre;
    Rol rol;
    Lugar lugar;
    bool propio;  // one of the launcher's own commands (the rest are the platform's)
    Decodificador decodificar;
    Manejador manejar;      // HiloUi, Bloqueante
    ManejadorTarea tarea;   // Tarea
};

// --- Handlers ----------------------------------------------------------------

// ipc/despacho.cpp: the launcher's own commands, resources.close.
void responder_estado_actualizacion(const App&, Pedido, Respuesta);
void responder_progreso_descarga(const App&, Pedido, Respuesta);
void abrir_juego(const App&, Pedido, Respuesta);
TareaComando tarea_descargar_actualizacion(App, Pedido);
TareaComando tarea_aplicar_actualizacion(App, Pedido);
void cerrar_recurso(const App&, Pedido, Respuesta);
// update/pagina.cpp: the updater facility's commands.
TareaComando tarea_actualizador(App, Pedido);
// ipc/comandos_app.cpp
void app_version(const App&, Pedido, Respuesta);
void app_nombre(const App&, Pedido, Respuesta);
void app_identificador(const App&, Pedido, Respuesta);
void app_version_motor(const App&, Pedido, Respuesta);
void app_tipo_paquete(const App&, Pedido, Respuesta);
void app_varias_ventanas(const App&, Pedido, Respuesta);
void solo_sistemas_moviles(const App&, Pedido, Respuesta);
// ipc/comandos_ruta.cpp
void ruta_unir(const App&, Pedido, Respuesta);
void ruta_resolver(const App&, Pedido, Respuesta);
void ruta_normalizar(const App&, Pedido, Respuesta);
void ruta_nombre_base(const App&, Pedido, Respuesta);
void ruta_carpeta(const App&, Pedido, Respuesta);
void ruta_extension(const App&, Pedido, Respuesta);
void ruta_es_absoluta(const App&, Pedido, Respuesta);
void ruta_carpeta_con_nombre(const App&, Pedido, Respuesta);
// ipc/comandos_eventos.cpp: event.* over the shell's event bus.
void evento_escuchar(const App&, Pedido, Respuesta);
void evento_dejar(const App&, Pedido, Respuesta);
void evento_emitir(const App&, Pedido, Respuesta);
void evento_emitir_a(const App&, Pedido, Respuesta);
// ipc/comandos_ventana.cpp: window.* and webview.* over the backend's native window.
void comando_ventana(const App&, Pedido, Respuesta);
void abrir_direccion(const App&, Pedido, Respuesta);
// ipc/comandos_imagenes.cpp, comandos_menus.cpp, comandos_bandejas.cpp,
// comandos_archivos.cpp: image.*, menu.*, tray.*, dialog.open and opening
// paths, over the shell's page state and the backend's PageNatives.
void comando_imagen(const App&, Pedido, Respuesta);
void comando_menu(const App&, Pedido, Respuesta);
void comando_bandeja(const App&, Pedido, Respuesta);
void abrir_dialogo(const App&, Pedido, Respuesta);
void comando_apertura(const App&, Pedido, Respuesta);

// --- the table -------------------------------------------------------------------

constexpr EntradaComando propio(std::string_view n, Lugar l, Decodificador d, Manejador m) {
    return {n, Rol::Main, l, true, d, m, nullptr};
}
constexpr EntradaComando propio_tarea(std::string_view n, Decodificador d, ManejadorTarea t) {
    return {n, Rol::Main, Lugar::Tarea, true, d, nullptr, t};
}
constexpr EntradaComando nucleo(std::string_view n, Lugar l, Decodificador d, Manejador m) {
    return {n, Rol::Main, l, false, d, m, nullptr};
}
constexpr EntradaComando nucleo_tarea(std::string_view n, Decodificador d, ManejadorTarea t) {
    return {n, Rol::Main, Lugar::Tarea, false, d, nullptr, t};
}
// On the calling window, through the backend's native hooks, on the UI thread
// (the blocking pool waits for it).
constexpr EntradaComando ventana(std::string_view n, Decodificador d = sin_argumentos, Rol r = Rol::Main) {
    return {n, r, Lugar::Bloqueante, false, d, comando_ventana, nullptr};
}
// The pages' image, menu, tray, dialog and opener commands: their arguments
// read by the handler on the UI thread, with the calling window and the
// backend's PageNatives (the blocking pool waits for it; the dialog's answer
// comes later, from the user).
constexpr EntradaComando de_pagina(std::string_view n, Manejador m) {
    return {n, Rol::Main, Lugar::Bloqueante, false, sin_argumentos, m, nullptr};
}

inline constexpr auto COMANDOS = std::to_array<EntradaComando>({
    // --- the launcher's own ---------------------------------------------------------
    propio("abrir_juego_arcade", Lugar::Bloqueante, decodificar_juego, abrir_juego),
    propio_tarea("aplicar_actualizacion_descargada", sin_argumentos, tarea_aplicar_actualizacion),
    propio_tarea("descargar_actualizacion", sin_argumentos, tarea_descargar_actualizacion),
    propio("estado_actualizacion", Lugar::HiloUi, sin_argumentos, responder_estado_actualizacion),
    propio("progreso_descarga", Lugar::HiloUi, sin_argumentos, responder_progreso_descarga),

    // --- platform commands of the main window --------------------------------------
    // application information and application-event listeners
    nucleo("app.version", Lugar::HiloUi, sin_argumentos, app_version),
    nucleo("app.name", Lugar::HiloUi, sin_argumentos, app_nombre),
    nucleo("app.identifier", Lugar::HiloUi, sin_argumentos, app_identificador),
    nucleo("app.framework_version", Lugar::HiloUi, sin_argumentos, app_version_motor),
    nucleo("app.bundle_type", Lugar::HiloUi, sin_argumentos, app_tipo_paquete),
    nucleo("app.supports_multiple_windows", Lugar::HiloUi, sin_argumentos, app_varias_ventanas),
    nucleo("app.register_listener", Lugar::HiloUi, sin_argumentos, solo_sistemas_moviles),
    nucleo("app.remove_listener", Lugar::HiloUi, sin_argumentos, solo_sistemas_moviles),
    // events between pages
    nucleo("event.emit", Lugar::HiloUi, sin_argumentos, evento_emitir),
    nucleo("event.emit_to", Lugar::HiloUi, sin_argumentos, evento_emitir_a),
    nucleo("event.listen", Lugar::HiloUi, sin_argumentos, evento_escuchar),
    nucleo("event.unlisten", Lugar::HiloUi, sin_argumentos, evento_dejar),
    // images
    de_pagina("image.new", comando_imagen), de_pagina("image.from_bytes", comando_imagen),
    de_pagina("image.from_path", comando_imagen), de_pagina("image.rgba", comando_imagen),
    de_pagina("image.size", comando_imagen),
    // menus
    de_pagina("menu.new", comando_menu), de_pagina("menu.create_default", comando_menu),
    de_pagina("menu.get", comando_menu), de_pagina("menu.items", comando_menu),
    de_pagina("menu.append", comando_menu), de_pagina("menu.prepend", comando_menu),
    de_pagina("menu.insert", comando_menu), de_pagina("menu.remove", comando_menu),
    de_pagina("menu.remove_at", comando_menu), de_pagina("menu.popup", comando_menu),
    de_pagina("menu.text", comando_menu), de_pagina("menu.set_text", comando_menu),
    de_pagina("menu.set_icon", comando_menu), de_pagina("menu.is_enabled", comando_menu),
    de_pagina("menu.set_enabled", comando_menu), de_pagina("menu.is_checked", comando_menu),
    de_pagina("menu.set_checked", comando_menu), de_pagina("menu.set_accelerator", comando_menu),
    de_pagina("menu.set_as_app_menu", comando_menu), de_pagina("menu.set_as_window_menu", comando_menu),
    de_pagina("menu.set_as_help_menu", comando_menu), de_pagina("menu.set_as_windows_menu", comando_menu),
    // paths
    nucleo("path.resolve", Lugar::HiloUi, decodificar_rutas, ruta_resolver),
    nucleo("path.resolve_directory", Lugar::HiloUi, decodificar_carpeta, ruta_carpeta_con_nombre),
    nucleo("path.join", Lugar::HiloUi, decodificar_rutas, ruta_unir),
    nucleo("path.normalize", Lugar::HiloUi, decodificar_ruta, ruta_normalizar),
    nucleo("path.basename", Lugar::HiloUi, decodificar_nombre_base, ruta_nombre_base),
    nucleo("path.dirname", Lugar::HiloUi, decodificar_ruta, ruta_carpeta),
    nucleo("path.extname", Lugar::HiloUi, decodificar_ruta, ruta_extension),
    nucleo("path.is_absolute", Lugar::HiloUi, decodificar_ruta, ruta_es_absoluta),
    // resources: every kind of handle (a tray icon goes with its handle)
    nucleo("resources.close", Lugar::Bloqueante, sin_argumentos, cerrar_recurso),
    // tray
    de_pagina("tray.new", comando_bandeja), de_pagina("tray.get_by_id", comando_bandeja),
    de_pagina("tray.remove_by_id", comando_bandeja), de_pagina("tray.set_icon", comando_bandeja),
    de_pagina("tray.set_icon_as_template", comando_bandeja), de_pagina("tray.set_menu", comando_bandeja),
    de_pagina("tray.set_title", comando_bandeja), de_pagina("tray.set_tooltip", comando_bandeja),
    de_pagina("tray.set_visible", comando_bandeja), de_pagina("tray.set_show_menu_on_left_click", comando_bandeja),
    de_pagina("tray.set_temp_dir_path", comando_bandeja),
    // the updater facility's own commands
    nucleo_tarea("updater.check", sin_argumentos, tarea_actualizador),
    nucleo_tarea("updater.download", sin_argumentos, tarea_actualizador),
    nucleo_tarea("updater.install", sin_argumentos, tarea_actualizador),
    nucleo_tarea("updater.download_and_install", sin_argumentos, tarea_actualizador),
    // dialogs: the file-open dialog only
    de_pagina("dialog.open", abrir_dialogo),
    // opener
    nucleo("opener.open_url", Lugar::Bloqueante, decodificar_direccion, abrir_direccion),
    de_pagina("opener.open_path", comando_apertura), de_pagina("opener.reveal_item_in_dir", comando_apertura),
    // web views
    ventana("webview.get_all"), ventana("webview.position"), ventana("webview.size"), ventana("webview.toggle_devtools"),
    // windows: read-only queries
    ventana("window.get_all"), ventana("window.inner_position"), ventana("window.outer_position"),
    ventana("window.inner_size"), ventana("window.outer_size"), ventana("window.scale_factor"),
    ventana("window.current_monitor"), ventana("window.primary_monitor"), ventana("window.available_monitors"),
    ventana("window.monitor_from_point", decodificar_punto), ventana("window.cursor_position"), ventana("window.title"),
    ventana("window.theme"), ventana("window.is_always_on_top"), ventana("window.is_closable"),
    ventana("window.is_decorated"), ventana("window.is_enabled"), ventana("window.is_focused"),
    ventana("window.is_fullscreen"), ventana("window.is_maximizable"), ventana("window.is_maximized"),
    ventana("window.is_minimizable"), ventana("window.is_minimized"), ventana("window.is_resizable"),
    ventana("window.is_visible"),
    nucleo("window.activity_name", Lugar::HiloUi, sin_argumentos, solo_sistemas_moviles),
    nucleo("window.scene_identifier", Lugar::HiloUi, sin_argumentos, solo_sistemas_moviles),
    // windows: what the title bar drawn by the page needs (the main window is frameless)
    ventana("window.minimize"), ventana("window.close"), ventana("window.toggle_maximize"),
    ventana("window.internal_toggle_maximize"), ventana("window.start_dragging"),

    // --- the game windows: the cursor -------------------------------------------------
    ventana("window.set_cursor_grab", decodificar_agarre, Rol::Arcade),
    ventana("window.set_cursor_position", decodificar_punto, Rol::Arcade),
});

// What the permission check and the decoding need of an entry, without its handlers.
struct FichaComando {
    std::string_view nombre;
    Rol rol;
    Lugar lugar;
    bool propio;
    Decodificador decodificar;
    std::size_t indice;  // in COMANDOS
};

// Every command, by name.
std::span<const FichaComando> fichas();
// Nothing for a name no one registered.
const FichaComando* ficha(std::string_view nombre);

// The entry itself, handlers included (the dispatcher's; needs the core).
const EntradaComando* buscar_comando(std::string_view nombre);

}  // namespace registro
}  // namespace vantorel
