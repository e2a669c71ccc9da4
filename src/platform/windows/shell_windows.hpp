#pragma once
// The Win32 shell's insides: the UI thread's loop with its hidden control
// window (shell_windows.cpp), the top-level windows (ventanas_windows.cpp)
// and the tray icon (bandeja_windows.cpp). Backend-private.
#include "platform/ejecutor_ui.hpp"
#include "platform/shell.hpp"

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::windows_backend {

// Messages of the control window.
inline constexpr UINT MENSAJE_ENCARGOS = WM_APP + 1;  // the executor has work
inline constexpr UINT MENSAJE_BANDEJA = WM_APP + 2;   // the tray icon was clicked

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

struct VentanaWin {
    std::string label;
    HWND hwnd = nullptr;
    WindowOptions opciones;
};

class ShellWindows final : public Shell, public std::enable_shared_from_this<ShellWindows> {
public:
    ~ShellWindows() override;

    void set_window_event_handler(WindowEventHandler handler) override;
    void set_termination_handler(TerminationHandler handler) override;
    void set_ipc_handler(IpcHandler handler) override;
    void set_embedded_page(EmbeddedPage page) override;
    void set_default_icon(Icon icon) override;
    std::optional<Icon> default_icon() override;

    Resultado<int> run(SetupHook setup) override;
    void exit(int status) override;
    void run_on_ui(std::function<void()> fn) override;
    Resultado<std::filesystem::path> resource_dir() override;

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

    EjecutorUi ejecutor_{[this] { despertar(); }};
    std::mutex m_;
    HWND control_ = nullptr;  // set once, before the loop; read from any thread
    std::optional<int> estado_salida_;
    WindowEventHandler manejador_;
    TerminationHandler manejador_cierre_;
    IpcHandler ipc_;
    std::optional<EmbeddedPage> pagina_;
    std::optional<Icon> icono_;
    std::vector<std::unique_ptr<VentanaWin>> ventanas_;

    // UI thread only.
    HICON icono_ventanas_ = nullptr;
    UINT mensaje_barra_creada_ = 0;  // "TaskbarCreated"
    std::unique_ptr<Bandeja> bandeja_;
};

}  // namespace vantorel::windows_backend
