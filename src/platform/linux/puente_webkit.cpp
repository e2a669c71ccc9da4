// The WebKit side of the page bridge: the hooks the core's bridge asks of an
// engine (its scripts into a view, a message to a view, the messages of a
// view with their window and committed address, the answers to them).
#include "platform/linux/shell_gtk_interno.hpp"

namespace vantorel::linux_backend {
namespace {

// The answer WebKit waits for. UI thread only.
class RespuestaWebKit final : public puente::RespuestaNativa {
public:
    RespuestaWebKit(WebKitScriptMessageReply* respuesta, JSCContext* contexto)
        : respuesta_(webkit_script_message_reply_ref(respuesta)), contexto_(JSC_CONTEXT(g_object_ref(contexto))) {}
    ~RespuestaWebKit() override {
        webkit_script_message_reply_unref(respuesta_);
        g_object_unref(contexto_);
    }
    RespuestaWebKit(const RespuestaWebKit&) = delete;
    RespuestaWebKit& operator=(const RespuestaWebKit&) = delete;

    void resolver(const std::string& json) override {
        // The relay takes the JSON text and parses it in the page.
        JSCValue* valor = jsc_value_new_string(contexto_, json.c_str());
        webkit_script_message_reply_return_value(respuesta_, valor);
        g_object_unref(valor);
    }
    void rechazar(const std::string& mensaje) override {
        webkit_script_message_reply_return_error_message(respuesta_, mensaje.c_str());
    }
    void acusar() override {
        JSCValue* nulo = jsc_value_new_null(contexto_);
        webkit_script_message_reply_return_value(respuesta_, nulo);
        g_object_unref(nulo);
    }

private:
    WebKitScriptMessageReply* respuesta_;
    JSCContext* contexto_;  // the message's, where the result's value is made
};

// The message's JSON text; nothing when it is not an object.
std::optional<std::string> json_de(JSCValue* valor) {
    if (!jsc_value_is_object(valor)) return std::nullopt;
    gchar* texto = jsc_value_to_json(valor, 0);
    if (!texto) return std::nullopt;
    std::string r(texto);
    g_free(texto);
    return r;
}

struct Entrega {
    std::function<void(bool)> hecho;
};

// A page that no longer knows the channel (it closed it) answers false.
void al_entregar(GObject* vista, GAsyncResult* resultado, gpointer datos) {
    std::unique_ptr<Entrega> e(static_cast<Entrega*>(datos));
    GError* error = nullptr;
    JSCValue* valor = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(vista), resultado, &error);
    if (!valor) {
        g_clear_error(&error);  // the page went on the way
        return;
    }
    const bool entregado = jsc_value_is_boolean(valor) && jsc_value_to_boolean(valor);
    g_object_unref(valor);
    e->hecho(entregado);
}

}  // namespace

void ShellLinux::iniciar_puente() {
    puente_ = std::make_shared<puente::Puente>(weak_from_this(), "plataforma_linux", std::string(ESQUEMA_PROPIO));
}

void ShellLinux::set_ipc_handler(IpcHandler handler) { puente_->fijar_manejador(std::move(handler)); }

// The message handler and the relay live in a script world of their own, out
// of reach of the pages' scripts.
void ShellLinux::preparar_puente(WebKitUserContentManager* contenido, const std::string& label) {
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(contenido, puente::CANAL,
                                                                               puente::MUNDO))
        avisar(fmt::format("la ventana \"{}\" quedó sin puente: WebKit no registró el canal", label));
    const std::string senal = fmt::format("script-message-with-reply-received::{}", puente::CANAL);
    conectar(contenido, senal.c_str(), G_CALLBACK(&ShellLinux::al_recibir_llamada), label);
}

void ShellLinux::inyectar(const std::string& label, const puente::ScriptPagina& script) {
    WebKitUserContentManager* contenido = nullptr;
    {
        std::lock_guard l(m_);
        if (Ventana* v = buscar(label)) contenido = v->contenido;
    }
    if (!contenido) return;
    const std::string texto(script.texto);
    const auto marcos =
        script.todos_los_marcos ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    WebKitUserScript* s =
        script.en_mundo_puente
            ? webkit_user_script_new_for_world(texto.c_str(), marcos, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               puente::MUNDO, nullptr, nullptr)
            : webkit_user_script_new(texto.c_str(), marcos, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                     nullptr);
    webkit_user_content_manager_add_script(contenido, s);
    webkit_user_script_unref(s);
}

void ShellLinux::publicar(const std::string& label, const std::string& texto, std::function<void(bool)> hecho) {
    WebKitWebView* vista = nullptr;
    {
        std::lock_guard l(m_);
        if (Ventana* v = buscar(label)) vista = v->vista;
    }
    if (!vista) return;
    GVariantDict argumentos;
    g_variant_dict_init(&argumentos, nullptr);
    g_variant_dict_insert(&argumentos, "texto", "s", texto.c_str());
    webkit_web_view_call_async_javascript_function(vista, puente::ENTREGA_EN_PAGINA, -1,
                                                   g_variant_dict_end(&argumentos), puente::MUNDO, nullptr, nullptr,
                                                   &al_entregar, new Entrega{std::move(hecho)});
}

gboolean ShellLinux::al_recibir_llamada(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* r,
                                        gpointer datos) {
    auto* e = static_cast<Enlace*>(datos);
    e->shell->puente_->recibir(e->label, json_de(valor),
                               std::make_unique<RespuestaWebKit>(r, jsc_value_get_context(valor)));
    return TRUE;
}

// The page of `label` gave way to another (or its process died): what it
// opened and made goes with it.
void ShellLinux::pagina_nueva(const std::string& label) {
    puente_->pagina_nueva(label);
    olvidar_pagina(label);
}

void ShellLinux::al_cambiar_carga(WebKitWebView* vista, WebKitLoadEvent evento, gpointer datos) {
    auto* e = static_cast<Enlace*>(datos);
    const char* uri = webkit_web_view_get_uri(vista);
    if (evento == WEBKIT_LOAD_COMMITTED) {
        e->shell->pagina_nueva(e->label);
        if (uri) e->shell->puente_->fijar_direccion(e->label, uri, true);
    } else if (evento == WEBKIT_LOAD_FINISHED) {
        if (uri) e->shell->puente_->fijar_direccion(e->label, uri, false);
    }
}

void ShellLinux::al_cambiar_uri(WebKitWebView* vista, GParamSpec*, gpointer datos) {
    auto* e = static_cast<Enlace*>(datos);
    // While loading, the address may already be the next page's.
    const char* uri = webkit_web_view_get_uri(vista);
    if (!webkit_web_view_is_loading(vista) && uri) e->shell->puente_->fijar_direccion(e->label, uri, false);
}

PageNatives* ShellLinux::page_natives() {
    if (!nativos_) nativos_ = std::make_shared<NativosGtk>(*this, *this);
    return nativos_.get();
}

bool ShellLinux::channel_open(const std::string& label, std::uint64_t channel) {
    return puente_->canal_abierto(label, channel);
}

Resultado<void> ShellLinux::send_to_channel(const std::string& label, std::uint64_t channel,
                                            const std::string& message_json) {
    return puente_->enviar(label, channel, message_json);
}

}  // namespace vantorel::linux_backend
