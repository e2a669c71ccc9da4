#pragma once
// The updater facility's own page commands (check, download, install and both),
// with their own shapes. They never touch the four update values.
#include "shell/app.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vantorel {

// Closes `rid` when it is an update the page of `etiqueta` holds (resources.close).
bool cerrar_recurso_actualizador(const App& app, const std::string& etiqueta, std::uint32_t rid);

// A task of the async runtime; answers JSON text. The command table's
// updater entries run it (registro::tarea_actualizador). Only the manifest check
// takes a thread of the blocking pool; downloads go under the stall watchdog
// and installs through the guarded hand-over of the launcher's own command.
asio::awaitable<Resultado<std::string>> comando_actualizador(App app, std::string etiqueta, std::string comando,
                                                             nlohmann::ordered_json args);

}  // namespace vantorel
