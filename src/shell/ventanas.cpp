/*
 * Turns the rows of config::VENTANAS into windows and limits how often a window's page is loaded
 * again. Creation follows the row order and stops at the first window that fails, returning that
 * row's message with the shell's error. A reload request is judged against a record kept per
 * window label in the shared state, and the verdict decides between reloading, warning and staying
 * silent.
 */
#include "config/config.hpp"
#include "shell/registro.hpp"
#include "shell/shell.hpp"

#include <fmt/format.h>

#include <chrono>

namespace vantorel {

WindowOptions opciones_ventana(std::size_t fila) {
    const auto& v = config::VENTANAS.at(fila);
    WindowOptions o;
    o.label = std::string(v.etiqueta);
    o.url = std::string(v.url);
    o.title = std::string(v.titulo);
    o.browser_args = std::string(config::ARGUMENTOS_NAVEGADOR);
    o.web_process_group = std::string(config::GRUPO_PAGINAS_PROPIAS);
    // The row number alone picks the treatment: row 0 is sized and centred, the others start
    // hidden, off the taskbar and unfocused. Reordering the table changes which window gets which.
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

// Counts grants in a sliding period. If the limit were 3 in 60 s, grants at 0, 10 and 20 s would
// make a request at 30 s give up, while one at 60 s would first drop the grant from 0 s and pass.
Recarga decidir_recarga(RecargasPagina& recargas, Instante ahora) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    if (recargas.abandonada) return Recarga::YaAbandonada;
    std::erase_if(recargas.concedidas,
                  [&](Instante t) { return duration_cast<seconds>(ahora - t) >= config::VENTANA_RECARGAS; });
    if (recargas.concedidas.size() >= config::MAXIMO_RECARGAS) {
        // Nothing here clears this flag, so a record yields Abandonar once and YaAbandonada
        // afterwards, which keeps the warning from repeating.
        recargas.abandonada = true;
        recargas.concedidas.clear();
        return Recarga::Abandonar;
    }
    recargas.concedidas.push_back(ahora);
    return Recarga::Conceder;
}

void recargar_pagina(const App& app, const std::string& etiqueta) {
    const Instante ahora = app.ahora();
    // A label seen for the first time gets an empty record from operator[]. Only the decision runs
    // inside with; logging and reloading wait until it has returned.
    const Recarga decision =
        app.estado().recargas_paginas.with([&](auto& mapa) { return decidir_recarga(mapa[etiqueta], ahora); });
    switch (decision) {
        case Recarga::Conceder:
            registro::info(fmt::format("Se vuelve a cargar la página de la ventana \"{}\".", etiqueta));
            if (auto r = app.shell().reload(etiqueta); !r)
                registro::warn(
                    fmt::format("No se pudo volver a cargar la página de la ventana \"{}\": {}", etiqueta, r.error()));
            break;
        case Recarga::Abandonar:
            registro::warn(fmt::format(
                "La página de la ventana \"{}\" ya se volvió a cargar {} veces en {} s: no se vuelve a cargar más. "
                "Cerrá y volvé a abrir Vantorel.",
                etiqueta, config::MAXIMO_RECARGAS, config::VENTANA_RECARGAS.count()));
            break;
        case Recarga::YaAbandonada:
            break;
    }
}

}  // namespace vantorel
