// The application's own scheme: the web context that serves it, and the
// embedded page it serves at "vantorel://localhost/".
#include "platform/linux/shell_gtk_interno.hpp"

#include <libsoup/soup.h>

namespace vantorel::linux_backend {
namespace {

Resultado<std::string> descomprimir_gzip(const std::vector<std::uint8_t>& datos) {
    GZlibDecompressor* d = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
    std::string salida;
    char buf[16384];
    std::size_t pos = 0;
    for (;;) {
        gsize leidos = 0, escritos = 0;
        GError* err = nullptr;
        GConverterResult r = g_converter_convert(G_CONVERTER(d), datos.data() + pos, datos.size() - pos, buf,
                                                 sizeof buf, G_CONVERTER_INPUT_AT_END, &leidos, &escritos, &err);
        if (r == G_CONVERTER_ERROR) {
            std::string texto = fmt::format("la página embebida no se pudo descomprimir: {}", err->message);
            g_error_free(err);
            g_object_unref(d);
            return fallo(texto);
        }
        pos += leidos;
        salida.append(buf, escritos);
        if (r == G_CONVERTER_FINISHED) break;
        if (leidos == 0 && escritos == 0) {
            g_object_unref(d);
            return fallo("la página embebida está cortada");
        }
    }
    g_object_unref(d);
    return salida;
}

void responder(WebKitURISchemeRequest* pedido, int estado, std::string cuerpo, const std::string& mime) {
    gsize largo = cuerpo.size();
    GBytes* bytes = g_bytes_new(cuerpo.data(), largo);
    GInputStream* flujo = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(largo));
    webkit_uri_scheme_response_set_status(r, static_cast<guint>(estado), nullptr);
    webkit_uri_scheme_response_set_content_type(r, mime.c_str());
    // Pages reading the answer through fetch() see the type too.
    SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(cabeceras, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(r, cabeceras);  // takes it
    webkit_uri_scheme_request_finish_with_response(pedido, r);
    g_object_unref(r);
    g_object_unref(flujo);
    g_bytes_unref(bytes);
}

}  // namespace

WebKitWebContext* ShellLinux::contexto_web() {
    if (contexto_web_) return contexto_web_;
    contexto_web_ = webkit_web_context_new();
    const std::string esquema(ESQUEMA_PROPIO);
    webkit_web_context_register_uri_scheme(contexto_web_, esquema.c_str(), &ShellLinux::servir_propio, this,
                                           nullptr);
    WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto_web_);
    webkit_security_manager_register_uri_scheme_as_secure(seguridad, esquema.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, esquema.c_str());
    // Not "local": that would treat the origin like file:// and refuse the
    // page its own resources.
    return contexto_web_;
}

void ShellLinux::servir_propio(WebKitURISchemeRequest* pedido, gpointer datos) {
    auto* shell = static_cast<ShellLinux*>(datos);
    std::string host, ruta;
    if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(pedido), G_URI_FLAGS_NONE, nullptr)) {
        host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
        ruta = g_uri_get_path(uri);
        g_uri_unref(uri);
    }
    if (ruta.empty()) ruta = "/";
    std::optional<EmbeddedPage> pagina;
    {
        std::lock_guard l(shell->m_);
        pagina = shell->pagina_;
    }
    if (host == "localhost" && pagina && (ruta == "/" || ruta == pagina->path)) {
        auto html = descomprimir_gzip(pagina->gzip);
        if (html) return responder(pedido, 200, std::move(*html), pagina->mime);
        avisar(html.error());
        return responder(pedido, 500, html.error(), "text/plain; charset=utf-8");
    }
    responder(pedido, 404, "No encontrado", "text/plain; charset=utf-8");
}

}  // namespace vantorel::linux_backend
