#pragma once
// The updater facility's own page commands (check, download, install and both),
// with their own shapes. They never touch the four update values.
#include "shell/app.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vantorel {

bool es_comando_actualizador(std::string_view comando);
// True when `rid` names one of this module's updates (resources.close).
bool cerrar_recurso_actualizador(const App& app, std::uint32_t rid);

// Blocks while the facility works; run it on the blocking pool. Answers JSON text.
Resultado<std::string> comando_actualizador(const App& app, const std::string& etiqueta, const std::string& comando,
                                            const nlohmann::json& args);

}  // namespace vantorel
