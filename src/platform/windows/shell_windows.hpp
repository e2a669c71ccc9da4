#pragma once
// The Win32 shell's insides: the UI thread's loop with its hidden control
// window (shell_windows.cpp), the top-level windows (ventanas_windows.cpp),
// their web views and the page bridge's hooks (vistas_windows.cpp) and the
// tray icon (bandeja_windows.cpp). Backend-private.
#include "platform/ejecutor_ui.hpp"
#include "platform/shell.hpp"
#include "platform/windows/motor_web_windows.hpp"
#include "puente/puente.hpp"

#include <nlohmann/json.hpp>
#include <windows.h>
#include <wrl/client.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <deque>
#include <vector>

namespace vantorel::windows_backend {

// Messages of the control window.
inline constexpr UINT MENSAJE_ENCARGOS = WM_APP + 1;  // the executor has work
inline constexpr UINT MENSAJE_BANDEJA = WM_APP + 2;   // the tray icon was clicked
inline constexpr UINT MENSAJE_MODAL = WM_APP + 4;     // a menu or dialog waits to be shown
inline constexpr UINT_PTR TEMPORIZADOR_HUMO = 1;     // the smoke test's time is up
inline constexpr UINT ESPERA_HUMO_MS = 120000;

// A warning of the Windows shell in the log.
void avisar(const std::string& mensaje);
// An HRESULT as the log shows it ("0x80004005").
std::string hresult(HRESULT hr);

// An icon made from RGBA pixels; nullptr when the pixels do not match the size.
HICON icono_de(const Icon& icono);

class Bandeja {
public:
    static Resultado<std::unique_ptr<Bandeja>> crear(HWND dueno, const Icon& icono,
                                                     std::vector<TrayMenuItem> items, Shell::MenuHandler al_elegir);
    ~Bandeja();
    // The taskbar came back (Explorer restarted): the icon is added again.
    void volver_a_agregar();
    void al_clic(LPARAM evento);

private:
    Bandeja() = default;
    bool agregar();
    HWND dueno_ = nullptr;
    HICON icono_ = nullptr;
    std::vector<TrayMenuItem> items_;
    Shell::MenuHandler al_elegir_;
};

using Microsoft::WRL::ComPtr;

struct VentanaWin {
    std::string label;
    HWND hwnd = nullptr;
    WindowOptions opciones;
    // The web view, once the engine made it. UI thread only.
    ComPtr<webview2::ICoreWebView2Controller> controlador;
    ComPtr<webview2::ICoreWebView2> vista;
    ComPtr<webview2::ICoreWebView2Environment> entorno;  // the one that made it
    std::string destino;         // the address to load as soon as the view can
    int scripts_pendientes = 0;  // the bridge's scripts not yet confirmed: the load waits for them
};

// One engine environment per set of browser arguments (the engine takes them
// per environment, and each needs a data folder of its own).
struct EntornoWeb {
    std::string argumentos;
    std::wstring carpeta_datos;
    ComPtr<webview2::ICoreWebView2Environment> entorno;
    bool creando = false;
    std::vector<std::string> esperando;  // labels of the windows waiting for it
};

class PaginasWindows;  // paginas_windows.hpp

class ShellWindows final : public Shell, public puente::Motor, public std::enable_shared_from_this<ShellWindows> {
public:
    ~ShellWindows() override;
    // Right after construction: the bridge needs the shell's own reference.
    void iniciar_puente();

    void set_window_event_handler(WindowEventHandler handler) override;
    void set_termination_handler(TerminationHandler handler) override;
    void set_ipc_handler(IpcHandler handler) override;
    void set_embedded_page(EmbeddedPage page) override;
    void set_default_icon(Icon icon) override;
    std::optional<Icon> default_icon() override;

    Resultado<int> run(SetupHook setup) override;
    void exit(int status) override;
    void run_on_ui(std::function<void()> fn) override;
    // Runs `fn`, which shows something modal (a pop-up menu, a dialog), from a
    // message of the loop of its own rather than inside the executor's batch:
    // its modal loop then still runs what is queued after it (the page's answer,
    // other windows' calls). UI thread.
    void run_modal_later(std::function<void()> fn);
    Resultado<std::filesystem::path> resource_dir() override;
    Resultado<void> check_web_engine() override;

    Resultado<void> create_window(const WindowOptions& options) override;
    bool has_window(const std::string& label) override;
    std::vector<std::string> window_labels() override;
    Resultado<void> show(const std::string& label) override;
    Resultado<void> hide(const std::string& label) override;
    Resultado<void> unminimize(const std::string& label) override;
    Resultado<void> center(const std::string& label) override;
    Resultado<void> focus(const std::string& label) override;
    Resultado<bool> is_maximized(const std::string& label) override;
    Resultado<void> reload(const std::string& label) override;

    Resultado<void> create_tray(const Icon& icon, const std::vector<TrayMenuItem>& items,
                                MenuHandler on_menu) override;

    Resultado<std::string> engine_version() override;
    Resultado<std::string> with_window(const std::string& label, WindowWork work) override;
    Resultado<void> open_uri(const std::string& uri) override;
    // The launcher is installed from an NSIS installer.
    std::string bundle_type() override { return "nsis"; }

    // Once the loop runs.
    PageNatives* page_natives() override;
    // UI thread: the window of `label`, its web view (nullptr: none yet), and
    // the view fitted again to the client area (a menu bar came or went).
    HWND hwnd_de(const std::string& label);
    webview2::ICoreWebView2* vista_de(const std::string& label);
    void ajustar_vista_de(const std::string& label);
    // The page of `label` went (a new document, or its window): what was on
    // show for it comes down, and the shell's state for it goes.
    void olvidar_pagina(const std::string& label);

    bool channel_open(const std::string& label, std::uint64_t channel) override;
    Resultado<void> send_to_channel(const std::string& label, std::uint64_t channel,
                                    const std::string& message_json) override;

    // The bridge's hooks.
    bool en_hilo_ui() override;
    bool encargar_en_ui(std::function<void()> fn) override;
    std::optional<std::string> fuera_de_servicio() override;
    void inyectar(const std::string& label, const puente::ScriptPagina& script) override;
    void publicar(const std::string& label, const std::string& texto, std::function<void(bool)> hecho) override;
    // UI thread: a web message (JSON text) to the page of `label`.
    void responder_a_pagina(const std::string& label, const std::string& json);

    static LRESULT CALLBACK al_mensaje_control(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK al_mensaje_ventana(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

private:
    template <class T>
    Resultado<T> con_ventana(const std::string& label, std::function<Resultado<T>(VentanaWin&)> fn);

    // UI thread.
    Resultado<void> crear_ventana(const WindowOptions& o);
    VentanaWin* buscar(const std::string& label);
    VentanaWin* buscar(HWND hwnd);
    LRESULT mensaje_ventana(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT mensaje_control(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    bool notificar(const std::string& label, WindowEvent evento);
    void pedir_cierre_programa(const char* pedido);
    void cerrar_todo();
    void despertar();
    void terminar_com();

    // The web views (vistas_windows.cpp). UI thread.
    Resultado<void> cargar_motor();
    void pedir_vista(const std::string& label);
    void al_crear_entorno(const std::string& argumentos, HRESULT hr, webview2::ICoreWebView2Environment* entorno);
    void crear_controlador(const std::string& label, webview2::ICoreWebView2Environment* entorno);
    void al_crear_controlador(const std::string& label, HRESULT hr, webview2::ICoreWebView2Controller* controlador);
    void escuchar_vista(VentanaWin& v);
    void navegar_si_lista(VentanaWin& v);
    void ajustar_vista(VentanaWin& v);
    void soltar_vista(VentanaWin& v);
    void recargar(const std::string& label);
    void al_mensaje_pagina(const std::string& label, webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
    void al_fallar_proceso(const std::string& label, webview2::COREWEBVIEW2_PROCESS_FAILED_KIND tipo);
    void servir_propio(webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
    // With VANTOREL_PRUEBA_HUMO set: `main`'s page makes one call through the
    // bridge and the program ends with its outcome (0 answered, 1 failed or
    // no answer in time).
    void empezar_prueba_humo();
    void fin_prueba_humo(const nlohmann::json& resultado);

    EjecutorUi ejecutor_{[this] { despertar(); }};
    std::deque<std::function<void()>> modales_;  // UI thread
    std::mutex m_;
    HWND control_ = nullptr;  // set once, before the loop; read from any thread
    std::optional<int> estado_salida_;
    WindowEventHandler manejador_;
    TerminationHandler manejador_cierre_;
    std::optional<EmbeddedPage> pagina_;
    std::optional<Icon> icono_;
    std::vector<std::unique_ptr<VentanaWin>> ventanas_;

    // UI thread only.
    HICON icono_ventanas_ = nullptr;
    UINT mensaje_barra_creada_ = 0;  // "TaskbarCreated"
    std::unique_ptr<Bandeja> bandeja_;
    std::optional<MotorWeb> motor_;
    std::vector<EntornoWeb> entornos_;
    bool com_iniciado_ = false;
    bool prueba_humo_ = false;
    bool humo_lanzado_ = false;
    std::optional<int> estado_humo_;

    std::unique_ptr<PaginasWindows> paginas_;

    std::shared_ptr<puente::Puente> puente_;
};

// The own origin's address: the engine asks the shell for everything under it.
inline constexpr const char* ESQUEMA_PROPIO = "https";
inline constexpr const char* HOST_PROPIO = "vantorel.localhost";

}  // namespace vantorel::windows_backend
