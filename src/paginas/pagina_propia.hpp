#pragma once
// The answer of the application's own origin to one request: the embedded
// page, uncompressed, at "/" and at its own path on the origin's host; a 404
// otherwise. Every engine serves what this answers.
#include "platform/shell.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

struct RespuestaPropia {
    int estado = 404;
    std::string mime;
    std::string cuerpo;
    std::optional<std::string> aviso;  // a fault worth logging (the embedded copy is damaged)
};

// `host` and `ruta` as the request named them; an empty path is "/".
RespuestaPropia responder_origen_propio(const std::optional<EmbeddedPage>& pagina, std::string_view host_esperado,
                                        std::string_view host, std::string_view ruta);

// The gzip bytes, uncompressed; the error says what is wrong with them.
Resultado<std::string> descomprimir_gzip(const std::vector<std::uint8_t>& datos);

}  // namespace vantorel
