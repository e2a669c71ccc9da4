#pragma once
// Accelerator texts ("Ctrl+Shift+K") as the local server writes them.
#include "platform/atajos.hpp"
#include "platform/resultado.hpp"

#include <string_view>

namespace vantorel {

// Modifiers first, then exactly one key; case does not matter.
Resultado<Shortcut> parsear_acelerador(std::string_view texto);

}  // namespace vantorel
