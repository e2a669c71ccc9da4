// The application's own scheme: the web context that serves it, and the
// embedded page it serves at "vantorel://localhost/".
#include "paginas/pagina_propia.hpp"
#include "platform/linux/shell_gtk_interno.hpp"

#include <libsoup/soup.h>

namespace vantorel::linux_backend {
namespace {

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
    auto r = responder_origen_propio(pagina, "localhost", host, ruta);
    if (r.aviso) avisar(*r.aviso);
    responder(pedido, r.estado, std::move(r.cuerpo), r.mime);
}

}  // namespace vantorel::linux_backend
