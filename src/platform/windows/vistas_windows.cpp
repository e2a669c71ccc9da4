// The windows' web views: the engine's environments, one view per window, the
// page it loads, and what becomes of a view when its process fails (the
// bridge's hooks and the own origin are in puente_windows.cpp). Every engine
// call and callback is on the UI thread.
#include "config/config.hpp"
#include "platform/windows/com_windows.hpp"
#include "platform/windows/paginas_windows.hpp"
#include "platform/windows/plataforma_windows.hpp"
#include "platform/windows/shell_windows.hpp"
#include "platform/windows/ventana_nativa_windows.hpp"
#include "puente/direccion.hpp"
#include "shell/registro.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <shlobj.h>

namespace vantorel::windows_backend {
namespace {

namespace wv2 = webview2;
using Json = nlohmann::json;

// The oldest engine whose interfaces the launcher calls.
constexpr const wchar_t* VERSION_MINIMA = L"86.0.616.0";

// What the environment is made with: the browser arguments, unchanged.
class OpcionesEntorno final : public ObjetoCom<wv2::ICoreWebView2EnvironmentOptions> {
public:
    explicit OpcionesEntorno(std::wstring argumentos) : argumentos_(std::move(argumentos)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override {
        return copiar_salida(argumentos_, v);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override { return tomar(argumentos_, v); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return copiar_salida(idioma_, v); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR v) override { return tomar(idioma_, v); }
    // Never null: the engine reads it without looking.
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override {
        return copiar_salida(version_, v);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR v) override { return tomar(version_, v); }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
        if (!v) return E_POINTER;
        *v = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

private:
    static HRESULT tomar(std::wstring& a, LPCWSTR de) {
        a = de ? de : L"";
        return S_OK;
    }
    std::wstring argumentos_;
    std::wstring idioma_;
    std::wstring version_ = VERSION_MINIMA;
};

// The engine's data (cache, storage) under the user's local application data.
std::wstring carpeta_datos(std::size_t indice) {
    PWSTR base = nullptr;
    std::filesystem::path r;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base)))
        r = std::filesystem::path(base) / ancho(config::IDENTIFICADOR);
    ::CoTaskMemFree(base);
    if (r.empty()) r = std::filesystem::temp_directory_path() / ancho(config::IDENTIFICADOR);
    r /= indice == 0 ? std::wstring(L"EBWebView") : L"EBWebView-" + std::to_wstring(indice);
    return r.wstring();
}

// The smoke test's script, run in `main` once its page has loaded: one call
// through the page API, its outcome posted back.
constexpr const char* SCRIPT_HUMO = R"((function () {
  const fin = (r) => window.chrome.webview.postMessage({ vantorel_humo: r });
  try {
    window.__VANTOREL__.invoke('estado_actualizacion').then(
      (valor) => fin({ ok: true, valor }),
      (e) => fin({ ok: false, error: String((e && e.message) || e) }));
  } catch (e) {
    fin({ ok: false, error: String((e && e.message) || e) });
  }
})();)";

using LlamadaEntorno = Llamada<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                               wv2::ICoreWebView2Environment*>;
using LlamadaControlador = Llamada<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                   wv2::ICoreWebView2Controller*>;

}  // namespace

void ShellWindows::iniciar_puente() {
    puente_ = std::make_shared<puente::Puente>(weak_from_this(), "plataforma_windows", ESQUEMA_PROPIO, HOST_PROPIO);
}

void ShellWindows::set_ipc_handler(IpcHandler handler) { puente_->fijar_manejador(std::move(handler)); }

bool ShellWindows::channel_open(const std::string& label, std::uint64_t channel) {
    return puente_->canal_abierto(label, channel);
}

Resultado<void> ShellWindows::send_to_channel(const std::string& label, std::uint64_t channel,
                                              const std::string& message_json) {
    return puente_->enviar(label, channel, message_json);
}

Resultado<std::string> ShellWindows::engine_version() {
    return ejecutor_.en_ui<std::string>([this]() -> Resultado<std::string> {
        for (auto& e : entornos_) {
            LPWSTR version = nullptr;
            if (e.entorno && SUCCEEDED(e.entorno->get_BrowserVersionString(&version)) && version)
                return texto_com(version);
        }
        return fallo("El motor web todavía no informa su versión.");
    });
}

Resultado<std::string> ShellWindows::with_window(const std::string& label, WindowWork work) {
    return ejecutor_.en_ui<std::string>([this, &label, &work]() -> Resultado<std::string> {
        VentanaWin* v = buscar(label);
        if (!v) return work(nullptr);
        auto nativa = ventana_nativa(v->hwnd, [this, label]() -> Resultado<void> {
            VentanaWin* v = buscar(label);
            if (!v || !v->vista) return fallo("La ventana todavía no tiene vista web.");
            if (const HRESULT hr = v->vista->OpenDevToolsWindow(); FAILED(hr))
                return fallo(fmt::format("El motor web no abrió sus herramientas ({}).", hresult(hr)));
            return {};
        });
        return work(nativa.get());
    });
}

Resultado<void> ShellWindows::open_uri(const std::string& uri) { return abrir_uri(uri); }

bool ShellWindows::en_hilo_ui() { return ejecutor_.en_hilo_ui(); }

bool ShellWindows::encargar_en_ui(std::function<void()> fn) { return ejecutor_.encolar(std::move(fn), nullptr, false); }

std::optional<std::string> ShellWindows::fuera_de_servicio() { return ejecutor_.fuera_de_servicio(); }

// --- the engine ---------------------------------------------------------------

Resultado<void> ShellWindows::cargar_motor() {
    auto carpeta = resource_dir();
    if (!carpeta) return fallo(carpeta.error());
    auto motor = cargar_motor_web(*carpeta);
    if (!motor) return fallo(motor.error());
    registro::logger_de("plataforma_windows")->info("Motor web: {}", motor->origen);
    motor_ = std::move(*motor);
    return {};
}

void ShellWindows::pedir_vista(const std::string& label) {
    VentanaWin* v = buscar(label);
    if (!v) return;
    if (!motor_) {
        if (auto r = cargar_motor(); !r) {
            registro::logger_de("plataforma_windows")->error("la ventana \"{}\" quedó sin vista web: {}", label, r.error());
            return;
        }
    }
    auto it = std::find_if(entornos_.begin(), entornos_.end(),
                           [&](const EntornoWeb& e) { return e.argumentos == v->opciones.browser_args; });
    if (it == entornos_.end()) {
        EntornoWeb e;
        e.argumentos = v->opciones.browser_args;
        e.carpeta_datos = carpeta_datos(entornos_.size());
        entornos_.push_back(std::move(e));
        it = std::prev(entornos_.end());
    }
    if (it->entorno) return crear_controlador(label, it->entorno.Get());
    it->esperando.push_back(label);
    if (it->creando) return;
    it->creando = true;
    ComPtr<OpcionesEntorno> opciones;
    opciones.Attach(new OpcionesEntorno(ancho(it->argumentos)));
    auto* hecho = new LlamadaEntorno(
        [w = weak_from_this(), argumentos = it->argumentos](HRESULT hr, wv2::ICoreWebView2Environment* entorno) {
            if (auto s = w.lock()) s->al_crear_entorno(argumentos, hr, entorno);
            return S_OK;
        });
    const HRESULT hr = motor_->crear_entorno(it->carpeta_datos, opciones.Get(), hecho);
    hecho->Release();
    // Refused at once: the handler is never called.
    if (FAILED(hr)) al_crear_entorno(it->argumentos, hr, nullptr);
}

void ShellWindows::al_crear_entorno(const std::string& argumentos, HRESULT hr, wv2::ICoreWebView2Environment* entorno) {
    auto it = std::find_if(entornos_.begin(), entornos_.end(),
                           [&](const EntornoWeb& e) { return e.argumentos == argumentos; });
    if (it == entornos_.end()) return;
    it->creando = false;
    auto esperando = std::move(it->esperando);
    it->esperando.clear();
    if (FAILED(hr) || !entorno) {
        std::string etiquetas;
        for (const auto& l : esperando) etiquetas += (etiquetas.empty() ? "\"" : ", \"") + l + "\"";
        registro::logger_de("plataforma_windows")
            ->error("el motor web no pudo crear su entorno ({}): las ventanas {} quedan sin página", hresult(hr),
                    etiquetas);
        return;
    }
    it->entorno = entorno;
    for (const auto& l : esperando) crear_controlador(l, entorno);
}

void ShellWindows::crear_controlador(const std::string& label, wv2::ICoreWebView2Environment* entorno) {
    VentanaWin* v = buscar(label);
    if (!v) return;
    v->entorno = entorno;
    auto* hecho = new LlamadaControlador(
        [w = weak_from_this(), label](HRESULT hr, wv2::ICoreWebView2Controller* c) {
            if (auto s = w.lock()) s->al_crear_controlador(label, hr, c);
            return S_OK;
        });
    const HRESULT hr = entorno->CreateCoreWebView2Controller(v->hwnd, hecho);
    hecho->Release();
    if (FAILED(hr)) al_crear_controlador(label, hr, nullptr);
}

void ShellWindows::al_crear_controlador(const std::string& label, HRESULT hr, wv2::ICoreWebView2Controller* c) {
    VentanaWin* v = buscar(label);
    if (!v) {
        if (c) c->Close();  // the window went while its view was being made
        return;
    }
    ComPtr<wv2::ICoreWebView2> vista;
    if (SUCCEEDED(hr) && c) hr = c->get_CoreWebView2(&vista);
    if (FAILED(hr) || !c || !vista) {
        registro::logger_de("plataforma_windows")
            ->error("la ventana \"{}\" quedó sin vista web: el motor no la creó ({})", label, hresult(hr));
        return;
    }
    v->controlador = c;
    v->vista = vista;
    ComPtr<wv2::ICoreWebView2Settings> ajustes;
    if (SUCCEEDED(vista->get_Settings(&ajustes)) && ajustes) {
        ajustes->put_IsScriptEnabled(TRUE);
        ajustes->put_IsWebMessageEnabled(TRUE);
        ajustes->put_IsStatusBarEnabled(FALSE);
        ajustes->put_AreHostObjectsAllowed(FALSE);
    }
    // Always visible to the engine, even in a hidden window: the engine windows'
    // pages keep their timers and their audio.
    c->put_IsVisible(TRUE);
    ajustar_vista(*v);
    escuchar_vista(*v);
    if (paginas_) paginas_->escuchar_teclas(label, c);
    // The bridge's scripts go in first; the first page waits for them.
    puente_->abrir_vista(label);
    navegar_si_lista(*v);
}

void ShellWindows::escuchar_vista(VentanaWin& v) {
    auto* vista = v.vista.Get();
    const std::string label = v.label;
    auto w = weak_from_this();
    EventRegistrationToken t{};

    // Every new document, reloads included, before its scripts run: the commit.
    con_llamada<wv2::ICoreWebView2ContentLoadingEventHandler, wv2::ICoreWebView2*,
                wv2::ICoreWebView2ContentLoadingEventArgs*>(
        [w, label](wv2::ICoreWebView2* sender, wv2::ICoreWebView2ContentLoadingEventArgs*) {
            auto s = w.lock();
            if (!s || !sender) return S_OK;
            LPWSTR fuente = nullptr;
            sender->get_Source(&fuente);
            const std::string direccion = texto_com(fuente);
            s->puente_->pagina_nueva(label);
            s->olvidar_pagina(label);
            s->puente_->fijar_direccion(label, direccion, true);
            return S_OK;
        },
        [&](auto* h) { return vista->add_ContentLoading(h, &t); });

    // A move within the document (a fragment, the history API).
    con_llamada<wv2::ICoreWebView2SourceChangedEventHandler, wv2::ICoreWebView2*,
                wv2::ICoreWebView2SourceChangedEventArgs*>(
        [w, label](wv2::ICoreWebView2* sender, wv2::ICoreWebView2SourceChangedEventArgs* args) {
            auto s = w.lock();
            BOOL nuevo = TRUE;
            if (!s || !sender || !args || FAILED(args->get_IsNewDocument(&nuevo)) || nuevo) return S_OK;
            LPWSTR fuente = nullptr;
            sender->get_Source(&fuente);
            s->puente_->fijar_direccion(label, texto_com(fuente), false);
            return S_OK;
        },
        [&](auto* h) { return vista->add_SourceChanged(h, &t); });

    con_llamada<wv2::ICoreWebView2NavigationCompletedEventHandler, wv2::ICoreWebView2*,
                wv2::ICoreWebView2NavigationCompletedEventArgs*>(
        [w, label](wv2::ICoreWebView2* sender, wv2::ICoreWebView2NavigationCompletedEventArgs* args) {
            auto s = w.lock();
            BOOL ok = FALSE;
            if (!s || !sender || !args || FAILED(args->get_IsSuccess(&ok)) || !ok) return S_OK;
            if (s->prueba_humo_ && label == "main" && !s->humo_lanzado_) {
                s->humo_lanzado_ = true;
                registro::logger_de("plataforma_windows")
                    ->info("Prueba de humo: se llama estado_actualizacion desde \"main\"");
                con_llamada<wv2::ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
                    [](HRESULT, LPCWSTR) { return S_OK; },
                    [&](auto* h) { return sender->ExecuteScript(ancho(SCRIPT_HUMO).c_str(), h); });
            }
            return S_OK;
        },
        [&](auto* h) { return vista->add_NavigationCompleted(h, &t); });

    con_llamada<wv2::ICoreWebView2WebMessageReceivedEventHandler, wv2::ICoreWebView2*,
                wv2::ICoreWebView2WebMessageReceivedEventArgs*>(
        [w, label](wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
            if (auto s = w.lock(); s && args) s->al_mensaje_pagina(label, args);
            return S_OK;
        },
        [&](auto* h) { return vista->add_WebMessageReceived(h, &t); });

    con_llamada<wv2::ICoreWebView2ProcessFailedEventHandler, wv2::ICoreWebView2*,
                wv2::ICoreWebView2ProcessFailedEventArgs*>(
        [w, label](wv2::ICoreWebView2*, wv2::ICoreWebView2ProcessFailedEventArgs* args) {
            auto s = w.lock();
            wv2::COREWEBVIEW2_PROCESS_FAILED_KIND tipo{};
            if (s && args && SUCCEEDED(args->get_ProcessFailedKind(&tipo))) s->al_fallar_proceso(label, tipo);
            return S_OK;
        },
        [&](auto* h) { return vista->add_ProcessFailed(h, &t); });

    // No popups of the engine's own: a page's window.open() and its links
    // with a target open nothing, as on Linux.
    con_llamada<wv2::ICoreWebView2NewWindowRequestedEventHandler, wv2::ICoreWebView2*,
                wv2::ICoreWebView2NewWindowRequestedEventArgs*>(
        [](wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
            if (args) args->put_Handled(TRUE);
            return S_OK;
        },
        [&](auto* h) { return vista->add_NewWindowRequested(h, &t); });

    // window.close() from the page: the same request as the close button.
    con_llamada<wv2::ICoreWebView2WindowCloseRequestedEventHandler, wv2::ICoreWebView2*, IUnknown*>(
        [w, label](wv2::ICoreWebView2*, IUnknown*) {
            if (auto s = w.lock())
                if (VentanaWin* v = s->buscar(label)) ::PostMessageW(v->hwnd, WM_CLOSE, 0, 0);
            return S_OK;
        },
        [&](auto* h) { return vista->add_WindowCloseRequested(h, &t); });

    // The own origin never reaches the network: the shell answers it.
    const std::wstring filtro = ancho(fmt::format("{}://{}/*", ESQUEMA_PROPIO, HOST_PROPIO));
    vista->AddWebResourceRequestedFilter(filtro.c_str(), wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    con_llamada<wv2::ICoreWebView2WebResourceRequestedEventHandler, wv2::ICoreWebView2*,
                wv2::ICoreWebView2WebResourceRequestedEventArgs*>(
        [w](wv2::ICoreWebView2*, wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (auto s = w.lock(); s && args) s->servir_propio(args);
            return S_OK;
        },
        [&](auto* h) { return vista->add_WebResourceRequested(h, &t); });
}

void ShellWindows::navegar_si_lista(VentanaWin& v) {
    if (!v.vista || v.scripts_pendientes > 0 || v.destino.empty()) return;
    const std::wstring destino = ancho(v.destino);
    v.destino.clear();
    const HRESULT hr = v.vista->Navigate(destino.c_str());
    if (FAILED(hr)) avisar(fmt::format("la ventana \"{}\" no pudo cargar su página ({})", v.label, hresult(hr)));
}

void ShellWindows::ajustar_vista(VentanaWin& v) {
    if (!v.controlador) return;
    RECT r{};
    ::GetClientRect(v.hwnd, &r);
    v.controlador->put_Bounds(r);
}

void ShellWindows::soltar_vista(VentanaWin& v) {
    if (v.controlador) v.controlador->Close();
    v.controlador.Reset();
    v.vista.Reset();
    v.entorno.Reset();
    v.scripts_pendientes = 0;
}

Resultado<void> ShellWindows::reload(const std::string& label) {
    if (!has_window(label)) return fallo(fmt::format("no hay ninguna ventana con la etiqueta \"{}\"", label));
    // Queued even on the UI thread: the caller may be a handler of the very view.
    if (!ejecutor_.encolar([this, label] { recargar(label); }, nullptr, false)) return fallo(UI_TERMINADA);
    return {};
}

// The page the window had, in a new web process. UI thread.
void ShellWindows::recargar(const std::string& label) {
    VentanaWin* v = buscar(label);
    if (!v) return;
    std::string direccion = puente_->direccion(label);
    // A page that never committed (its server did not answer yet): the address asked for.
    if (direccion.empty() && v->vista) {
        LPWSTR fuente = nullptr;
        v->vista->get_Source(&fuente);
        direccion = texto_com(fuente);
    }
    if (direccion.empty() || direccion == "about:blank") direccion = v->opciones.url;
    v->destino = direccion;
    navegar_si_lista(*v);  // without a view yet, the view loads it when it comes
}

void ShellWindows::al_fallar_proceso(const std::string& label, wv2::COREWEBVIEW2_PROCESS_FAILED_KIND tipo) {
    VentanaWin* v = buscar(label);
    if (!v) return;
    switch (tipo) {
        case wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        case wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            puente_->pagina_nueva(label);
            avisar(fmt::format("el proceso web de la ventana \"{}\" terminó ({})", label,
                               tipo == wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED
                                   ? "se cayó"
                                   : "dejó de responder"));
            // The window stays blank until the core asks for its page again.
            notificar(label, WindowEvent::WebProcessEnded);
            return;
        case wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: {
            // The whole engine went: the view is dead, and so is the environment
            // that made it. The window gets a new view, on its last page.
            avisar(fmt::format("el proceso principal del motor web terminó; la ventana \"{}\" se vuelve a crear",
                               label));
            for (auto& e : entornos_)
                if (e.entorno && e.entorno.Get() == v->entorno.Get()) e.entorno.Reset();
            std::string direccion = puente_->direccion(label);
            puente_->pagina_nueva(label);
            puente_->cerrar_vista(label);
            soltar_vista(*v);
            v->destino = direccion.empty() ? v->opciones.url : direccion;
            pedir_vista(label);
            return;
        }
        default:
            avisar(fmt::format("un proceso auxiliar del motor web de la ventana \"{}\" terminó (tipo {})", label,
                               static_cast<int>(tipo)));
            return;
    }
}

}  // namespace vantorel::windows_backend
