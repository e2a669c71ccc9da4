#pragma once
// Inside the pages' commands that act on their calling window: the window
// looked up on the UI thread (Shell::with_window), and for the image, menu,
// tray, dialog and opener commands the backend's PageNatives too.
#include "ipc/registro_comandos.hpp"
#include "platform/paginas_nativas.hpp"
#include "shell/app.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel::registro {

// What such a command has on the UI thread.
struct EnPagina {
    Shell& shell;
    PageNatives& nativos;
    const std::string& label;
    const std::string& comando;
    const arg::Json& args;
};

using HacerEnPagina = std::function<Resultado<arg::Json>(const EnPagina& c)>;

// Runs `hacer` on the UI thread with the calling window there. "No está
// disponible" where the backend has no natives, SIN_VENTANA when the window is gone.
Resultado<std::string> en_pagina(Shell& shell, const Pedido& p, const HacerEnPagina& hacer);

struct ComandoDePagina {
    std::string_view nombre;
    Resultado<arg::Json> (*hacer)(const EnPagina& c);
};
// Runs the entry of `p.comando` in `tabla` and answers the page.
void responder_en_pagina(const App& app, const Pedido& p, const Respuesta& r, std::span<const ComandoDePagina> tabla);

// {handler?}: a channel the calling page has open.
Resultado<std::optional<std::uint64_t>> canal_de(const EnPagina& c);

}  // namespace vantorel::registro
