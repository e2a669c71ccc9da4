#pragma once
// Arcade game windows opened on request of the main window's pages.
#include "platform/resultado.hpp"
#include "shell/app.hpp"

#include <array>
#include <string>
#include <string_view>

namespace vantorel {

struct Juego {
    std::string_view juego;
    std::string_view etiqueta;  // "arcade-" + juego with hyphens
    std::string_view titulo;
    std::string_view url;
};

inline constexpr std::array<Juego, 2> JUEGOS{{
    {"lluvia_de_cajas", "arcade-lluvia-de-cajas", "Lluvia de Cajas \u00B7 Vantorel",
     "http://localhost:3210/arcade/cajas.html"},
    {"tomando_el_timon", "arcade-tomando-el-timon", "Tomando el Tim\u00F3n \u00B7 Vantorel",
     "http://localhost:3210/arcade/timon.html"},
}};

// 24 to 64 ASCII letters, digits, "-" or "_".
bool pase_valido(std::string_view pase);

WindowOptions opciones_juego(const Juego& juego, std::string_view pase);

// Raises the game's window if it is open, or creates it. Blocking; an error
// is the rejection message for the page.
Resultado<void> abrir_juego_arcade(const App& app, std::string_view juego, std::string_view pase);

}  // namespace vantorel
