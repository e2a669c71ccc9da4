#pragma once
// One HTTP/1.0 exchange with the local server on 127.0.0.1:3210.
#include "platform/tcp.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

inline constexpr std::string_view HOST_LOCAL = "127.0.0.1:3210";
inline constexpr std::size_t TOPE_RESPUESTA_LOCAL = 65536;

// The exact request bytes: request line, Host and Content-Length: 0, no body.
std::string pedido_local(std::string_view metodo, std::string_view ruta);

// The body of a 200 answer, or nothing: the answer must be UTF-8 as a whole,
// hold an empty line, and its second white-space separated token must be "200".
std::optional<std::string> interpretar_respuesta(std::string_view bytes);

// Blocking; nothing is logged here.
std::optional<std::string> pedir_local(LoopbackTcp& tcp, std::string_view metodo, std::string_view ruta);

}  // namespace vantorel
