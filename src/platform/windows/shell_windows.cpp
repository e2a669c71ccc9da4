// The Win32 shell's UI thread: the message loop, a hidden control window that
// receives the executor's wake-ups, the tray's clicks and the requests to end
// the program (WM_CLOSE from `taskkill`, a logout or a shutdown), and the
// settings the launcher makes on the shell.
#include "platform/windows/paginas_windows.hpp"
#include "platform/windows/plataforma_windows.hpp"
#include "platform/windows/shell_windows.hpp"
#include "shell/registro.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace vantorel::windows_backend {
namespace {

constexpr const wchar_t* CLASE_CONTROL = L"VantorelControl";

}  // namespace

void avisar(const std::string& mensaje) { registro::logger_de("plataforma_windows")->warn("{}", mensaje); }

std::string hresult(HRESULT hr) { return fmt::format("0x{:08X}", static_cast<std::uint32_t>(hr)); }

// The icon is made in run() and owned by this object. It stays null when no default icon was set
// or its pixels did not match its size.
ShellWindows::~ShellWindows() {
    if (icono_ventanas_) ::DestroyIcon(icono_ventanas_);
}

void ShellWindows::set_window_event_handler(WindowEventHandler handler) {
    std::lock_guard l(m_);
    manejador_ = std::move(handler);
}

// pedir_cierre_programa() copies the handler out under the same mutex and calls the copy after
// letting go, so a handler may be replaced from another thread, or call back into the shell,
// without a deadlock.
void ShellWindows::set_termination_handler(TerminationHandler handler) {
    std::lock_guard l(m_);
    manejador_cierre_ = std::move(handler);
}

void ShellWindows::set_embedded_page(EmbeddedPage page) {
    std::lock_guard l(m_);
    pagina_ = std::move(page);
}

void ShellWindows::set_default_icon(Icon icon) {
    std::lock_guard l(m_);
    icono_ = std::move(icon);
}

// Returns a copy, so the caller keeps nothing that m_ guards. The mutex is not recursive: call
// this without holding it, as run() does.
std::optional<Icon> ShellWindows::default_icon() {
    std::lock_guard l(m_);
    return icono_;
}

Resultado<std::filesystem::path> ShellWindows::resource_dir() {
    // 32768 characters is the longest path Win32 handles, so there is no retry with a larger
    // buffer. A truncated name comes back as n equal to the buffer size, which is why that counts
    // as a failure too.
    std::wstring ruta(32768, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
    if (n == 0 || n >= ruta.size())
        return fallo(fmt::format("no se pudo ubicar el ejecutable: {}", error_sistema(::GetLastError())));
    ruta.resize(n);
    return std::filesystem::path(ruta).parent_path();
}

Resultado<int> ShellWindows::run(SetupHook setup) {
    if (!ejecutor_.arrancar()) return fallo("el bucle de la interfaz ya se ejecutó una vez");
    // The web-view engine calls back on this thread, which must be a
    // single-threaded apartment.
    com_iniciado_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    HINSTANCE instancia = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW clase{};
    clase.cbSize = sizeof clase;
    clase.lpfnWndProc = &ShellWindows::al_mensaje_control;
    clase.hInstance = instancia;
    clase.lpszClassName = CLASE_CONTROL;
    if (!::RegisterClassExW(&clase) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ejecutor_.terminar();
        return fallo(fmt::format("no se pudo registrar la ventana de control: {}", error_sistema(::GetLastError())));
    }
    // A top-level window, never shown: `taskkill` without /F and the session's
    // end reach the program through it.
    HWND control = ::CreateWindowExW(0, CLASE_CONTROL, L"Vantorel", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                     instancia, this);
    if (!control) {
        ejecutor_.terminar();
        return fallo(fmt::format("no se pudo crear la ventana de control: {}", error_sistema(::GetLastError())));
    }
    {
        std::lock_guard l(m_);
        control_ = control;
    }
    paginas_ = std::make_unique<PaginasWindows>(*this, control);
    mensaje_barra_creada_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    ::ChangeWindowMessageFilterEx(control, mensaje_barra_creada_, MSGFLT_ALLOW, nullptr);
    if (auto icono = default_icon()) {
        icono_ventanas_ = icono_de(*icono);
        if (!icono_ventanas_) avisar("el ícono de ventana no tiene el tamaño que declara; se ignora");
    }

    if (const char* humo = std::getenv("VANTOREL_PRUEBA_HUMO"); humo && *humo) empezar_prueba_humo();

    Resultado<void> preparado;
    try {
        if (setup) preparado = setup();
    } catch (const std::exception& e) {
        preparado = fallo(e.what());
    }
    if (!preparado) {
        cerrar_todo();
        ejecutor_.terminar();
        terminar_com();
        return fallo(preparado.error());
    }

    despertar();  // work queued before the loop existed
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (paginas_->atajo(msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    cerrar_todo();
    ejecutor_.terminar();
    terminar_com();
    if (estado_humo_) return *estado_humo_;
    std::lock_guard l(m_);
    return estado_salida_.value_or(0);
}

Resultado<void> ShellWindows::check_web_engine() {
    if (motor_) return {};
    auto motor = cargar_motor();
    if (!motor) {
        registro::logger_de("plataforma_windows")->error("{}", motor.error());
        ::MessageBoxW(nullptr, ancho(SIN_MOTOR_WEB).c_str(), L"Vantorel", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    }
    return motor;
}

// The engine's objects go before the apartment they live in.
void ShellWindows::terminar_com() {
    puente_->cerrar_todas();
    entornos_.clear();
    if (com_iniciado_) ::CoUninitialize();
    com_iniciado_ = false;
}

void ShellWindows::exit(int status) {
    {
        std::lock_guard l(m_);
        // The first status wins: exit(3) followed by exit(0) makes run() return 3.
        if (!estado_salida_) estado_salida_ = status;
    }
    // Always through the queue, even on the UI thread: the caller may be a
    // handler of the very window about to be destroyed.
    ejecutor_.encolar(
        [this] {
            // The loop inside WM_ENDSESSION waits for this mark. WM_QUIT is posted last, once the
            // windows are destroyed, and it ends the loop in run().
            ejecutor_.marcar_saliendo();
            cerrar_todo();
            ::PostQuitMessage(0);
        },
        nullptr, true);
}

void ShellWindows::run_on_ui(std::function<void()> fn) { ejecutor_.encolar(std::move(fn), nullptr, true); }

void ShellWindows::run_modal_later(std::function<void()> fn) {
    modales_.push_back(std::move(fn));
    ::PostMessageW(control_, MENSAJE_MODAL, 0, 0);
}

void ShellWindows::despertar() {
    HWND control;
    {
        // The handle is copied under the lock and used outside it. PostMessageW may be called from
        // any thread and does not wait for the UI thread.
        std::lock_guard l(m_);
        control = control_;
    }
    if (control) ::PostMessageW(control, MENSAJE_ENCARGOS, 0, 0);
}

Resultado<void> ShellWindows::create_tray(const Icon& icon, const std::vector<TrayMenuItem>& items,
                                          MenuHandler on_menu) {
    // Everything is captured by value, so the task does not depend on the caller's references.
    return ejecutor_.en_ui<void>([this, icon, items, on_menu]() -> Resultado<void> {
        // The old icon goes before the new one is tried, so a failure leaves the program with no
        // tray icon.
        bandeja_.reset();  // one icon at most
        auto b = Bandeja::crear(control_, icon, items, on_menu);
        if (!b) return fallo(b.error());
        bandeja_ = std::move(*b);
        return {};
    });
}

// One shutdown can ask twice, first for WM_QUERYENDSESSION and then for WM_ENDSESSION, so the
// handler must accept repeated calls. Without a handler the program ends with status 0.
void ShellWindows::pedir_cierre_programa(const char* pedido) {
    TerminationHandler h;
    {
        std::lock_guard l(m_);
        h = manejador_cierre_;
    }
    if (h)
        h(pedido);
    else
        exit(0);
}

LRESULT CALLBACK ShellWindows::al_mensaje_control(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_NCCREATE brings the `this` given to CreateWindowExW; storing it in the window lets later
    // messages find their shell. A top-level window receives WM_GETMINMAXINFO even earlier, hence
    // the null check below.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* shell = reinterpret_cast<ShellWindows*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!shell) return ::DefWindowProcW(hwnd, msg, wp, lp);
    return shell->mensaje_control(hwnd, msg, wp, lp);
}

LRESULT ShellWindows::mensaje_control(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case MENSAJE_ENCARGOS:
            ejecutor_.vaciar();
            return 0;
        case MENSAJE_BANDEJA:
            if (bandeja_) bandeja_->al_clic(lp);
            return 0;
        case MENSAJE_MODAL:
            if (!modales_.empty()) {
                auto fn = std::move(modales_.front());
                modales_.pop_front();
                if (!ejecutor_.saliendo()) fn();
            }
            return 0;
        case MENSAJE_BANDEJA_PAGINA:
            if (paginas_) paginas_->al_clic_bandeja(wp, lp);
            return 0;
        case WM_TIMER:
            if (wp == TEMPORIZADOR_HUMO)
                fin_prueba_humo({{"ok", false}, {"error", "la página de \"main\" no respondió a tiempo"}});
            return 0;
        case WM_CLOSE:
            pedir_cierre_programa("WM_CLOSE");
            return 0;
        case WM_QUERYENDSESSION:
            // The session may end: the quit starts now, while the services can still be told.
            pedir_cierre_programa("WM_QUERYENDSESSION");
            return TRUE;
        case WM_ENDSESSION:
            if (wp) {
                // Returning lets the system end the process: first the quit under
                // way runs to its end, with this loop still serving it.
                pedir_cierre_programa("WM_ENDSESSION");
                MSG m;
                while (!ejecutor_.saliendo()) {
                    if (::GetMessageW(&m, nullptr, 0, 0) <= 0) {
                        ::PostQuitMessage(0);
                        break;
                    }
                    ::TranslateMessage(&m);
                    ::DispatchMessageW(&m);
                }
            }
            return 0;
        default:
            if (msg == mensaje_barra_creada_ && msg != 0) {
                if (bandeja_) bandeja_->volver_a_agregar();
                if (paginas_) paginas_->barra_de_tareas_creada();
                return 0;
            }
            return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
}

void ShellWindows::cerrar_todo() {
    std::vector<HWND> hwnds;
    {
        std::lock_guard l(m_);
        // DestroyWindow calls the window's procedure before it returns, so the handles are copied
        // first: m_ is then free and the loop does not walk ventanas_ while windows go away. Call
        // this on the UI thread, as a window can be destroyed only by the thread that created it.
        for (auto& v : ventanas_) hwnds.push_back(v->hwnd);
    }
    for (HWND h : hwnds) ::DestroyWindow(h);
    bandeja_.reset();
}

PageNatives* ShellWindows::page_natives() { return paginas_.get(); }

std::shared_ptr<Shell> crear_shell() {
    auto shell = std::make_shared<ShellWindows>();
    shell->iniciar_puente();
    return shell;
}

}  // namespace vantorel::windows_backend
