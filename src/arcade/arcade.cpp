/*
 * Opens a game's window, or brings it forward if it is already open. abrir_juego_arcade finds the
 * game in JUEGOS and checks the pass before it touches the shell; opciones_juego then turns both
 * into the options of a new window. Failures return as texts for the caller.
 */
#include "arcade/arcade.hpp"

#include "config/config.hpp"

#include <algorithm>

namespace vantorel {
namespace {

// What may appear in an address without escaping.
bool direccion_valida(std::string_view url) {
    constexpr std::string_view PERMITIDOS =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=%";
    if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
    return std::all_of(url.begin(), url.end(), [&](char c) { return PERMITIDOS.find(c) != std::string_view::npos; });
}

}  // namespace

// Accepts 24 to 64 letters, digits, '-' or '_', characters that can go into a query string without
// escaping.
bool pase_valido(std::string_view pase) {
    if (pase.size() < 24 || pase.size() > 64) return false;
    return std::all_of(pase.begin(), pase.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

WindowOptions opciones_juego(const Juego& juego, std::string_view pase) {
    WindowOptions o;
    o.label = std::string(juego.etiqueta);
    o.title = std::string(juego.titulo);
    o.url = std::string(juego.url) + "?pase=" + std::string(pase);
    o.inner_size = LogicalSize{1600, 900};
    o.min_inner_size = LogicalSize{640, 360};
    o.maximized = true;
    o.center = true;
    o.focused = true;
    o.browser_args = std::string(config::ARGUMENTOS_NAVEGADOR);
    return o;
}

Resultado<void> abrir_juego_arcade(const App& app, std::string_view juego, std::string_view pase) {
    auto fila = std::find_if(JUEGOS.begin(), JUEGOS.end(), [&](const Juego& j) { return j.juego == juego; });
    // An unknown game and a malformed pass get the same message.
    if (fila == JUEGOS.end() || !pase_valido(pase)) return fallo("Ese juego no existe.");
    auto& shell = app.shell();
    const std::string etiqueta(fila->etiqueta);
    // The label allows one window per game. An open one keeps its page, so the new pass is not
    // used, and the call succeeds whatever these three steps return.
    if (shell.has_window(etiqueta)) {
        (void)shell.unminimize(etiqueta);
        (void)shell.show(etiqueta);
        (void)shell.focus(etiqueta);
        return {};
    }
    auto opciones = opciones_juego(*fila, pase);
    // Checks the complete address, pass included, before any window is created.
    if (!direccion_valida(opciones.url)) return fallo("Dirección inválida.");
    if (auto r = shell.create_window(opciones); !r) return fallo("No se pudo abrir el juego: " + r.error());
    return {};
}

}  // namespace vantorel
