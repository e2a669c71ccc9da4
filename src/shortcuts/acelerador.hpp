#pragma once
// Accelerator texts ("Ctrl+Shift+K") as the local server's list and the pages' menus
// write them.
#include "platform/atajos.hpp"
#include "platform/resultado.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// Modifiers first, then exactly one key; case does not matter.
Resultado<Shortcut> parsear_acelerador(std::string_view texto);

// The same texts for a menu item, less the keys that cannot choose one.
Resultado<Shortcut> parsear_acelerador_de_menu(std::string_view texto);

// Every key `code` the parser can produce, once each: what a backend must map.
std::vector<std::string> codigos_de_tecla();

}  // namespace vantorel
