#pragma once
// What a command of the Tarea place answers: the task the dispatcher runs on
// the async runtime; its outcome (JSON text or the error) settles the call.
#include "platform/resultado.hpp"
#include "platform/runtime.hpp"

#include <string>

namespace vantorel {

struct TareaComando {
    asio::awaitable<Resultado<std::string>> tarea;
};

}  // namespace vantorel
