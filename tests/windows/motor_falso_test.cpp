// The fake web-view engine, hosted the way the launcher hosts the real one:
// found through the loader's place or the runtime's registry value, an
// environment made on an STA thread that pumps messages, a controller on a
// plain window, and the control channel driving the page's side.
#include "motor_falso/com.hpp"
#include "platform/windows/plataforma_windows.hpp"
#include "support/motor_falso.hpp"

#include <gtest/gtest.h>

#include <shlwapi.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace vantorel;
using namespace vantorel::windows_backend::webview2;
using motor_falso::copiar_salida;
using motor_falso::Manejador;
using motor_falso::Objeto;
using motor_falso::Ref;
using motor_falso::tomar_salida;
using windows_backend::ancho;
using windows_backend::utf8;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr char ARGUMENTOS[] = "--autoplay-policy=no-user-gesture-required";
constexpr char INICIO[] = "https://app.vantorel/index.html";

// The host's own options object; a getter without a value answers null.
class Opciones final : public Objeto<ICoreWebView2EnvironmentOptions> {
public:
    std::optional<std::wstring> argumentos = ancho(ARGUMENTOS), idioma = L"es-AR",
                                version = std::wstring(prueba::VERSION_MOTOR_FALSO);

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return dar(argumentos, v); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override { return poner(argumentos, v); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return dar(idioma, v); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR v) override { return poner(idioma, v); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override { return dar(version, v); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR v) override { return poner(version, v); }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
        *v = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

private:
    static HRESULT dar(const std::optional<std::wstring>& o, LPWSTR* v) {
        if (!v) return E_POINTER;
        if (!o) {
            *v = nullptr;
            return S_OK;
        }
        return copiar_salida(*o, v);
    }
    static HRESULT poner(std::optional<std::wstring>& o, LPCWSTR v) {
        if (v) o = v;
        else o.reset();
        return S_OK;
    }
};

// A thread in a single-threaded apartment pumping its messages; work is
// posted to it as thread messages.
class HiloUi {
public:
    HiloUi() {
        std::promise<DWORD> listo;
        auto f = listo.get_future();
        hilo_ = std::thread([&listo] {
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            MSG m;
            ::PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, before anyone posts
            listo.set_value(::GetCurrentThreadId());
            while (::GetMessageW(&m, nullptr, 0, 0) > 0) {
                if (!m.hwnd && m.message == WM_APP) {
                    std::unique_ptr<std::function<void()>> t(reinterpret_cast<std::function<void()>*>(m.lParam));
                    (*t)();
                    continue;
                }
                ::TranslateMessage(&m);
                ::DispatchMessageW(&m);
            }
            ::CoUninitialize();
        });
        id_ = f.get();
    }
    ~HiloUi() {
        ::PostThreadMessageW(id_, WM_QUIT, 0, 0);
        hilo_.join();
    }
    DWORD id() const { return id_; }
    void ejecutar(std::function<void()> t) {
        ::PostThreadMessageW(id_, WM_APP, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(t))));
    }

private:
    std::thread hilo_;
    DWORD id_ = 0;
};

struct MensajeRecibido {
    std::string origen, json;
    HRESULT hr_texto;
    std::string texto;
};

// What the host saw, filled on the UI thread and awaited by the test.
struct Visto {
    std::mutex m;
    std::condition_variable cv;
    std::optional<HRESULT> entorno, controlador;
    std::string version_motor;
    std::optional<std::string> id_script, resultado_script;
    std::vector<std::pair<UINT64, bool>> completadas;
    std::vector<std::string> iniciadas;
    std::vector<MensajeRecibido> mensajes;
    std::vector<int> fallos;
    // Every handler must come on the UI thread, never inside a call of ours.
    int fuera_de_hilo = 0, dentro_de_llamada = 0;

    template <class P>
    bool esperar(P p, std::chrono::seconds limite = std::chrono::seconds(60)) {
        std::unique_lock l(m);
        return cv.wait_for(l, limite, [&] { return p(*this); });
    }
    template <class F>
    void anotar(F f) {
        {
            std::lock_guard l(m);
            f(*this);
        }
        cv.notify_all();
    }
};

using Crear = std::function<HRESULT(ICoreWebView2EnvironmentOptions*,
                                    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>;

// The host, every step on the UI thread.
class Anfitrion {
public:
    explicit Anfitrion(Crear crear) : crear_(std::move(crear)) {}
    ~Anfitrion() {
        std::promise<void> listo;
        ui_.ejecutar([&] {
            if (controlador_) controlador_->Close();
            vista_ = {};
            controlador_ = {};
            entorno_ = {};
            if (ventana_) ::DestroyWindow(ventana_);
            listo.set_value();
        });
        listo.get_future().wait();
    }

    Visto visto;
    Ref<Opciones> opciones{new Opciones};

    void arrancar() {
        ui_.ejecutar([this] {
            ventana_ = ::CreateWindowExW(0, L"STATIC", L"Anfitrión de prueba", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                                         nullptr, nullptr, nullptr, nullptr);
            llamando_ = true;
            HRESULT hr = crear_(opciones.get(), nuevo<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                                      HRESULT, ICoreWebView2Environment*>(
                                                    [this](HRESULT hr, ICoreWebView2Environment* e) {
                                                        return con_entorno(hr, e);
                                                    }));
            llamando_ = false;
            if (FAILED(hr)) visto.anotar([hr](Visto& v) { v.entorno = hr; });
        });
    }

    void ejecutar_script(const std::wstring& js) {
        ui_.ejecutar([this, js] {
            llamando_ = true;
            vista_->ExecuteScript(js.c_str(),
                                  nuevo<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
                                      [this](HRESULT, LPCWSTR r) {
                                          visto.anotar([&](Visto& v) { v.resultado_script = utf8(r); });
                                          return S_OK;
                                      }));
            llamando_ = false;
        });
    }

    DWORD hilo_ui() const { return ui_.id(); }
    HWND ventana() const { return ventana_; }

private:
    // A handler that also checks where and when it runs.
    template <class H, class... A>
    Ref<H> nuevo_ref(std::function<HRESULT(A...)> f) {
        return Ref<H>(new Manejador<H, A...>([this, f](A... a) {
            if (::GetCurrentThreadId() != ui_.id()) visto.anotar([](Visto& v) { ++v.fuera_de_hilo; });
            if (llamando_) visto.anotar([](Visto& v) { ++v.dentro_de_llamada; });
            return f(a...);
        }));
    }
    // Kept alive here: the engine takes its own reference.
    template <class H, class... A, class F>
    H* nuevo(F f) {
        auto r = nuevo_ref<H, A...>(std::function<HRESULT(A...)>(std::move(f)));
        manejadores_.push_back(Ref<IUnknown>::sumar(r.get()));
        return r.get();
    }

    HRESULT con_entorno(HRESULT hr, ICoreWebView2Environment* e) {
        visto.anotar([hr](Visto& v) { v.entorno = hr; });
        if (FAILED(hr)) return S_OK;
        entorno_ = Ref<ICoreWebView2Environment>::sumar(e);
        LPWSTR version = nullptr;
        e->get_BrowserVersionString(&version);
        visto.anotar([&](Visto& v) { v.version_motor = utf8(tomar_salida(version)); });
        llamando_ = true;
        e->CreateCoreWebView2Controller(ventana_,
                                        nuevo<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                              ICoreWebView2Controller*>(
                                            [this](HRESULT hr, ICoreWebView2Controller* c) {
                                                return con_controlador(hr, c);
                                            }));
        llamando_ = false;
        return S_OK;
    }

    HRESULT con_controlador(HRESULT hr, ICoreWebView2Controller* c) {
        visto.anotar([hr](Visto& v) { v.controlador = hr; });
        if (FAILED(hr)) return S_OK;
        llamando_ = true;
        controlador_ = Ref<ICoreWebView2Controller>::sumar(c);
        RECT r{0, 0, 640, 480};
        c->put_Bounds(r);
        c->get_CoreWebView2(vista_.poner());
        Ref<ICoreWebView2Settings> ajustes;
        vista_->get_Settings(ajustes.poner());
        ajustes->put_AreDevToolsEnabled(FALSE);
        vista_->AddScriptToExecuteOnDocumentCreated(
            L"if (window === window.top) { window.vantorel = {}; }",
            nuevo<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
                [this](HRESULT, LPCWSTR id) {
                    visto.anotar([&](Visto& v) { v.id_script = utf8(id); });
                    return S_OK;
                }));
        vista_->AddWebResourceRequestedFilter(L"https://app.vantorel/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        EventRegistrationToken t;
        vista_->add_WebResourceRequested(
            nuevo<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                  ICoreWebView2WebResourceRequestedEventArgs*>(
                [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) {
                    static const char pagina[] = "<p>hola</p>";
                    Ref<IStream> flujo(::SHCreateMemStream(reinterpret_cast<const BYTE*>(pagina), sizeof pagina - 1));
                    Ref<ICoreWebView2WebResourceResponse> r;
                    entorno_->CreateWebResourceResponse(flujo.get(), 200, L"OK", L"Content-Type: text/html",
                                                        r.poner());
                    return a->put_Response(r.get());
                }),
            &t);
        vista_->add_NavigationStarting(
            nuevo<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                  ICoreWebView2NavigationStartingEventArgs*>(
                [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
                    LPWSTR uri = nullptr;
                    a->get_Uri(&uri);
                    std::string u = utf8(tomar_salida(uri));
                    if (u.find("prohibido") != std::string::npos) a->put_Cancel(TRUE);
                    visto.anotar([&](Visto& v) { v.iniciadas.push_back(u); });
                    return S_OK;
                }),
            &t);
        vista_->add_NavigationCompleted(
            nuevo<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                  ICoreWebView2NavigationCompletedEventArgs*>(
                [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) {
                    BOOL exito = FALSE;
                    UINT64 id = 0;
                    a->get_IsSuccess(&exito);
                    a->get_NavigationId(&id);
                    visto.anotar([&](Visto& v) { v.completadas.emplace_back(id, exito != FALSE); });
                    return S_OK;
                }),
            &t);
        // The page's call answered the way the bridge does: a JSON reply.
        vista_->add_WebMessageReceived(
            nuevo<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                  ICoreWebView2WebMessageReceivedEventArgs*>(
                [this](ICoreWebView2* w, ICoreWebView2WebMessageReceivedEventArgs* a) {
                    MensajeRecibido m;
                    LPWSTR p = nullptr;
                    a->get_Source(&p);
                    m.origen = utf8(tomar_salida(p));
                    a->get_WebMessageAsJson(&p);
                    m.json = utf8(tomar_salida(p));
                    p = nullptr;
                    m.hr_texto = a->TryGetWebMessageAsString(&p);
                    m.texto = utf8(tomar_salida(p));
                    std::wstring respuesta = ancho("{\"eco\":" + m.json + "}");
                    w->PostWebMessageAsJson(respuesta.c_str());
                    visto.anotar([&](Visto& v) { v.mensajes.push_back(m); });
                    return S_OK;
                }),
            &t);
        vista_->add_ProcessFailed(nuevo<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                        ICoreWebView2ProcessFailedEventArgs*>(
                                      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) {
                                          COREWEBVIEW2_PROCESS_FAILED_KIND k{};
                                          a->get_ProcessFailedKind(&k);
                                          visto.anotar([&](Visto& v) { v.fallos.push_back(k); });
                                          return S_OK;
                                      }),
                                  &t);
        vista_->Navigate(ancho(INICIO).c_str());
        llamando_ = false;
        return S_OK;
    }

    Crear crear_;
    HiloUi ui_;
    HWND ventana_ = nullptr;
    bool llamando_ = false;
    Ref<ICoreWebView2Environment> entorno_;
    Ref<ICoreWebView2Controller> controlador_;
    Ref<ICoreWebView2> vista_;
    std::vector<Ref<IUnknown>> manejadores_;
};

fs::path carpeta_de_prueba(const std::string& nombre) {
    wchar_t tmp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, tmp);
    auto p = fs::path(tmp) / ancho("vantorel-motor-falso-" + nombre + "-" + std::to_string(::GetCurrentProcessId()));
    std::error_code e;
    fs::remove_all(p, e);
    fs::create_directories(p);
    return p;
}

// What the host's discovery reads: the registry value, then the client DLL
// below the folder it names.
fs::path dll_del_runtime_registrado() {
    wchar_t b[MAX_PATH * 2] = L"";
    DWORD largo = sizeof b;
    LONG r = ::RegGetValueW(HKEY_CURRENT_USER, RUNTIME_CLIENT_STATE_KEY, RUNTIME_FOLDER_VALUE,
                            RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, b, &largo);
    if (r != ERROR_SUCCESS) return {};
    return fs::path(b) / RUNTIME_CLIENT_DLL;
}

// The way in, by entry point.
Crear cargar(const std::string& punto, const fs::path& base) {
    if (punto == "cargador") {
        auto dll = prueba::instalar_como_cargador(base / L"programa");
        if (!dll) return {};
        HMODULE m = ::LoadLibraryW(dll->c_str());
        auto f = m ? reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(
                         reinterpret_cast<void*>(::GetProcAddress(m, CREATE_ENVIRONMENT_EXPORT)))
                   : nullptr;
        if (!f) return {};
        auto datos = (base / L"datos").wstring();
        return [f, datos](ICoreWebView2EnvironmentOptions* o,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
            return f(nullptr, datos.c_str(), o, h);
        };
    }
    if (!prueba::instalar_como_runtime(base)) return {};
    HMODULE m = ::LoadLibraryW(dll_del_runtime_registrado().c_str());
    auto f = m ? reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternalFn>(
                     reinterpret_cast<void*>(::GetProcAddress(m, CREATE_ENVIRONMENT_INTERNAL_EXPORT)))
               : nullptr;
    if (!f) return {};
    auto datos = (base / L"datos").wstring();
    return [f, datos](ICoreWebView2EnvironmentOptions* o,
                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
        return f(TRUE, RUNTIME_INSTALLED, datos.c_str(), o, h);
    };
}

class MotorFalso : public ::testing::TestWithParam<std::string> {
protected:
    void TearDown() override { prueba::desinstalar_runtime(); }
};

TEST_P(MotorFalso, HospedaUnaVistaYLaManejaDesdeElCanal) {
    const std::string punto = GetParam();
    auto base = carpeta_de_prueba(punto);
    auto canal = base / L"canal";
    prueba::preparar_canal(canal);
    Crear crear = cargar(punto, base);
    ASSERT_TRUE(crear) << "no se pudo cargar el motor falso como " << punto;

    // The client waits for the port file the environment's creation writes.
    prueba::ClienteMotorFalso cliente(canal);
    auto conectado = std::async(std::launch::async, [&] { return cliente.conectar(); });
    Anfitrion a(crear);
    a.arrancar();
    ASSERT_TRUE(conectado.get());
    ASSERT_TRUE(a.visto.esperar([](Visto& v) { return !v.completadas.empty() && v.id_script; }));
    {
        std::lock_guard l(a.visto.m);
        EXPECT_EQ(*a.visto.entorno, S_OK);
        EXPECT_EQ(*a.visto.controlador, S_OK);
        EXPECT_EQ(a.visto.version_motor, "120.0.2210.91");
        EXPECT_TRUE(a.visto.completadas[0].second);
    }

    json e = cliente.estado();
    ASSERT_TRUE(e["ok"]) << e.dump();
    ASSERT_EQ(e["entornos"].size(), 1u);
    auto& ent = e["entornos"][0];
    EXPECT_EQ(ent["punto_de_entrada"], punto);
    EXPECT_EQ(ent["argumentos"], ARGUMENTOS);
    EXPECT_EQ(ent["idioma"], "es-AR");
    EXPECT_EQ(ent["version_objetivo"], "120.0.2210.91");
    EXPECT_EQ(ent["carpeta_datos"], utf8((base / L"datos").wstring()));
    if (punto == "runtime") {
        EXPECT_EQ(ent["tipo_runtime"], RUNTIME_INSTALLED);
        EXPECT_EQ(ent["primer_argumento"], 1);
    } else {
        EXPECT_TRUE(ent["carpeta_navegador"].is_null());
    }
    ASSERT_EQ(e["vistas"].size(), 1u);
    auto& v = e["vistas"][0];
    EXPECT_EQ(v["id"], 1);
    EXPECT_EQ(v["ventana_padre"], reinterpret_cast<std::uintptr_t>(a.ventana()));
    EXPECT_EQ(v["titulo_padre"], "Anfitrión de prueba");
    EXPECT_EQ(v["clase_padre"].get<std::string>().size(), 6u);  // "Static", however the system spells it
    EXPECT_EQ(v["limites"]["derecha"], 640);
    EXPECT_EQ(v["ajustes"]["AreDevToolsEnabled"], false);
    EXPECT_EQ(v["ajustes"]["IsWebMessageEnabled"], true);
    EXPECT_EQ(v["fuente"], INICIO);
    ASSERT_EQ(v["scripts_agregados"].size(), 1u);
    EXPECT_EQ(v["scripts_agregados"][0]["texto"], "if (window === window.top) { window.vantorel = {}; }");
    EXPECT_EQ(v["scripts_agregados"][0]["id"], *a.visto.id_script);
    ASSERT_EQ(v["navegaciones"].size(), 1u);
    EXPECT_EQ(v["navegaciones"][0]["uri"], INICIO);
    EXPECT_EQ(v["navegaciones"][0]["cancelada"], false);
    EXPECT_EQ(v["navegaciones"][0]["completada"], true);
    ASSERT_EQ(v["recursos"].size(), 1u);
    auto& rec = v["recursos"][0];
    EXPECT_EQ(rec["uri"], INICIO);
    EXPECT_EQ(rec["metodo"], "GET");
    EXPECT_EQ(rec["respuesta"]["estado"], 200);
    EXPECT_EQ(rec["respuesta"]["razon"], "OK");
    EXPECT_EQ(rec["respuesta"]["cabeceras"], "Content-Type: text/html");
    EXPECT_EQ(rec["respuesta"]["bytes"], 11);
    EXPECT_EQ(rec["respuesta"]["contenido_base64"], "PHA+aG9sYTwvcD4=");

    // The page's message from the top document reaches the handler, whose
    // reply is what the page gets back.
    json r = cliente.publicar_json(1, INICIO, "principal", R"({"llamada":"ping","n":1})");
    EXPECT_EQ(r["entregado"], true) << r.dump();
    {
        std::lock_guard l(a.visto.m);
        ASSERT_EQ(a.visto.mensajes.size(), 1u);
        EXPECT_EQ(a.visto.mensajes[0].origen, INICIO);
        EXPECT_EQ(a.visto.mensajes[0].json, R"({"llamada":"ping","n":1})");
        EXPECT_EQ(a.visto.mensajes[0].hr_texto, E_INVALIDARG);
    }
    json m = cliente.esperar_mensajes(1, 0);
    ASSERT_EQ(m["mensajes"].size(), 1u) << m.dump();
    EXPECT_EQ(m["mensajes"][0]["indice"], 0);
    EXPECT_EQ(m["mensajes"][0]["tipo"], "json");
    EXPECT_EQ(m["mensajes"][0]["contenido"], R"({"eco":{"llamada":"ping","n":1}})");

    r = cliente.publicar_texto(1, INICIO, "principal", "hola \"mundo\"");
    EXPECT_EQ(r["entregado"], true);
    {
        std::lock_guard l(a.visto.m);
        ASSERT_EQ(a.visto.mensajes.size(), 2u);
        EXPECT_EQ(a.visto.mensajes[1].hr_texto, S_OK);
        EXPECT_EQ(a.visto.mensajes[1].texto, "hola \"mundo\"");
        EXPECT_EQ(a.visto.mensajes[1].json, R"("hola \"mundo\"")");
    }
    EXPECT_EQ(cliente.esperar_mensajes(1, 1)["mensajes"][0]["indice"], 1);

    // An iframe's message never reaches the view's handler.
    r = cliente.publicar_json(1, "https://ajeno.example/marco.html", "iframe", R"({"llamada":"robar"})");
    EXPECT_EQ(r["entregado"], false);
    EXPECT_EQ(cliente.esperar_mensajes(1, 2, 200)["mensajes"].size(), 0u);
    {
        std::lock_guard l(a.visto.m);
        EXPECT_EQ(a.visto.mensajes.size(), 2u);
    }

    r = cliente.fallar_proceso(1, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    EXPECT_EQ(r["manejadores"], 1) << r.dump();
    {
        std::lock_guard l(a.visto.m);
        EXPECT_EQ(a.visto.fallos, std::vector<int>{COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED});
    }

    // Page-driven navigations: one the host cancels, one outside the filter.
    r = cliente.navegar(1, "https://app.vantorel/prohibido.html");
    EXPECT_EQ(r["navegacion"]["cancelada"], true) << r.dump();
    EXPECT_EQ(r["navegacion"]["completada"], false);
    r = cliente.navegar(1, "https://otro.example/", true);
    EXPECT_EQ(r["navegacion"]["completada"], true) << r.dump();
    EXPECT_EQ(r["navegacion"]["redirigida"], true);

    ASSERT_TRUE(cliente.respuesta_script(1, R"({"listo":42})")["ok"]);
    a.ejecutar_script(L"document.title");
    ASSERT_TRUE(a.visto.esperar([](Visto& v) { return v.resultado_script.has_value(); }));

    // A script the page asks for goes through the filter and its context.
    r = cliente.pedir_recurso(1, "https://app.vantorel/app.js", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT);
    EXPECT_EQ(r["recurso"]["respuesta"]["estado"], 200) << r.dump();
    EXPECT_EQ(r["recurso"]["contexto"], COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT);
    EXPECT_TRUE(r["recurso"]["navegacion"].is_null());
    r = cliente.pedir_recurso(1, "https://otro.example/app.js");
    EXPECT_TRUE(r["ok"]) << r.dump();
    EXPECT_TRUE(r["recurso"].is_null());

    e = cliente.estado();
    auto& v2 = e["vistas"][0];
    EXPECT_EQ(v2["fuente"], "https://otro.example/");
    EXPECT_EQ(v2["navegaciones"].size(), 3u);
    // Neither later navigation was served by the host; the script was.
    ASSERT_EQ(v2["recursos"].size(), 2u);
    EXPECT_EQ(v2["recursos"][1]["uri"], "https://app.vantorel/app.js");
    EXPECT_EQ(v2["scripts_ejecutados"], json::array({"document.title"}));
    ASSERT_EQ(v2["mensajes_de_pagina"].size(), 3u);
    EXPECT_EQ(v2["mensajes_de_pagina"][2]["marco"], "iframe");
    EXPECT_EQ(v2["mensajes_de_pagina"][2]["entregado"], false);

    std::lock_guard l(a.visto.m);
    EXPECT_EQ(*a.visto.resultado_script, R"({"listo":42})");
    ASSERT_EQ(a.visto.completadas.size(), 3u);
    EXPECT_FALSE(a.visto.completadas[1].second);
    EXPECT_EQ(a.visto.completadas[1].first, v2["navegaciones"][1]["id"].get<UINT64>());
    EXPECT_TRUE(a.visto.completadas[2].second);
    EXPECT_EQ(a.visto.iniciadas,
              (std::vector<std::string>{INICIO, "https://app.vantorel/prohibido.html", "https://otro.example/"}));
    EXPECT_EQ(a.visto.fuera_de_hilo, 0);
    EXPECT_EQ(a.visto.dentro_de_llamada, 0);
}

INSTANTIATE_TEST_SUITE_P(PorPuntoDeEntrada, MotorFalso, ::testing::Values("cargador", "runtime"));

// Creation failing the ways the tests ask for, and the way the real runtime
// does on a null target version: always through the handler.
struct CasoDeFalla {
    const wchar_t* interruptor;
    bool version_nula;
    bool en_el_entorno;
    HRESULT esperado;
    const char* motivo;
};

TEST(MotorFalsoFallas, LaCreacionFallaPorElManejador) {
    const CasoDeFalla casos[] = {
        {L"entorno", false, true, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "entorno"},
        {L"controlador", false, false, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "controlador"},
        {nullptr, true, true, E_INVALIDARG, "version_objetivo_nula"},
    };
    auto base = carpeta_de_prueba("fallas");
    for (const std::string punto : {"cargador", "runtime"}) {
        // Each copy of the DLL is a module of its own, with a channel of its own.
        auto canal = base / ancho(punto) / L"canal";
        prueba::preparar_canal(canal);
        Crear crear = cargar(punto, base / ancho(punto));
        ASSERT_TRUE(crear) << punto;
        for (const auto& c : casos) {
            SCOPED_TRACE(punto + " / " + c.motivo);
            ::SetEnvironmentVariableW(L"VANTOREL_MOTOR_FALSO_FALLA", c.interruptor);
            Anfitrion a(crear);
            if (c.version_nula) a.opciones->version.reset();
            a.arrancar();
            ASSERT_TRUE(a.visto.esperar([&](Visto& v) { return c.en_el_entorno ? !!v.entorno : !!v.controlador; }));
            std::lock_guard l(a.visto.m);
            EXPECT_EQ(c.en_el_entorno ? *a.visto.entorno : *a.visto.controlador, c.esperado);
            if (!c.en_el_entorno) {
                EXPECT_EQ(*a.visto.entorno, S_OK);
            }
            EXPECT_EQ(a.visto.dentro_de_llamada, 0);
        }
        ::SetEnvironmentVariableW(L"VANTOREL_MOTOR_FALSO_FALLA", nullptr);

        prueba::ClienteMotorFalso cliente(canal);
        ASSERT_TRUE(cliente.conectar());
        json fallos = cliente.estado()["fallos"];
        std::vector<std::string> motivos;
        for (auto& f : fallos) motivos.push_back(f["motivo"]);
        EXPECT_EQ(motivos, (std::vector<std::string>{"entorno", "controlador", "version_objetivo_nula"}));
        ASSERT_EQ(fallos.size(), 3u);
        EXPECT_EQ(fallos[2]["hresult"], static_cast<std::uint32_t>(E_INVALIDARG));
    }
    prueba::desinstalar_runtime();
}

// The engine wants its environment's thread in a single-threaded apartment;
// a host that gets that wrong is told on the spot, and never called back.
TEST(MotorFalsoFallas, UnHiloSinApartamentoUnicoEsRechazado) {
    auto base = carpeta_de_prueba("apartamentos");
    prueba::preparar_canal(base / L"canal");
    Crear crear = cargar("cargador", base);
    ASSERT_TRUE(crear);
    const struct {
        std::optional<DWORD> com;
        HRESULT esperado;
    } casos[] = {{COINIT_MULTITHREADED, RPC_E_CHANGED_MODE}, {std::nullopt, CO_E_NOTINITIALIZED}};
    for (const auto& c : casos) {
        HRESULT hr = S_OK;
        int invocado = 0;
        std::thread([&] {
            if (c.com) ::CoInitializeEx(nullptr, *c.com);
            {
                Ref<Opciones> o(new Opciones);
                Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> h(
                    new Manejador<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                  ICoreWebView2Environment*>([&](HRESULT, ICoreWebView2Environment*) {
                        ++invocado;
                        return S_OK;
                    }));
                hr = crear(o.get(), h.get());
            }
            if (c.com) ::CoUninitialize();
        }).join();
        EXPECT_EQ(hr, c.esperado);
        EXPECT_EQ(invocado, 0);
    }
}

}  // namespace
