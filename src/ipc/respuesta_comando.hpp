#pragma once
// Settles a page call with a handler's JSON answer or its error.
#include "ipc/argumentos.hpp"
#include "platform/shell.hpp"

#include <memory>
#include <string>

namespace vantorel {

// The answer as the page gets it: keys in their order, bad UTF-8 replaced.
inline std::string texto_json(const arg::Json& valor) {
    return valor.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline void responder(const std::shared_ptr<IpcReply>& r, Resultado<arg::Json> valor) {
    if (!valor) return r->reject(valor.error());
    r->resolve(texto_json(*valor));
}

}  // namespace vantorel
