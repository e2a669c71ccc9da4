#include "config/config.hpp"
#include "shell/registro.hpp"
#include "shell/shell.hpp"

namespace vantorel {

WindowOptions opciones_ventana(std::size_t fila) {
    const auto& v = config::VENTANAS.at(fila);
    WindowOptions o;
    o.label = std::string(v.etiqueta);
    o.url = std::string(v.url);
    o.title = std::string(v.titulo);
    o.browser_args = std::string(config::ARGUMENTOS_NAVEGADOR);
    if (fila == 0) {
        o.inner_size = LogicalSize{config::ANCHO_MAIN, config::ALTO_MAIN};
        o.min_inner_size = LogicalSize{config::ANCHO_MINIMO_MAIN, config::ALTO_MINIMO_MAIN};
        o.center = true;
        o.clamp_to_work_area = true;
        o.decorations = false;
    } else {
        o.visible = false;
        o.skip_taskbar = true;
        o.focused = false;
    }
    return o;
}

Resultado<void> crear_ventanas(const App& app) {
    for (std::size_t i = 0; i < config::VENTANAS.size(); ++i) {
        auto r = app.shell().create_window(opciones_ventana(i));
        if (!r) return fallo(std::string(config::VENTANAS[i].mensaje_fallo) + ": " + r.error());
    }
    return {};
}

}  // namespace vantorel
