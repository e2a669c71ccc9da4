#pragma once
// Every page call: the permission check first, then argument decoding, then
// the command on the async runtime (or at once for the status commands).
#include "shell/app.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace vantorel {

void despachar_llamada(const App& app, IpcCall llamada, std::shared_ptr<IpcReply> respuesta);
// The same once the permission check has admitted the call (every admitted
// command is registered; anything else is answered as not available here).
void despachar_admitida(const App& app, IpcCall llamada, std::shared_ptr<IpcReply> respuesta);

// The two status answers, with their keys in order.
nlohmann::ordered_json estado_actualizacion(const App& app);
nlohmann::ordered_json progreso_descarga(const App& app);

}  // namespace vantorel
