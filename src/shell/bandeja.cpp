// Tray, closing the main window, quitting and the second start.
#include "config/config.hpp"
#include "services/servicios.hpp"
#include "shell/registro.hpp"
#include "shell/shell.hpp"

namespace vantorel {

Resultado<void> construir_bandeja(const App& app) {
    auto icono = app.shell().default_icon();
    if (!icono) return fallo("la aplicación no tiene un ícono de ventana para la bandeja");
    std::vector<TrayMenuItem> items{
        TrayMenuItem{std::string(config::ITEM_SALIR), std::string(config::TEXTO_SALIR), true, std::nullopt}};
    return app.shell().create_tray(*icono, items, [app](const std::string& id) { manejar_menu_bandeja(app, id); });
}

void manejar_menu_bandeja(const App& app, const std::string& id) {
    if (id == config::ITEM_SALIR) app.runtime().spawn(secuencia_salida(app));
}

bool manejar_evento_ventana(const App& app, const std::string& etiqueta, WindowEvent evento) {
    if (etiqueta != "main" || evento != WindowEvent::CloseRequested) return false;
    (void)app.shell().hide(etiqueta);
    app.runtime().spawn(secuencia_salida(app));
    return true;
}

asio::awaitable<void> secuencia_salida(App app) {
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
    if (!maximizada || !*maximizada) (void)shell.center(etiqueta);
    (void)shell.focus(etiqueta);
}

}  // namespace vantorel
