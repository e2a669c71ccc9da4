#include "ipc/en_pagina.hpp"

#include "ipc/respuesta_comando.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vantorel::registro {

Resultado<std::string> en_pagina(Shell& shell, const Pedido& p, const HacerEnPagina& hacer) {
    return shell.with_window(p.etiqueta, [&](NativeWindow* v) -> Resultado<std::string> {
        PageNatives* nativos = shell.page_natives();
        if (!nativos) return fallo(fmt::format("El comando {} no está disponible en esta plataforma.", p.comando));
        if (!v) return fallo(SIN_VENTANA);
        auto r = hacer(EnPagina{shell, *nativos, p.etiqueta, p.comando, p.args});
        if (!r) return fallo(r.error());
        return texto_json(*r);
    });
}

void responder_en_pagina(const App& app, const Pedido& p, const Respuesta& r, std::span<const ComandoDePagina> tabla) {
    auto it = std::find_if(tabla.begin(), tabla.end(), [&](const auto& c) { return c.nombre == p.comando; });
    if (it == tabla.end()) return r->reject(fmt::format("El comando {} no está disponible en esta plataforma.", p.comando));
    auto hecho = en_pagina(app.shell(), p, it->hacer);
    if (!hecho) return r->reject(hecho.error());
    r->resolve(*hecho);
}

Resultado<std::optional<std::uint64_t>> canal_de(const EnPagina& c) {
    if (!arg::presente(c.args, "handler")) return std::optional<std::uint64_t>{};
    auto canal = arg::natural(c.args, c.comando, "handler");
    if (!canal) return fallo(canal.error());
    if (!c.shell.channel_open(c.label, *canal))
        return fallo(fmt::format("La página no tiene abierto el canal {}.", *canal));
    return std::optional<std::uint64_t>(*canal);
}

}  // namespace vantorel::registro
