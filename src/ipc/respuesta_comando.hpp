#pragma once
// Settles a page call with a handler's JSON answer or its error.
#include "ipc/argumentos.hpp"
#include "platform/shell.hpp"

#include <memory>

namespace vantorel {

inline void responder(const std::shared_ptr<IpcReply>& r, Resultado<arg::Json> valor) {
    if (!valor) return r->reject(valor.error());
    r->resolve(valor->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace vantorel
