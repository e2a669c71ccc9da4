// The page bridge's hooks over web messages (the relay's scripts into each
// view, calls coming in, answers and channel messages going out), the own
// origin served through the resource hook, and the smoke test's end. UI thread.
#include "paginas/pagina_propia.hpp"
#include "platform/windows/com_windows.hpp"
#include "platform/windows/shell_windows.hpp"
#include "puente/direccion.hpp"
#include "shell/registro.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <shlwapi.h>

namespace vantorel::windows_backend {
namespace {

namespace wv2 = webview2;
using Json = nlohmann::json;

// The answer a page's call waits for, as a web message its relay reads.
class RespuestaWebView final : public puente::RespuestaNativa {
public:
    RespuestaWebView(std::weak_ptr<ShellWindows> shell, std::string label, Json id)
        : shell_(std::move(shell)), label_(std::move(label)), id_(std::move(id)) {}
    void resolver(const std::string& json) override { enviar({{"ok", true}, {"json", json}}); }
    void rechazar(const std::string& mensaje) override { enviar({{"ok", false}, {"error", mensaje}}); }
    void acusar() override { enviar({{"ok", true}, {"json", nullptr}}); }

private:
    void enviar(Json r) {
        auto shell = shell_.lock();
        if (!shell || id_.is_null()) return;  // a message without a number expects no answer
        r["vantorel_respuesta"] = id_;
        shell->responder_a_pagina(label_, r.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    std::weak_ptr<ShellWindows> shell_;
    std::string label_;
    Json id_;
};

}  // namespace

// --- the smoke test ----------------------------------------------------------

void ShellWindows::empezar_prueba_humo() {
    prueba_humo_ = true;
    registro::logger_de("plataforma_windows")->info("Prueba de humo: se espera la página de \"main\"");
    ::SetTimer(control_, TEMPORIZADOR_HUMO, ESPERA_HUMO_MS, nullptr);
}

void ShellWindows::fin_prueba_humo(const nlohmann::json& resultado) {
    if (estado_humo_) return;
    ::KillTimer(control_, TEMPORIZADOR_HUMO);
    auto log = registro::logger_de("plataforma_windows");
    if (resultado.is_object() && resultado.value("ok", false)) {
        log->info("Prueba de humo: estado_actualizacion respondió {}",
                  resultado.contains("valor") ? resultado["valor"].dump() : "null");
        estado_humo_ = 0;
    } else {
        const auto error = resultado.is_object() && resultado.contains("error") ? resultado["error"].dump()
                                                                                  : std::string("\"sin detalle\"");
        log->error("Prueba de humo: estado_actualizacion falló: {}", error);
        estado_humo_ = 1;
    }
    pedir_cierre_programa("el fin de la prueba de humo");
}

// --- the own origin -------------------------------------------------------------

void ShellWindows::servir_propio(wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<wv2::ICoreWebView2WebResourceRequest> pedido;
    if (FAILED(args->get_Request(&pedido)) || !pedido) return;
    LPWSTR uri = nullptr;
    pedido->get_Uri(&uri);
    auto partes = puente::partir_direccion(texto_com(uri));
    std::optional<EmbeddedPage> pagina;
    {
        std::lock_guard l(m_);
        pagina = pagina_;
    }
    RespuestaPropia r;
    if (partes && partes->esquema == ESQUEMA_PROPIO && !partes->puerto)
        r = responder_origen_propio(pagina, HOST_PROPIO, partes->host, partes->ruta);
    else
        r = responder_origen_propio(std::nullopt, HOST_PROPIO, "", "/");
    if (r.aviso) avisar(*r.aviso);

    // Any view's environment makes the answer.
    wv2::ICoreWebView2Environment* entorno = nullptr;
    for (auto& e : entornos_)
        if (e.entorno) {
            entorno = e.entorno.Get();
            break;
        }
    if (!entorno) return;
    ComPtr<IStream> flujo;
    flujo.Attach(
        ::SHCreateMemStream(reinterpret_cast<const BYTE*>(r.cuerpo.data()), static_cast<UINT>(r.cuerpo.size())));
    const std::wstring cabeceras = ancho(fmt::format("Content-Type: {}", r.mime));
    const std::wstring motivo = r.estado == 200 ? L"OK" : (r.estado == 404 ? L"Not Found" : L"Internal Server Error");
    ComPtr<wv2::ICoreWebView2WebResourceResponse> respuesta;
    if (SUCCEEDED(entorno->CreateWebResourceResponse(flujo.Get(), r.estado, motivo.c_str(), cabeceras.c_str(),
                                                     &respuesta)) &&
        respuesta)
        args->put_Response(respuesta.Get());
}

// --- the bridge's hooks ---------------------------------------------------------

void ShellWindows::inyectar(const std::string& label, const puente::ScriptPagina& script) {
    VentanaWin* v = buscar(label);
    if (!v || !v->vista) return;
    // No script worlds here: the relay looks at whether it runs in the top
    // document, and every message is judged by the document that posted it.
    const std::wstring texto = ancho(script.texto);
    ++v->scripts_pendientes;
    auto* hecho = new Llamada<wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
        [w = weak_from_this(), label](HRESULT hr, LPCWSTR) {
            auto s = w.lock();
            if (!s) return S_OK;
            VentanaWin* v = s->buscar(label);
            if (!v) return S_OK;
            if (FAILED(hr))
                registro::logger_de("plataforma_windows")
                    ->error("la ventana \"{}\" quedó sin puente: el motor no aceptó su script ({})", label,
                            hresult(hr));
            if (v->scripts_pendientes > 0) --v->scripts_pendientes;
            s->navegar_si_lista(*v);
            return S_OK;
        });
    const HRESULT hr = v->vista->AddScriptToExecuteOnDocumentCreated(texto.c_str(), hecho);
    hecho->Release();
    if (FAILED(hr)) {
        --v->scripts_pendientes;
        registro::logger_de("plataforma_windows")
            ->error("la ventana \"{}\" quedó sin puente: el motor no aceptó su script ({})", label, hresult(hr));
    }
}

void ShellWindows::publicar(const std::string& label, const std::string& texto, std::function<void(bool)> hecho) {
    VentanaWin* v = buscar(label);
    if (!v || !v->vista) return;
    const std::string script = fmt::format("(function (texto) {{{}}})({})", puente::ENTREGA_EN_PAGINA,
                                           Json(texto).dump(-1, ' ', false, Json::error_handler_t::replace));
    auto* l = new Llamada<wv2::ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
        [hecho = std::move(hecho)](HRESULT hr, LPCWSTR resultado) {
            // A page that went on the way answers nothing.
            if (SUCCEEDED(hr) && resultado) hecho(std::wstring_view(resultado) == L"true");
            return S_OK;
        });
    v->vista->ExecuteScript(ancho(script).c_str(), l);
    l->Release();
}

void ShellWindows::responder_a_pagina(const std::string& label, const std::string& json) {
    VentanaWin* v = buscar(label);
    if (!v || !v->vista) return;
    v->vista->PostWebMessageAsJson(ancho(json).c_str());
}

void ShellWindows::al_mensaje_pagina(const std::string& label, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR fuente = nullptr, texto = nullptr;
    args->get_Source(&fuente);
    const std::string origen_documento = texto_com(fuente);
    args->get_WebMessageAsJson(&texto);
    const std::string json = texto_com(texto);

    Json id;  // the relay's number, which its answer must carry
    std::optional<std::string> mensaje;
    Json j = Json::parse(json, nullptr, false);
    if (prueba_humo_ && label == "main" && j.is_object() && j.contains("vantorel_humo"))
        return fin_prueba_humo(j["vantorel_humo"]);
    if (j.is_object()) {
        if (auto it = j.find("vantorel_id"); it != j.end() && it->is_number_unsigned()) {
            id = *it;
            j.erase(it);
        }
        mensaje = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    auto respuesta = std::make_unique<RespuestaWebView>(weak_from_this(), label, id);

    // Calls are judged by the committed top-level address; a message from a
    // document of another origin (a page still running while the next one
    // commits) is not that page's call.
    const std::string comprometida = puente_->direccion(label);
    if (!comprometida.empty() && puente::origen_de(origen_documento) != puente::origen_de(comprometida)) {
        respuesta->rechazar(fmt::format("La llamada vino de {}, que no es la página de la ventana.", origen_documento));
        return;
    }
    puente_->recibir(label, std::move(mensaje), std::move(respuesta));
}

}  // namespace vantorel::windows_backend
