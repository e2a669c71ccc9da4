#include "services/pedir_local.hpp"

#include "config/config.hpp"
#include "shell/texto.hpp"

namespace vantorel {

namespace {
constexpr std::chrono::milliseconds CONEXION{800};
constexpr std::chrono::milliseconds ENVIO{2000};
constexpr std::chrono::milliseconds RECEPCION{2000};
}  // namespace

std::string pedido_local(std::string_view metodo, std::string_view ruta) {
    std::string p;
    p.reserve(metodo.size() + ruta.size() + 64);
    p.append(metodo).append(" ").append(ruta).append(" HTTP/1.0\r\nHost: ").append(HOST_LOCAL);
    p.append("\r\nContent-Length: 0\r\n\r\n");
    return p;
}

std::optional<std::string> interpretar_respuesta(std::string_view bytes) {
    if (!texto::es_utf8_valido(bytes)) return std::nullopt;
    auto corte = bytes.find("\r\n\r\n");
    if (corte == std::string_view::npos) return std::nullopt;
    auto piezas = texto::partir_en_espacios(bytes.substr(0, corte));
    if (piezas.size() < 2 || piezas[1] != "200") return std::nullopt;
    return std::string(bytes.substr(corte + 4));
}

std::optional<std::string> pedir_local(LoopbackTcp& tcp, std::string_view metodo, std::string_view ruta) {
    auto conexion = tcp.connect(config::PUERTO_NUCLEO, CONEXION);
    if (!conexion) return std::nullopt;
    auto& c = **conexion;
    if (!c.set_timeouts(ENVIO, RECEPCION)) return std::nullopt;
    if (!c.send_all(pedido_local(metodo, ruta))) return std::nullopt;
    auto respuesta = c.read_until_close(TOPE_RESPUESTA_LOCAL);
    if (!respuesta) return std::nullopt;
    return interpretar_respuesta(*respuesta);
}

}  // namespace vantorel
