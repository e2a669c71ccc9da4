#include "paginas/pagina_propia.hpp"

#include <fmt/format.h>
#include <zlib.h>

namespace vantorel {

Resultado<std::string> descomprimir_gzip(const std::vector<std::uint8_t>& datos) {
    z_stream z{};
    // 16 + MAX_WBITS: a gzip wrapper, not a bare zlib stream.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fallo("la página embebida no se pudo descomprimir");
    z.next_in = const_cast<Bytef*>(datos.data());
    z.avail_in = static_cast<uInt>(datos.size());
    std::string salida;
    char buf[16384];
    int r = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) {
            const std::string motivo = z.msg ? z.msg : (r == Z_BUF_ERROR ? "datos incompletos" : "datos dañados");
            inflateEnd(&z);
            if (r == Z_BUF_ERROR) return fallo("la página embebida está cortada");
            return fallo(fmt::format("la página embebida no se pudo descomprimir: {}", motivo));
        }
        salida.append(buf, sizeof buf - z.avail_out);
    } while (r != Z_STREAM_END);
    inflateEnd(&z);
    return salida;
}

RespuestaPropia responder_origen_propio(const std::optional<EmbeddedPage>& pagina, std::string_view host_esperado,
                                        std::string_view host, std::string_view ruta) {
    if (ruta.empty()) ruta = "/";
    RespuestaPropia r;
    if (host == host_esperado && pagina && (ruta == "/" || ruta == pagina->path)) {
        auto html = descomprimir_gzip(pagina->gzip);
        if (html) {
            r.estado = 200;
            r.mime = pagina->mime;
            r.cuerpo = std::move(*html);
            return r;
        }
        r.estado = 500;
        r.mime = "text/plain; charset=utf-8";
        r.cuerpo = html.error();
        r.aviso = html.error();
        return r;
    }
    r.mime = "text/plain; charset=utf-8";
    r.cuerpo = "No encontrado";
    return r;
}

}  // namespace vantorel
