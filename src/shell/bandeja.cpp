// Tray, closing the main window, quitting and the second start.
#include "config/config.hpp"
#include "services/servicios.hpp"
#include "shell/registro.hpp"
#include "shell/shell.hpp"

#include <fmt/format.h>

namespace vantorel {

// Turns the tray entry, the closing of the main window and outside signals into one quit sequence,
// and brings the main window forward when a second copy starts. Each of these paths sets saliendo
// before spawning the sequence, so a child that ends from then on is not taken for a crash. The
// sequence stops the services, flushes the log and then asks the shell to exit. Window events also
// drive page reloads, whose history is dropped with the window.
Resultado<void> construir_bandeja(const App& app) {
    auto icono = app.shell().default_icon();
    if (!icono) return fallo("la aplicación no tiene un ícono de ventana para la bandeja");
    std::vector<TrayMenuItem> items{
        TrayMenuItem{std::string(config::ITEM_SALIR), std::string(config::TEXTO_SALIR), true, std::nullopt}};
    return app.shell().create_tray(*icono, items, [app](const std::string& id) { manejar_menu_bandeja(app, id); });
}

void manejar_menu_bandeja(const App& app, const std::string& id) {
    if (id == config::ITEM_SALIR) empezar_salida(app);
}

bool manejar_evento_ventana(const App& app, const std::string& etiqueta, WindowEvent evento) {
    if (evento == WindowEvent::WebProcessEnded) {
        recargar_pagina(app, etiqueta);
        return false;
    }
    if (evento == WindowEvent::Destroyed) {
        // A window made again with the same label starts afresh.
        app.estado().recargas_paginas.with([&](auto& mapa) { mapa.erase(etiqueta); });
        return false;
    }
    // Close requests for other windows start no quit and return false.
    if (etiqueta != "main" || evento != WindowEvent::CloseRequested) return false;
    (void)app.shell().hide(etiqueta);
    empezar_salida(app);
    return true;
}

void empezar_salida(const App& app) {
    app.estado().saliendo.store(true);
    app.runtime().spawn(secuencia_salida(app));
}

void manejar_senal_cierre(const App& app, const std::string& senal) {
    if (!app.contexto().estado) {
        // Nothing was started yet.
        app.shell().exit(0);
        return;
    }
    // exchange tests and sets in one step, so of two signals arriving together only one spawns the
    // sequence.
    if (app.estado().saliendo.exchange(true)) {
        registro::warn(fmt::format("Se recibió {} mientras Vantorel se cierra; se sigue cerrando en orden.", senal));
        return;
    }
    registro::info(fmt::format("Se recibió {}: Vantorel se cierra en orden.", senal));
    app.runtime().spawn(secuencia_salida(app));
}

asio::awaitable<void> secuencia_salida(App app) {
    app.estado().saliendo.store(true);
    (void)co_await apagar_servicios(app);
    registro::vaciar();
    app.shell().exit(0);
}

void segundo_inicio(const App& app) {
    auto& shell = app.shell();
    const std::string etiqueta = "main";
    if (!shell.has_window(etiqueta)) return;
    (void)shell.show(etiqueta);
    (void)shell.unminimize(etiqueta);
    auto maximizada = shell.is_maximized(etiqueta);
    // A state that cannot be read counts as not maximised, so the window is centred; a maximised
    // one stays as it is.
    if (!maximizada || !*maximizada) (void)shell.center(etiqueta);
    (void)shell.focus(etiqueta);
}

}  // namespace vantorel
