// A web-view engine of our own for the Windows tests: the declared
// interfaces as real COM objects that record what the host does, raise
// events like the engine does (later, on the environment's thread, through
// its message loop), and a loopback control channel that tests drive (see
// tests/support/motor_falso.hpp for the protocol). Built as one DLL copied
// under the loader's and the runtime's names.
#include "motor_falso/com.hpp"
#include "platform/windows/plataforma_windows.hpp"
#include "platform/windows/webview2_teclas.hpp"

#include <nlohmann/json.hpp>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <wincrypt.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace vantorel::windows_backend::webview2;
using vantorel::motor_falso::copiar_salida;
using vantorel::motor_falso::Objeto;
using vantorel::motor_falso::Ref;
using vantorel::motor_falso::tomar_salida;
using vantorel::windows_backend::ancho;
using vantorel::windows_backend::utf8;
using json = nlohmann::json;

namespace {

constexpr wchar_t VERSION_MOTOR[] = L"120.0.2210.91";
constexpr std::chrono::seconds LIMITE_HILO_UI{30};

// ---------------------------------------------------------------------------
// What the fake records. The COM objects live on the environment's thread;
// the records are read by the control channel's threads too, so they sit
// under one lock.

class Vista;

struct RegistroVista {
    int id = 0;
    HWND padre = nullptr;
    HWND despacho = nullptr;
    json datos;
    std::string respuesta_script = "true";
    // Strong until the controller closes, so the channel can raise events.
    Ref<Vista> objeto;
};

struct Estado {
    std::mutex m;
    std::condition_variable cambio;
    json entornos = json::array();
    json fallos = json::array();
    std::vector<std::shared_ptr<RegistroVista>> vistas;
    UINT64 proxima_navegacion = 1;
    INT64 proximo_token = 1;
    int proximo_script = 1;
    bool servidor = false;
};

// Never destroyed: the channel's threads may outlive static destruction.
Estado& g() {
    static auto* e = new Estado;
    return *e;
}

void anotar_fallo(const std::string& motivo, HRESULT hr) {
    std::lock_guard l(g().m);
    g().fallos.push_back({{"motivo", motivo}, {"hresult", static_cast<std::uint32_t>(hr)}});
}

std::wstring variable(const wchar_t* nombre) {
    wchar_t b[32768];
    DWORD n = ::GetEnvironmentVariableW(nombre, b, 32768);
    return n > 0 && n < 32768 ? std::wstring(b, n) : std::wstring();
}

bool falla(const wchar_t* que) { return variable(L"VANTOREL_MOTOR_FALSO_FALLA") == que; }

std::string base64(const std::string& bytes) {
    if (bytes.empty()) return {};
    DWORD n = 0;
    const auto* p = reinterpret_cast<const BYTE*>(bytes.data());
    DWORD banderas = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    if (!::CryptBinaryToStringA(p, static_cast<DWORD>(bytes.size()), banderas, nullptr, &n)) return {};
    std::string r(n, '\0');
    if (!::CryptBinaryToStringA(p, static_cast<DWORD>(bytes.size()), banderas, r.data(), &n)) return {};
    r.resize(n);
    return r;
}

// The filter's text against the address, '*' standing for any run of characters.
bool coincide(std::wstring_view filtro, std::wstring_view uri) {
    std::size_t f = 0, u = 0, estrella = std::wstring_view::npos, marca = 0;
    while (u < uri.size()) {
        if (f < filtro.size() && filtro[f] == L'*') {
            estrella = f++;
            marca = u;
        } else if (f < filtro.size() && filtro[f] == uri[u]) {
            ++f;
            ++u;
        } else if (estrella != std::wstring_view::npos) {
            f = estrella + 1;
            u = ++marca;
        } else {
            return false;
        }
    }
    while (f < filtro.size() && filtro[f] == L'*') ++f;
    return f == filtro.size();
}

// ---------------------------------------------------------------------------
// Later, on the environment's thread: a message-only window per thread that
// runs what is posted to it.

constexpr UINT WM_TAREA = WM_APP + 0x4d;

LRESULT CALLBACK proc_despacho(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_TAREA) {
        std::unique_ptr<std::function<void()>> f(reinterpret_cast<std::function<void()>*>(l));
        (*f)();
        return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
}

HWND despacho_del_hilo() {
    thread_local HWND h = nullptr;
    if (h && ::IsWindow(h)) return h;
    HMODULE yo = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&proc_despacho), &yo);
    static std::once_flag clase;
    std::call_once(clase, [yo] {
        WNDCLASSW c{};
        c.lpfnWndProc = proc_despacho;
        c.hInstance = yo;
        c.lpszClassName = L"VantorelMotorFalsoDespacho";
        ::RegisterClassW(&c);
    });
    h = ::CreateWindowExW(0, L"VantorelMotorFalsoDespacho", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, yo, nullptr);
    return h;
}

bool diferir(HWND h, std::function<void()> f) {
    auto* p = new std::function<void()>(std::move(f));
    if (!::PostMessageW(h, WM_TAREA, 0, reinterpret_cast<LPARAM>(p))) {
        delete p;
        return false;
    }
    return true;
}

// Runs f on the window's thread and waits for it (from the channel's threads).
std::optional<json> en_hilo_ui(HWND h, std::function<json()> f) {
    auto promesa = std::make_shared<std::promise<json>>();
    auto futuro = promesa->get_future();
    if (!diferir(h, [promesa, f = std::move(f)] { promesa->set_value(f()); })) return std::nullopt;
    if (futuro.wait_for(LIMITE_HILO_UI) != std::future_status::ready) return std::nullopt;
    return futuro.get();
}

INT64 nuevo_token() {
    std::lock_guard l(g().m);
    return g().proximo_token++;
}

// Handlers subscribed to one event, by token.
template <class H>
struct Suscriptos {
    std::vector<std::pair<INT64, Ref<H>>> lista;

    HRESULT agregar(H* h, EventRegistrationToken* t) {
        if (!h || !t) return E_INVALIDARG;
        t->value = nuevo_token();
        lista.emplace_back(t->value, Ref<H>::sumar(h));
        return S_OK;
    }
    HRESULT quitar(EventRegistrationToken t) {
        std::erase_if(lista, [&](auto& e) { return e.first == t.value; });
        return S_OK;
    }
    // A copy, since a handler may unsubscribe while it runs.
    template <class F>
    int cada(F f) {
        auto copia = lista;
        for (auto& e : copia) f(e.second.get());
        return static_cast<int>(copia.size());
    }
};

// Handlers whose type we leave incomplete: kept, never called.
struct Guardados {
    Suscriptos<IUnknown> s;
    template <class T>
    HRESULT agregar(T* h, EventRegistrationToken* t) {
        return s.agregar(reinterpret_cast<IUnknown*>(h), t);
    }
    HRESULT quitar(EventRegistrationToken t) { return s.quitar(t); }
};

// ---------------------------------------------------------------------------
// Event arguments, requests and responses.

class ArgsInicio final : public Objeto<ICoreWebView2NavigationStartingEventArgs> {
public:
    ArgsInicio(std::wstring uri, UINT64 id, bool redirigida) : uri_(std::move(uri)), id_(id), redirigida_(redirigida) {}
    bool cancelada() const { return cancelar_; }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copiar_salida(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return v ? (*v = FALSE, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override { return v ? (*v = redirigida_, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override { return v ? (*v = cancelar_, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
        cancelar_ = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override { return v ? (*v = id_, S_OK) : E_POINTER; }

private:
    std::wstring uri_;
    UINT64 id_;
    BOOL redirigida_;
    BOOL cancelar_ = FALSE;
};

class ArgsCompletada final : public Objeto<ICoreWebView2NavigationCompletedEventArgs> {
public:
    ArgsCompletada(bool exito, UINT64 id) : exito_(exito), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override { return v ? (*v = exito_, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override {
        return v ? (*v = COREWEBVIEW2_WEB_ERROR_STATUS{}, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override { return v ? (*v = id_, S_OK) : E_POINTER; }

private:
    BOOL exito_;
    UINT64 id_;
};

class ArgsFuente final : public Objeto<ICoreWebView2SourceChangedEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* v) override { return v ? (*v = TRUE, S_OK) : E_POINTER; }
};

class ArgsFallo final : public Objeto<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ArgsFallo(COREWEBVIEW2_PROCESS_FAILED_KIND tipo) : tipo_(tipo) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override {
        return v ? (*v = tipo_, S_OK) : E_POINTER;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND tipo_;
};

// A key the view got, as the host may take it.
class ArgsTecla final : public Objeto<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    ArgsTecla(COREWEBVIEW2_KEY_EVENT_KIND tipo, UINT tecla) : tipo_(tipo), tecla_(tecla) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* v) override {
        return v ? (*v = tipo_, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* v) override { return v ? (*v = tecla_, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* v) override { return v ? (*v = 1, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* v) override {
        if (!v) return E_POINTER;
        *v = {1, ::MapVirtualKeyW(tecla_, MAPVK_VK_TO_VSC), FALSE, FALSE, FALSE, FALSE};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { return v ? (*v = manejada_, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
        manejada_ = v;
        return S_OK;
    }
    bool manejada() const { return manejada_ != FALSE; }

private:
    COREWEBVIEW2_KEY_EVENT_KIND tipo_;
    UINT tecla_;
    BOOL manejada_ = FALSE;
};

// What the host decided about a page's request for a new window.
class ArgsVentanaNueva final : public Objeto<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit ArgsVentanaNueva(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return copiar_salida(uri_, v); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* w) override {
        otra_ = w != nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** v) override {
        if (!v) return E_POINTER;
        *v = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override {
        manejada_ = h != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { return v ? (*v = manejada_, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return v ? (*v = TRUE, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }
    bool manejada() const { return manejada_; }
    bool otra() const { return otra_; }

private:
    std::wstring uri_;
    BOOL manejada_ = FALSE;
    bool otra_ = false;
};

class ArgsMensaje final : public Objeto<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    ArgsMensaje(std::wstring origen, std::wstring json, std::optional<std::wstring> texto)
        : origen_(std::move(origen)), json_(std::move(json)), texto_(std::move(texto)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override { return copiar_salida(origen_, v); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* v) override { return copiar_salida(json_, v); }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* v) override {
        if (!v) return E_POINTER;
        if (!texto_) {
            *v = nullptr;
            return E_INVALIDARG;
        }
        return copiar_salida(*texto_, v);
    }

private:
    std::wstring origen_, json_;
    std::optional<std::wstring> texto_;
};

class Peticion final : public Objeto<ICoreWebView2WebResourceRequest> {
public:
    explicit Peticion(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return copiar_salida(uri_, v); }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR v) override {
        uri_ = v ? v : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* v) override { return copiar_salida(metodo_, v); }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR v) override {
        metodo_ = v ? v : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** v) override {
        if (!v) return E_POINTER;
        *v = contenido_.get();
        if (*v) (*v)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* v) override {
        contenido_ = Ref<IStream>::sumar(v);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }

private:
    std::wstring uri_;
    std::wstring metodo_ = L"GET";
    Ref<IStream> contenido_;
};

class Respuesta final : public Objeto<ICoreWebView2WebResourceResponse> {
public:
    Respuesta(IStream* contenido, int estado, std::wstring razon, std::wstring cabeceras)
        : contenido_(Ref<IStream>::sumar(contenido)), estado_(estado), razon_(std::move(razon)),
          cabeceras_(std::move(cabeceras)) {}
    const std::wstring& cabeceras() const { return cabeceras_; }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** v) override {
        if (!v) return E_POINTER;
        *v = contenido_.get();
        if (*v) (*v)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* v) override {
        contenido_ = Ref<IStream>::sumar(v);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* v) override { return v ? (*v = estado_, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int v) override {
        estado_ = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* v) override { return copiar_salida(razon_, v); }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR v) override {
        razon_ = v ? v : L"";
        return S_OK;
    }

private:
    Ref<IStream> contenido_;
    int estado_;
    std::wstring razon_, cabeceras_;
};

// Everything left in the stream from where it stands, as a consumer reads it.
std::string leer_flujo(IStream* s) {
    std::string r;
    if (!s) return r;
    char b[8192];
    for (;;) {
        ULONG n = 0;
        HRESULT hr = s->Read(b, sizeof b, &n);
        r.append(b, n);
        if (FAILED(hr) || n == 0) break;
    }
    return r;
}

json registrar_respuesta(ICoreWebView2WebResourceResponse* r) {
    if (!r) return nullptr;
    int estado = 0;
    r->get_StatusCode(&estado);
    LPWSTR razon = nullptr;
    r->get_ReasonPhrase(&razon);
    Ref<IStream> contenido;
    r->get_Content(contenido.poner());
    std::string bytes = leer_flujo(contenido.get());
    auto* nuestra = dynamic_cast<Respuesta*>(r);
    return {{"estado", estado},
            {"razon", utf8(tomar_salida(razon))},
            {"cabeceras", nuestra ? json(utf8(nuestra->cabeceras())) : json(nullptr)},
            {"bytes", bytes.size()},
            {"contenido_base64", base64(bytes)}};
}

class ArgsRecurso final : public Objeto<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    ArgsRecurso(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT contexto)
        : peticion_(new Peticion(std::move(uri))), contexto_(contexto) {}
    ICoreWebView2WebResourceResponse* respuesta() const { return respuesta_.get(); }
    ICoreWebView2WebResourceRequest* peticion() const { return peticion_.get(); }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** v) override {
        if (!v) return E_POINTER;
        *v = peticion_.get();
        (*v)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** v) override {
        if (!v) return E_POINTER;
        *v = respuesta_.get();
        if (*v) (*v)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* v) override {
        respuesta_ = Ref<ICoreWebView2WebResourceResponse>::sumar(v);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* v) override {
        return v ? (*v = contexto_, S_OK) : E_POINTER;
    }

private:
    Ref<ICoreWebView2WebResourceRequest> peticion_;
    Ref<ICoreWebView2WebResourceResponse> respuesta_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT contexto_;
};

// ---------------------------------------------------------------------------
// Settings, the web view, the controller, the environment.

// Calls from another thread than the environment's fail, as the engine's do.
#define EN_SU_HILO()                                                   \
    do {                                                               \
        if (::GetCurrentThreadId() != hilo_) return RPC_E_WRONG_THREAD; \
    } while (0)

class Ajustes final : public Objeto<ICoreWebView2Settings> {
public:
    Ajustes(std::shared_ptr<RegistroVista> r, DWORD hilo) : r_(std::move(r)), hilo_(hilo) {}

#define AJUSTE(nombre)                                                 \
    HRESULT STDMETHODCALLTYPE get_##nombre(BOOL* v) override {         \
        EN_SU_HILO();                                                  \
        if (!v) return E_POINTER;                                      \
        std::lock_guard l(g().m);                                      \
        *v = r_->datos["ajustes"][#nombre].get<bool>();                \
        return S_OK;                                                   \
    }                                                                  \
    HRESULT STDMETHODCALLTYPE put_##nombre(BOOL v) override {          \
        EN_SU_HILO();                                                  \
        std::lock_guard l(g().m);                                      \
        r_->datos["ajustes"][#nombre] = v != FALSE;                    \
        return S_OK;                                                   \
    }
    AJUSTE(IsScriptEnabled)
    AJUSTE(IsWebMessageEnabled)
    AJUSTE(AreDefaultScriptDialogsEnabled)
    AJUSTE(IsStatusBarEnabled)
    AJUSTE(AreDevToolsEnabled)
    AJUSTE(AreDefaultContextMenusEnabled)
    AJUSTE(AreHostObjectsAllowed)
    AJUSTE(IsZoomControlEnabled)
    AJUSTE(IsBuiltInErrorPageEnabled)
#undef AJUSTE

private:
    std::shared_ptr<RegistroVista> r_;
    DWORD hilo_;
};

json ajustes_iniciales() {
    json a;
    for (const char* n : {"IsScriptEnabled", "IsWebMessageEnabled", "AreDefaultScriptDialogsEnabled",
                          "IsStatusBarEnabled", "AreDevToolsEnabled", "AreDefaultContextMenusEnabled",
                          "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled"})
        a[n] = true;
    return a;
}

class Vista final : public Objeto<ICoreWebView2> {
public:
    Vista(std::shared_ptr<RegistroVista> r, DWORD hilo)
        : r_(std::move(r)), hilo_(hilo), ajustes_(new Ajustes(r_, hilo)) {}

    bool cerrada() {
        std::lock_guard l(g().m);
        return r_->datos["cerrada"].get<bool>();
    }

    // The real engine lets go of every handler when its controller closes.
    void soltar_manejadores() {
        inicio_ = {};
        completada_ = {};
        fuente_ = {};
        carga_ = {};
        ventana_nueva_ = {};
        cierre_ = {};
        fallo_ = {};
        mensaje_ = {};
        recurso_ = {};
        teclas_ = {};
        guardados_ = {};
    }

    // Plays a navigation, one step per posted task, in the engine's order;
    // `fin` gets the navigation's record once it is over.
    void navegar(std::wstring uri, std::string origen, std::function<void(json)> fin = {}, bool redirigida = false) {
        Ref<Vista> yo = Ref<Vista>::sumar(this);
        diferir(r_->despacho,
                [yo, uri, origen, fin, redirigida] { yo->paso_inicio(uri, origen, redirigida, fin); });
    }

    int publicar(const std::wstring& origen, const std::wstring& json_texto, std::optional<std::wstring> texto) {
        Ref<ICoreWebView2WebMessageReceivedEventArgs> args(new ArgsMensaje(origen, json_texto, std::move(texto)));
        return mensaje_.cada([&](ICoreWebView2WebMessageReceivedEventHandler* h) { h->Invoke(this, args.get()); });
    }

    // A request the page makes: WebResourceRequested when a filter (address
    // and context) takes it, then its record; null when none does.
    json servir(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT contexto, json navegacion = nullptr) {
        bool filtrada = false;
        {
            std::lock_guard l(g().m);
            for (auto& f : r_->datos["filtros"]) {
                int c = f["contexto"].get<int>();
                if ((c == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || c == contexto) &&
                    coincide(ancho(f["uri"].get<std::string>()), uri))
                    filtrada = true;
            }
        }
        if (!filtrada) return nullptr;
        Ref<ArgsRecurso> args(new ArgsRecurso(uri, contexto));
        int n = recurso_.cada(
            [&](ICoreWebView2WebResourceRequestedEventHandler* h) { h->Invoke(this, args.get()); });
        LPWSTR metodo = nullptr;
        args->peticion()->get_Method(&metodo);
        json registro = {{"navegacion", navegacion},
                         {"uri", utf8(uri)},
                         {"contexto", static_cast<int>(contexto)},
                         {"metodo", utf8(tomar_salida(metodo))},
                         {"manejadores", n},
                         {"respuesta", registrar_respuesta(args->respuesta())}};
        std::lock_guard l(g().m);
        r_->datos["recursos"].push_back(registro);
        return registro;
    }

    // A page asking for a popup: without a host that handles it, the engine
    // would open one of its own.
    json ventana_nueva(const std::wstring& uri) {
        Ref<ArgsVentanaNueva> args(new ArgsVentanaNueva(uri));
        const int n = ventana_nueva_.cada(
            [&](ICoreWebView2NewWindowRequestedEventHandler* h) { h->Invoke(this, args.get()); });
        json r = {{"uri", utf8(uri)},
                  {"manejadores", n},
                  {"manejada", args->manejada()},
                  {"ventana_del_anfitrion", args->otra()},
                  {"emergente_abierta", !args->manejada() && !args->otra()}};
        std::lock_guard l(g().m);
        r_->datos["ventanas_pedidas"].push_back(r);
        return r;
    }

    int cerrar_pagina() {
        return cierre_.cada([&](ICoreWebView2WindowCloseRequestedEventHandler* h) { h->Invoke(this, nullptr); });
    }

    // The controller's accelerator handlers, kept here so the channel reaches them.
    HRESULT escuchar_teclas(ICoreWebView2Controller* controlador, ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                            EventRegistrationToken* t) {
        controlador_ = controlador;
        return teclas_.agregar(h, t);
    }
    HRESULT dejar_teclas(EventRegistrationToken t) { return teclas_.quitar(t); }
    json pulsar(COREWEBVIEW2_KEY_EVENT_KIND tipo, UINT tecla) {
        Ref<ArgsTecla> args(new ArgsTecla(tipo, tecla));
        const int n = teclas_.cada([&](ICoreWebView2AcceleratorKeyPressedEventHandler* h) {
            h->Invoke(controlador_, args.get());
        });
        return {{"ok", true}, {"manejadores", n}, {"manejada", args->manejada()}};
    }

    int fallar(COREWEBVIEW2_PROCESS_FAILED_KIND tipo) {
        Ref<ICoreWebView2ProcessFailedEventArgs> args(new ArgsFallo(tipo));
        return fallo_.cada([&](ICoreWebView2ProcessFailedEventHandler* h) { h->Invoke(this, args.get()); });
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** v) override {
        EN_SU_HILO();
        if (!v) return E_POINTER;
        *v = ajustes_.get();
        (*v)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
        EN_SU_HILO();
        std::lock_guard l(g().m);
        return copiar_salida(ancho(r_->datos["fuente"].get<std::string>()), v);
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        EN_SU_HILO();
        if (cerrada()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        // An address without a scheme is refused on the spot.
        if (!uri || !std::wcschr(uri, L':')) return E_INVALIDARG;
        navegar(uri, "navigate");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        EN_SU_HILO();
        if (cerrada()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        if (!html) return E_INVALIDARG;
        {
            std::lock_guard l(g().m);
            r_->datos["documentos_de_texto"].push_back(utf8(html));
        }
        navegar(L"about:blank", "navigate_to_string");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        EN_SU_HILO();
        return inicio_.agregar(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
        EN_SU_HILO();
        return inicio_.quitar(t);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                                 EventRegistrationToken* t) override {
        EN_SU_HILO();
        return carga_.agregar(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override {
        EN_SU_HILO();
        return carga_.quitar(t);
    }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* h,
                                                EventRegistrationToken* t) override {
        EN_SU_HILO();
        return fuente_.agregar(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken t) override {
        EN_SU_HILO();
        return fuente_.quitar(t);
    }
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                                 EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        EN_SU_HILO();
        return completada_.agregar(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
        EN_SU_HILO();
        return completada_.quitar(t);
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                          EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                           EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                      EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        EN_SU_HILO();
        return guardados_.agregar(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken t) override {
        EN_SU_HILO();
        return guardados_.quitar(t);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        EN_SU_HILO();
        return fallo_.agregar(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
        EN_SU_HILO();
        return fallo_.quitar(t);
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR js, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override {
        EN_SU_HILO();
        if (!js) return E_INVALIDARG;
        std::string id;
        {
            std::lock_guard l(g().m);
            id = std::to_string(g().proximo_script++);
            r_->datos["scripts_agregados"].push_back({{"id", id}, {"texto", utf8(js)}, {"quitado", false}});
        }
        if (h) {
            auto manejador = Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::sumar(h);
            diferir(r_->despacho, [manejador, id = ancho(id)] { manejador->Invoke(S_OK, id.c_str()); });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
        EN_SU_HILO();
        if (!id) return E_INVALIDARG;
        std::lock_guard l(g().m);
        for (auto& s : r_->datos["scripts_agregados"])
            if (s["id"] == utf8(id)) s["quitado"] = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR js, ICoreWebView2ExecuteScriptCompletedHandler* h) override {
        EN_SU_HILO();
        if (cerrada()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        if (!js) return E_INVALIDARG;
        std::wstring respuesta;
        {
            std::lock_guard l(g().m);
            r_->datos["scripts_ejecutados"].push_back(utf8(js));
            respuesta = ancho(r_->respuesta_script);
        }
        if (h) {
            auto manejador = Ref<ICoreWebView2ExecuteScriptCompletedHandler>::sumar(h);
            diferir(r_->despacho, [manejador, respuesta] { manejador->Invoke(S_OK, respuesta.c_str()); });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                             ICoreWebView2CapturePreviewCompletedHandler*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        EN_SU_HILO();
        if (cerrada()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        std::wstring fuente;
        {
            std::lock_guard l(g().m);
            fuente = ancho(r_->datos["fuente"].get<std::string>());
        }
        navegar(fuente.empty() ? L"about:blank" : fuente, "reload");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR v) override {
        EN_SU_HILO();
        return al_documento("json", v);
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR v) override {
        EN_SU_HILO();
        return al_documento("texto", v);
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        EN_SU_HILO();
        return mensaje_.agregar(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
        EN_SU_HILO();
        return mensaje_.quitar(t);
    }
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                               ICoreWebView2DevToolsProtocolEventReceiver**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        EN_SU_HILO();
        std::lock_guard l(g().m);
        r_->datos["detenciones"] = r_->datos["detenciones"].get<int>() + 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        EN_SU_HILO();
        return ventana_nueva_.agregar(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
        EN_SU_HILO();
        return ventana_nueva_.quitar(t);
    }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                       EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    // No page runs here: the title is the address, as the engine shows for a
    // document without one.
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* v) override {
        EN_SU_HILO();
        std::lock_guard l(g().m);
        return copiar_salida(ancho(r_->datos["fuente"].get<std::string>()), v);
    }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
        EN_SU_HILO();
        std::lock_guard l(g().m);
        r_->datos["herramientas_abiertas"] = r_->datos["herramientas_abiertas"].get<int>() + 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        EN_SU_HILO();
        return recurso_.agregar(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
        EN_SU_HILO();
        return recurso_.quitar(t);
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT contexto) override {
        EN_SU_HILO();
        if (!uri) return E_INVALIDARG;
        std::lock_guard l(g().m);
        r_->datos["filtros"].push_back({{"uri", utf8(uri)}, {"contexto", static_cast<int>(contexto)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT contexto) override {
        EN_SU_HILO();
        if (!uri) return E_INVALIDARG;
        std::lock_guard l(g().m);
        auto& f = r_->datos["filtros"];
        for (auto i = f.begin(); i != f.end(); ++i) {
            if ((*i)["uri"] == utf8(uri) && (*i)["contexto"] == static_cast<int>(contexto)) {
                f.erase(i);
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        EN_SU_HILO();
        return cierre_.agregar(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken t) override {
        EN_SU_HILO();
        return cierre_.quitar(t);
    }

private:
    HRESULT al_documento(const char* tipo, LPCWSTR v) {
        if (cerrada()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        if (!v) return E_INVALIDARG;
        std::lock_guard l(g().m);
        auto& lista = r_->datos["mensajes_a_pagina"];
        lista.push_back({{"indice", lista.size()}, {"tipo", tipo}, {"contenido", utf8(v)}});
        g().cambio.notify_all();
        return S_OK;
    }

    // Each navigation's record, found again by its id.
    json& registro(UINT64 id) {
        for (auto& n : r_->datos["navegaciones"])
            if (n["id"] == id) return n;
        static json nada;
        return nada;
    }

    void terminar(UINT64 id, bool exito, const std::function<void(json)>& fin) {
        Ref<ICoreWebView2NavigationCompletedEventArgs> args(new ArgsCompletada(exito, id));
        completada_.cada([&](ICoreWebView2NavigationCompletedEventHandler* h) { h->Invoke(this, args.get()); });
        json n;
        {
            std::lock_guard l(g().m);
            registro(id)["completada"] = exito;
            n = registro(id);
        }
        if (fin) fin(n);
    }

    void paso_inicio(const std::wstring& uri, const std::string& origen, bool redirigida,
                     const std::function<void(json)>& fin) {
        if (cerrada()) {
            if (fin) fin({{"uri", utf8(uri)}, {"cerrada", true}});
            return;
        }
        UINT64 id;
        {
            std::lock_guard l(g().m);
            id = g().proxima_navegacion++;
            r_->datos["navegaciones"].push_back(
                {{"id", id},
                 {"uri", utf8(uri)},
                 {"origen", origen},
                 {"redirigida", redirigida},
                 {"cancelada", false},
                 {"completada", false}});
        }
        Ref<ArgsInicio> args(new ArgsInicio(uri, id, redirigida));
        inicio_.cada([&](ICoreWebView2NavigationStartingEventHandler* h) { h->Invoke(this, args.get()); });
        if (args->cancelada()) {
            {
                std::lock_guard l(g().m);
                registro(id)["cancelada"] = true;
            }
            Ref<Vista> yo = Ref<Vista>::sumar(this);
            diferir(r_->despacho, [yo, id, fin] { yo->terminar(id, false, fin); });
            return;
        }
        Ref<Vista> yo = Ref<Vista>::sumar(this);
        diferir(r_->despacho, [yo, uri, id, fin] { yo->paso_recurso(uri, id, fin); });
    }

    void paso_recurso(const std::wstring& uri, UINT64 id, const std::function<void(json)>& fin) {
        // A document given as text is not fetched.
        if (uri != L"about:blank") servir(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, id);
        Ref<Vista> yo = Ref<Vista>::sumar(this);
        diferir(r_->despacho, [yo, uri, id, fin] { yo->paso_fuente(uri, id, fin); });
    }

    // Like the engine: SourceChanged only when the address changes (a reload
    // raises none), then ContentLoading for every new document, before its
    // scripts; its arguments are never read by the host, and none are given.
    void paso_fuente(const std::wstring& uri, UINT64 id, const std::function<void(json)>& fin) {
        bool cambia;
        {
            std::lock_guard l(g().m);
            cambia = !r_->datos.contains("fuente") || r_->datos["fuente"] != utf8(uri);
            r_->datos["fuente"] = utf8(uri);
        }
        if (cambia) {
            Ref<ICoreWebView2SourceChangedEventArgs> args(new ArgsFuente);
            fuente_.cada([&](ICoreWebView2SourceChangedEventHandler* h) { h->Invoke(this, args.get()); });
        }
        carga_.cada([&](ICoreWebView2ContentLoadingEventHandler* h) { h->Invoke(this, nullptr); });
        Ref<Vista> yo = Ref<Vista>::sumar(this);
        diferir(r_->despacho, [yo, id, fin] { yo->terminar(id, true, fin); });
    }

    std::shared_ptr<RegistroVista> r_;
    DWORD hilo_;
    Ref<ICoreWebView2Settings> ajustes_;
    Suscriptos<ICoreWebView2NavigationStartingEventHandler> inicio_;
    Suscriptos<ICoreWebView2NavigationCompletedEventHandler> completada_;
    Suscriptos<ICoreWebView2SourceChangedEventHandler> fuente_;
    Suscriptos<ICoreWebView2ContentLoadingEventHandler> carga_;
    Suscriptos<ICoreWebView2NewWindowRequestedEventHandler> ventana_nueva_;
    Suscriptos<ICoreWebView2WindowCloseRequestedEventHandler> cierre_;
    Suscriptos<ICoreWebView2ProcessFailedEventHandler> fallo_;
    Suscriptos<ICoreWebView2WebMessageReceivedEventHandler> mensaje_;
    Suscriptos<ICoreWebView2WebResourceRequestedEventHandler> recurso_;
    Suscriptos<ICoreWebView2AcceleratorKeyPressedEventHandler> teclas_;
    ICoreWebView2Controller* controlador_ = nullptr;  // it holds us, not we it
    Guardados guardados_;
};

class Controlador final : public Objeto<ICoreWebView2Controller> {
public:
    Controlador(std::shared_ptr<RegistroVista> r, DWORD hilo)
        : r_(std::move(r)), hilo_(hilo), vista_(Ref<Vista>::sumar(r_->objeto.get())) {}

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override {
        EN_SU_HILO();
        if (!v) return E_POINTER;
        std::lock_guard l(g().m);
        *v = r_->datos["visible"].get<bool>();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        EN_SU_HILO();
        std::lock_guard l(g().m);
        r_->datos["visible"] = v != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* v) override {
        EN_SU_HILO();
        if (!v) return E_POINTER;
        std::lock_guard l(g().m);
        auto& b = r_->datos["limites"];
        *v = RECT{b["izquierda"].get<LONG>(), b["arriba"].get<LONG>(), b["derecha"].get<LONG>(),
                  b["abajo"].get<LONG>()};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT v) override {
        EN_SU_HILO();
        std::lock_guard l(g().m);
        r_->datos["limites"] = {{"izquierda", v.left}, {"arriba", v.top}, {"derecha", v.right}, {"abajo", v.bottom}};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* v) override {
        EN_SU_HILO();
        if (!v) return E_POINTER;
        std::lock_guard l(g().m);
        *v = r_->datos["zoom"].get<double>();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double v) override {
        EN_SU_HILO();
        std::lock_guard l(g().m);
        r_->datos["zoom"] = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* h,
                                                    EventRegistrationToken* t) override {
        EN_SU_HILO();
        return guardados_.agregar(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken t) override {
        EN_SU_HILO();
        return guardados_.quitar(t);
    }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT b, double z) override {
        HRESULT hr = put_Bounds(b);
        return FAILED(hr) ? hr : put_ZoomFactor(z);
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON motivo) override {
        EN_SU_HILO();
        std::lock_guard l(g().m);
        r_->datos["focos"].push_back(static_cast<int>(motivo));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        EN_SU_HILO();
        return guardados_.agregar(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken t) override {
        EN_SU_HILO();
        return guardados_.quitar(t);
    }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* h,
                                           EventRegistrationToken* t) override {
        EN_SU_HILO();
        return guardados_.agregar(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken t) override {
        EN_SU_HILO();
        return guardados_.quitar(t);
    }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* h,
                                            EventRegistrationToken* t) override {
        EN_SU_HILO();
        return guardados_.agregar(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken t) override {
        EN_SU_HILO();
        return guardados_.quitar(t);
    }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                        EventRegistrationToken* t) override {
        EN_SU_HILO();
        return vista_->escuchar_teclas(this, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override {
        EN_SU_HILO();
        return vista_->dejar_teclas(t);
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* v) override {
        EN_SU_HILO();
        if (!v) return E_POINTER;
        std::lock_guard l(g().m);
        *v = r_->padre;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND v) override {
        EN_SU_HILO();
        if (v && !::IsWindow(v)) return E_INVALIDARG;
        std::lock_guard l(g().m);
        r_->padre = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        EN_SU_HILO();
        std::lock_guard l(g().m);
        r_->datos["avisos_de_posicion"] = r_->datos["avisos_de_posicion"].get<int>() + 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        EN_SU_HILO();
        {
            std::lock_guard l(g().m);
            if (r_->datos["cerrada"].get<bool>()) return S_OK;
            r_->datos["cerrada"] = true;
            g().cambio.notify_all();
        }
        guardados_ = {};
        vista_->soltar_manejadores();
        // The record keeps the view no longer; our own reference does.
        Ref<Vista> suelta;
        {
            std::lock_guard l(g().m);
            suelta = std::move(r_->objeto);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** v) override {
        EN_SU_HILO();
        if (!v) return E_POINTER;
        *v = vista_.get();
        (*v)->AddRef();
        return S_OK;
    }

private:
    std::shared_ptr<RegistroVista> r_;
    DWORD hilo_;
    Ref<Vista> vista_;
    Guardados guardados_;
};

class Entorno final : public Objeto<ICoreWebView2Environment> {
public:
    Entorno(int indice, HWND despacho) : indice_(indice), hilo_(::GetCurrentThreadId()), despacho_(despacho) {}

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND padre, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) override {
        EN_SU_HILO();
        if (!h) return E_POINTER;
        auto manejador = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::sumar(h);
        HRESULT fallo = S_OK;
        if (falla(L"controlador")) {
            fallo = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            anotar_fallo("controlador", fallo);
        } else if (padre != HWND_MESSAGE && !::IsWindow(padre)) {
            fallo = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
            anotar_fallo("ventana_padre_invalida", fallo);
        }
        if (FAILED(fallo)) {
            diferir(despacho_, [manejador, fallo] { manejador->Invoke(fallo, nullptr); });
            return S_OK;
        }
        auto r = std::make_shared<RegistroVista>();
        r->padre = padre;
        r->despacho = despacho_;
        r->datos = {{"entorno", indice_},
                    {"visible", true},
                    {"limites", {{"izquierda", 0}, {"arriba", 0}, {"derecha", 0}, {"abajo", 0}}},
                    {"zoom", 1.0},
                    {"ajustes", ajustes_iniciales()},
                    {"fuente", "about:blank"},
                    {"navegaciones", json::array()},
                    {"documentos_de_texto", json::array()},
                    {"scripts_agregados", json::array()},
                    {"scripts_ejecutados", json::array()},
                    {"mensajes_a_pagina", json::array()},
                    {"mensajes_de_pagina", json::array()},
                    {"filtros", json::array()},
                    {"recursos", json::array()},
                    {"focos", json::array()},
                    {"avisos_de_posicion", 0},
                    {"detenciones", 0},
                    {"herramientas_abiertas", 0},
                    {"cerrada", false}};
        r->objeto = Ref<Vista>(new Vista(r, hilo_));
        {
            std::lock_guard l(g().m);
            r->id = static_cast<int>(g().vistas.size()) + 1;
            r->datos["id"] = r->id;
            g().vistas.push_back(r);
        }
        Ref<ICoreWebView2Controller> controlador(new Controlador(r, hilo_));
        diferir(despacho_, [manejador, controlador] { manejador->Invoke(S_OK, controlador.get()); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* contenido, int estado, LPCWSTR razon,
                                                        LPCWSTR cabeceras,
                                                        ICoreWebView2WebResourceResponse** v) override {
        EN_SU_HILO();
        if (!v) return E_POINTER;
        *v = new Respuesta(contenido, estado, razon ? razon : L"", cabeceras ? cabeceras : L"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* v) override {
        EN_SU_HILO();
        return copiar_salida(VERSION_MOTOR, v);
    }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* h,
                                                             EventRegistrationToken* t) override {
        EN_SU_HILO();
        return guardados_.agregar(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken t) override {
        EN_SU_HILO();
        return guardados_.quitar(t);
    }

private:
    int indice_;
    DWORD hilo_;
    HWND despacho_;
    Guardados guardados_;
};

// ---------------------------------------------------------------------------
// The control channel: loopback TCP, one JSON object per line each way.

std::shared_ptr<RegistroVista> vista_por_id(const json& pedido) {
    int id = pedido.value("vista", 0);
    std::lock_guard l(g().m);
    if (id < 1 || id > static_cast<int>(g().vistas.size())) return nullptr;
    return g().vistas[static_cast<std::size_t>(id - 1)];
}

json error(const std::string& texto) { return {{"ok", false}, {"error", texto}}; }

json estado_completo() {
    std::lock_guard l(g().m);
    json vistas = json::array();
    for (auto& r : g().vistas) {
        json v = r->datos;
        wchar_t b[512] = L"";
        v["ventana_padre"] = reinterpret_cast<std::uintptr_t>(r->padre);
        // InternalGetWindowText sends no message, so a busy UI thread does not block us.
        v["titulo_padre"] = ::IsWindow(r->padre) && ::InternalGetWindowText(r->padre, b, 512) >= 0 ? utf8(b) : "";
        b[0] = L'\0';
        v["clase_padre"] = ::IsWindow(r->padre) && ::GetClassNameW(r->padre, b, 512) > 0 ? utf8(b) : "";
        v["respuesta_script"] = r->respuesta_script;
        vistas.push_back(std::move(v));
    }
    return {{"ok", true}, {"entornos", g().entornos}, {"vistas", vistas}, {"fallos", g().fallos}};
}

json anotar_mensaje(const std::shared_ptr<RegistroVista>& r, json anotado, int manejadores, const char* motivo) {
    bool entregado = manejadores > 0 && !motivo;
    anotado["entregado"] = entregado;
    anotado["manejadores"] = manejadores;
    if (motivo) anotado["motivo"] = motivo;
    std::lock_guard l(g().m);
    r->datos["mensajes_de_pagina"].push_back(anotado);
    return {{"ok", true}, {"entregado", entregado}, {"manejadores", manejadores}};
}

json publicar(const json& p) {
    auto r = vista_por_id(p);
    if (!r) return error("vista desconocida");
    std::string marco = p.value("marco", "principal");
    if (marco != "principal" && marco != "iframe") return error("marco desconocido: " + marco);
    std::optional<std::wstring> texto;
    std::wstring json_texto;
    if (p.contains("texto")) {
        texto = ancho(p["texto"].get<std::string>());
        json_texto = ancho(json(p["texto"].get<std::string>()).dump());
    } else if (p.contains("json")) {
        json_texto = ancho(p["json"].get<std::string>());
    } else {
        return error("falta json o texto");
    }
    json anotado;
    {
        std::lock_guard l(g().m);
        anotado = {{"origen", p.value("origen", r->datos["fuente"].get<std::string>())}, {"marco", marco}};
        if (texto) anotado["texto"] = p["texto"];
        else anotado["json"] = p["json"];
    }
    std::wstring origen = ancho(anotado["origen"].get<std::string>());
    // A frame's message goes to that frame's own object, which no host here
    // subscribes to.
    if (marco == "iframe") return anotar_mensaje(r, anotado, 0, "iframe");
    // By value: the wait below may give up before the task runs.
    auto hecho = en_hilo_ui(r->despacho, [r, anotado, origen, json_texto, texto]() -> json {
        bool habilitado, cerrada;
        Ref<Vista> v;
        {
            std::lock_guard l(g().m);
            habilitado = r->datos["ajustes"]["IsWebMessageEnabled"].get<bool>();
            cerrada = r->datos["cerrada"].get<bool>();
            v = r->objeto;
        }
        if (cerrada || !v) return anotar_mensaje(r, anotado, 0, "cerrada");
        if (!habilitado) return anotar_mensaje(r, anotado, 0, "mensajes_desactivados");
        int n = v->publicar(origen, json_texto, texto);
        return anotar_mensaje(r, anotado, n, n > 0 ? nullptr : "sin_manejadores");
    });
    return hecho ? *hecho : error("el hilo de la interfaz no atendió");
}

json esperar_mensajes(const json& p) {
    auto r = vista_por_id(p);
    if (!r) return error("vista desconocida");
    std::size_t desde = p.value("desde", 0u);
    auto limite = std::chrono::milliseconds(p.value("limite_ms", 10000));
    std::unique_lock l(g().m);
    auto& lista = r->datos["mensajes_a_pagina"];
    g().cambio.wait_for(l, limite, [&] { return lista.size() > desde || r->datos["cerrada"].get<bool>(); });
    json mensajes = json::array();
    for (std::size_t i = desde; i < lista.size(); ++i) mensajes.push_back(lista[i]);
    return {{"ok", true}, {"mensajes", mensajes}};
}

json navegar(const json& p) {
    auto r = vista_por_id(p);
    if (!r) return error("vista desconocida");
    std::wstring uri = ancho(p.value("uri", ""));
    bool redirigida = p.value("redirigida", false);
    auto promesa = std::make_shared<std::promise<json>>();
    auto futuro = promesa->get_future();
    bool puesto = diferir(r->despacho, [r, uri, redirigida, promesa] {
        Ref<Vista> v;
        {
            std::lock_guard l(g().m);
            v = r->objeto;
        }
        if (!v) return promesa->set_value(error("vista cerrada"));
        v->navegar(
            uri, "pagina", [promesa](json n) { promesa->set_value({{"ok", true}, {"navegacion", n}}); }, redirigida);
    });
    if (!puesto || futuro.wait_for(LIMITE_HILO_UI) != std::future_status::ready)
        return error("el hilo de la interfaz no atendió");
    return futuro.get();
}

json fallar_proceso(const json& p) {
    auto r = vista_por_id(p);
    if (!r) return error("vista desconocida");
    auto tipo = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(p.value("tipo", 1));
    auto hecho = en_hilo_ui(r->despacho, [r, tipo]() -> json {
        Ref<Vista> v;
        {
            std::lock_guard l(g().m);
            v = r->objeto;
        }
        if (!v) return error("vista cerrada");
        return {{"ok", true}, {"manejadores", v->fallar(tipo)}};
    });
    return hecho ? *hecho : error("el hilo de la interfaz no atendió");
}

// A key pressed in the view: AcceleratorKeyPressed, on the UI thread.
json pulsar_tecla(const json& p) {
    auto r = vista_por_id(p);
    if (!r) return error("vista desconocida");
    auto tipo = static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(p.value("tipo", 0));
    auto tecla = p.value("tecla", 0u);
    auto hecho = en_hilo_ui(r->despacho, [r, tipo, tecla]() -> json {
        Ref<Vista> v;
        {
            std::lock_guard l(g().m);
            v = r->objeto;
        }
        if (!v) return error("vista cerrada");
        return v->pulsar(tipo, tecla);
    });
    return hecho ? *hecho : error("el hilo de la interfaz no atendió");
}

// A page's window.open() or its window.close(), on the UI thread.
json pedir_ventana(const json& p, bool cerrar) {
    auto r = vista_por_id(p);
    if (!r) return error("vista desconocida");
    std::wstring uri = ancho(p.value("uri", ""));
    auto hecho = en_hilo_ui(r->despacho, [r, uri, cerrar]() -> json {
        Ref<Vista> v;
        {
            std::lock_guard l(g().m);
            v = r->objeto;
        }
        if (!v) return error("vista cerrada");
        if (cerrar) return {{"ok", true}, {"manejadores", v->cerrar_pagina()}};
        return {{"ok", true}, {"ventana", v->ventana_nueva(uri)}};
    });
    return hecho ? *hecho : error("el hilo de la interfaz no atendió");
}

json pedir_recurso(const json& p) {
    auto r = vista_por_id(p);
    if (!r) return error("vista desconocida");
    std::wstring uri = ancho(p.value("uri", ""));
    auto contexto = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(
        p.value("contexto", static_cast<int>(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH)));
    auto hecho = en_hilo_ui(r->despacho, [r, uri, contexto]() -> json {
        Ref<Vista> v;
        {
            std::lock_guard l(g().m);
            v = r->objeto;
        }
        if (!v) return error("vista cerrada");
        return {{"ok", true}, {"recurso", v->servir(uri, contexto)}};
    });
    return hecho ? *hecho : error("el hilo de la interfaz no atendió");
}

json respuesta_script(const json& p) {
    auto r = vista_por_id(p);
    if (!r) return error("vista desconocida");
    std::lock_guard l(g().m);
    r->respuesta_script = p.value("json", "true");
    return {{"ok", true}};
}

json atender_pedido(const std::string& linea) {
    json p = json::parse(linea, nullptr, false);
    if (p.is_discarded() || !p.is_object()) return error("no es un objeto JSON");
    try {
        std::string que = p.value("pedido", "");
        if (que == "estado") return estado_completo();
        if (que == "publicar") return publicar(p);
        if (que == "esperar_mensajes") return esperar_mensajes(p);
        if (que == "navegar") return navegar(p);
        if (que == "fallar_proceso") return fallar_proceso(p);
        if (que == "tecla") return pulsar_tecla(p);
        if (que == "respuesta_script") return respuesta_script(p);
        if (que == "pedir_recurso") return pedir_recurso(p);
        if (que == "ventana_nueva") return pedir_ventana(p, false);
        if (que == "cerrar_pagina") return pedir_ventana(p, true);
        return error("pedido desconocido: " + que);
    } catch (const std::exception& e) {
        return error(e.what());
    }
}

void atender_conexion(SOCKET c) {
    std::string entrada;
    char b[65536];
    for (;;) {
        int n = ::recv(c, b, sizeof b, 0);
        if (n <= 0) break;
        entrada.append(b, static_cast<std::size_t>(n));
        std::size_t fin;
        while ((fin = entrada.find('\n')) != std::string::npos) {
            std::string linea = entrada.substr(0, fin);
            entrada.erase(0, fin + 1);
            std::string salida = atender_pedido(linea).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
            for (std::size_t hecho = 0; hecho < salida.size();) {
                int m = ::send(c, salida.data() + hecho, static_cast<int>(salida.size() - hecho), 0);
                if (m <= 0) {
                    ::closesocket(c);
                    return;
                }
                hecho += static_cast<std::size_t>(m);
            }
        }
    }
    ::closesocket(c);
}

// Started by the first environment creation when VANTOREL_MOTOR_FALSO names a
// folder; the port file is complete before the entry point returns.
void iniciar_canal() {
    std::wstring carpeta = variable(L"VANTOREL_MOTOR_FALSO");
    if (carpeta.empty()) return;
    {
        std::lock_guard l(g().m);
        if (g().servidor) return;
        g().servidor = true;
    }
    WSADATA datos;
    ::WSAStartup(MAKEWORD(2, 2), &datos);
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int largo = sizeof a;
    if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &largo) != 0) {
        anotar_fallo("canal", HRESULT_FROM_WIN32(::WSAGetLastError()));
        return;
    }
    std::string puerto = std::to_string(ntohs(a.sin_port)) + "\n";
    std::wstring temporal = carpeta + L"\\puerto.tmp", final_ = carpeta + L"\\puerto";
    HANDLE f =
        ::CreateFileW(temporal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD escritos = 0;
    bool ok = f != INVALID_HANDLE_VALUE &&
              ::WriteFile(f, puerto.data(), static_cast<DWORD>(puerto.size()), &escritos, nullptr);
    if (f != INVALID_HANDLE_VALUE) ::CloseHandle(f);
    if (!ok || !::MoveFileExW(temporal.c_str(), final_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        anotar_fallo("canal", HRESULT_FROM_WIN32(::GetLastError()));
        return;
    }
    std::thread([s] {
        for (;;) {
            SOCKET c = ::accept(s, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            // One small line per answer, sent at once: a round trip is what tests time.
            BOOL sin_demora = TRUE;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&sin_demora), sizeof sin_demora);
            std::thread(atender_conexion, c).detach();
        }
    }).detach();
}

// ---------------------------------------------------------------------------
// Environment creation, shared by both entry points.

using GetterDeOpciones = HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*)(LPWSTR*);

std::wstring leer_cadena(ICoreWebView2EnvironmentOptions* o, GetterDeOpciones get, bool& presente) {
    LPWSTR p = nullptr;
    HRESULT hr = (o->*get)(&p);
    presente = SUCCEEDED(hr) && p;
    return SUCCEEDED(hr) ? tomar_salida(p) : std::wstring();
}

HRESULT crear_entorno(const char* punto, json datos, ICoreWebView2EnvironmentOptions* opciones,
                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
    iniciar_canal();
    if (!h) return E_POINTER;
    // The engine's own answers: COM never initialized on this thread, or
    // initialized as a multithreaded apartment.
    APTTYPE tipo;
    APTTYPEQUALIFIER calificador;
    HRESULT apartamento = S_OK;
    if (FAILED(::CoGetApartmentType(&tipo, &calificador)) || calificador == APTTYPEQUALIFIER_IMPLICIT_MTA)
        apartamento = CO_E_NOTINITIALIZED;
    else if (tipo != APTTYPE_STA && tipo != APTTYPE_MAINSTA)
        apartamento = RPC_E_CHANGED_MODE;
    if (FAILED(apartamento)) {
        anotar_fallo("hilo_no_sta", apartamento);
        return apartamento;
    }
    HWND despacho = despacho_del_hilo();
    if (!despacho) return HRESULT_FROM_WIN32(::GetLastError());
    datos["punto_de_entrada"] = punto;
    HRESULT fallo = S_OK;
    const char* motivo = nullptr;
    if (opciones) {
        bool presente = false;
        datos["argumentos"] =
            utf8(leer_cadena(opciones, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments, presente));
        datos["idioma"] = utf8(leer_cadena(opciones, &ICoreWebView2EnvironmentOptions::get_Language, presente));
        std::wstring version =
            leer_cadena(opciones, &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion, presente);
        datos["version_objetivo"] = presente ? json(utf8(version)) : json(nullptr);
        BOOL sso = FALSE;
        opciones->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso);
        datos["inicio_de_sesion_unico"] = sso != FALSE;
        if (!presente) {
            fallo = E_INVALIDARG;
            motivo = "version_objetivo_nula";
        }
    } else if (std::string(punto) == "runtime") {
        fallo = E_INVALIDARG;
        motivo = "sin_opciones";
    }
    if (SUCCEEDED(fallo) && falla(L"entorno")) {
        fallo = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        motivo = "entorno";
    }
    datos["hresult"] = static_cast<std::uint32_t>(fallo);
    int indice;
    {
        std::lock_guard l(g().m);
        indice = static_cast<int>(g().entornos.size());
        g().entornos.push_back(datos);
    }
    if (motivo) anotar_fallo(motivo, fallo);
    auto manejador = Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::sumar(h);
    Ref<ICoreWebView2Environment> entorno;
    if (SUCCEEDED(fallo)) entorno = Ref<ICoreWebView2Environment>(new Entorno(indice, despacho));
    diferir(despacho, [manejador, entorno, fallo] { manejador->Invoke(fallo, entorno.get()); });
    return S_OK;
}

json texto_o_nulo(PCWSTR p) { return p ? json(utf8(p)) : json(nullptr); }

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR carpeta_navegador, PCWSTR carpeta_datos, ICoreWebView2EnvironmentOptions* opciones,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
    json datos = {{"carpeta_navegador", texto_o_nulo(carpeta_navegador)},
                  {"carpeta_datos", texto_o_nulo(carpeta_datos)}};
    return crear_entorno("cargador", std::move(datos), opciones, h);
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL primero, int tipo_runtime, PCWSTR carpeta_datos, IUnknown* opciones,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
    json datos = {{"primer_argumento", primero},
                  {"tipo_runtime", tipo_runtime},
                  {"carpeta_datos", texto_o_nulo(carpeta_datos)}};
    Ref<ICoreWebView2EnvironmentOptions> o;
    if (opciones)
        opciones->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions), reinterpret_cast<void**>(o.poner()));
    return crear_entorno("runtime", std::move(datos), o.get(), h);
}
