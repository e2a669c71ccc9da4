// The shell's top-level windows. Sizes in the options are logical pixels:
// the process is per-monitor DPI aware, so they are scaled here.
#include "platform/windows/paginas_windows.hpp"
#include "platform/windows/plataforma_windows.hpp"
#include "platform/windows/shell_windows.hpp"
#include "platform/windows/ventana_nativa_windows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vantorel::windows_backend {
namespace {

constexpr const wchar_t* CLASE_VENTANA = L"VantorelVentana";

std::string sin_ventana(const std::string& label) {
    return fmt::format("no hay ninguna ventana con la etiqueta \"{}\"", label);
}

int escalar(double logicos, UINT dpi) { return static_cast<int>(std::lround(logicos * dpi / 96.0)); }

RECT area_de_trabajo(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(monitor, &info)) {
        RECT r{};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
        return r;
    }
    return info.rcWork;
}

HMONITOR monitor_principal() { return ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY); }

bool registrar_clase() {
    WNDCLASSEXW clase{};
    clase.cbSize = sizeof clase;
    clase.lpfnWndProc = &ShellWindows::al_mensaje_ventana;
    clase.hInstance = ::GetModuleHandleW(nullptr);
    clase.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    clase.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    clase.lpszClassName = CLASE_VENTANA;
    return ::RegisterClassExW(&clase) || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

template <class T>
Resultado<T> ShellWindows::con_ventana(const std::string& label, std::function<Resultado<T>(VentanaWin&)> fn) {
    return ejecutor_.en_ui<T>([this, label, fn = std::move(fn)]() -> Resultado<T> {
        VentanaWin* v = buscar(label);
        if (!v) return fallo(sin_ventana(label));
        return fn(*v);
    });
}

VentanaWin* ShellWindows::buscar(const std::string& label) {
    std::lock_guard l(m_);
    for (auto& v : ventanas_)
        if (v->label == label) return v.get();
    return nullptr;
}

VentanaWin* ShellWindows::buscar(HWND hwnd) {
    std::lock_guard l(m_);
    for (auto& v : ventanas_)
        if (v->hwnd == hwnd) return v.get();
    return nullptr;
}

Resultado<void> ShellWindows::create_window(const WindowOptions& options) {
    return ejecutor_.en_ui<void>([this, options]() -> Resultado<void> { return crear_ventana(options); });
}

Resultado<void> ShellWindows::crear_ventana(const WindowOptions& o) {
    if (buscar(o.label)) return fallo(fmt::format("ya existe una ventana con la etiqueta \"{}\"", o.label));
    if (!registrar_clase())
        return fallo(fmt::format("no se pudo registrar la clase de ventana: {}", error_sistema(::GetLastError())));

    // Without a frame the window keeps its resizable border, and with it the
    // system's snapping.
    DWORD estilo = o.decorations ? WS_OVERLAPPEDWINDOW
                                 : (WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    DWORD extendido = o.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;

    HMONITOR monitor = monitor_principal();
    const UINT dpi = ::GetDpiForSystem();
    const RECT trabajo = area_de_trabajo(monitor);
    int anchura = CW_USEDEFAULT, altura = CW_USEDEFAULT, x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (o.inner_size) {
        int w = escalar(o.inner_size->width, dpi);
        int h = escalar(o.inner_size->height, dpi);
        if (o.clamp_to_work_area) {
            w = std::min(w, static_cast<int>(trabajo.right - trabajo.left));
            h = std::min(h, static_cast<int>(trabajo.bottom - trabajo.top));
        }
        RECT r{0, 0, w, h};
        ::AdjustWindowRectExForDpi(&r, estilo, FALSE, extendido, dpi);
        anchura = r.right - r.left;
        altura = r.bottom - r.top;
        if (o.center) {
            x = trabajo.left + std::max(0, static_cast<int>(trabajo.right - trabajo.left) - anchura) / 2;
            y = trabajo.top + std::max(0, static_cast<int>(trabajo.bottom - trabajo.top) - altura) / 2;
        }
    }

    auto v = std::make_unique<VentanaWin>();
    v->label = o.label;
    v->opciones = o;
    VentanaWin* nueva = v.get();
    {
        std::lock_guard l(m_);
        ventanas_.push_back(std::move(v));
    }
    HWND hwnd = ::CreateWindowExW(extendido, CLASE_VENTANA, ancho(o.title).c_str(), estilo, x, y, anchura, altura,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!hwnd) {
        auto error = error_sistema(::GetLastError());
        std::lock_guard l(m_);
        std::erase_if(ventanas_, [&](const auto& w) { return w.get() == nueva; });
        return fallo(fmt::format("no se pudo crear la ventana: {}", error));
    }
    nueva->hwnd = hwnd;
    if (icono_ventanas_) {
        ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icono_ventanas_));
        ::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icono_ventanas_));
    }
    if (o.visible) {
        ::ShowWindow(hwnd, o.maximized ? SW_SHOWMAXIMIZED : (o.focused ? SW_SHOW : SW_SHOWNOACTIVATE));
        if (o.focused) ::SetForegroundWindow(hwnd);
    }
    // The view comes later, from the engine; it loads the page when it does.
    nueva->destino = o.url;
    pedir_vista(o.label);
    return {};
}

bool ShellWindows::has_window(const std::string& label) { return buscar(label) != nullptr; }

std::vector<std::string> ShellWindows::window_labels() {
    std::lock_guard l(m_);
    std::vector<std::string> r;
    for (auto& v : ventanas_) r.push_back(v->label);
    return r;
}

Resultado<void> ShellWindows::show(const std::string& label) {
    return con_ventana<void>(label, [](VentanaWin& v) -> Resultado<void> {
        ::ShowWindow(v.hwnd, SW_SHOW);
        return {};
    });
}

Resultado<void> ShellWindows::hide(const std::string& label) {
    return con_ventana<void>(label, [](VentanaWin& v) -> Resultado<void> {
        ::ShowWindow(v.hwnd, SW_HIDE);
        return {};
    });
}

Resultado<void> ShellWindows::unminimize(const std::string& label) {
    return con_ventana<void>(label, [](VentanaWin& v) -> Resultado<void> {
        if (::IsIconic(v.hwnd)) ::ShowWindow(v.hwnd, SW_RESTORE);
        return {};
    });
}

Resultado<void> ShellWindows::center(const std::string& label) {
    return con_ventana<void>(label, [](VentanaWin& v) -> Resultado<void> {
        RECT r{};
        if (!::GetWindowRect(v.hwnd, &r)) return fallo(error_sistema(::GetLastError()));
        const RECT t = area_de_trabajo(::MonitorFromWindow(v.hwnd, MONITOR_DEFAULTTONEAREST));
        const int w = r.right - r.left, h = r.bottom - r.top;
        const int x = t.left + (static_cast<int>(t.right - t.left) - w) / 2;
        const int y = t.top + (static_cast<int>(t.bottom - t.top) - h) / 2;
        if (!::SetWindowPos(v.hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
            return fallo(error_sistema(::GetLastError()));
        return {};
    });
}

Resultado<void> ShellWindows::focus(const std::string& label) {
    return con_ventana<void>(label, [](VentanaWin& v) -> Resultado<void> {
        ::SetForegroundWindow(v.hwnd);
        ::SetFocus(v.hwnd);
        return {};
    });
}

Resultado<bool> ShellWindows::is_maximized(const std::string& label) {
    return con_ventana<bool>(label, [](VentanaWin& v) -> Resultado<bool> { return ::IsZoomed(v.hwnd) != FALSE; });
}

HWND ShellWindows::hwnd_de(const std::string& label) {
    VentanaWin* v = buscar(label);
    return v ? v->hwnd : nullptr;
}

webview2::ICoreWebView2* ShellWindows::vista_de(const std::string& label) {
    VentanaWin* v = buscar(label);
    return v ? v->vista.Get() : nullptr;
}

void ShellWindows::ajustar_vista_de(const std::string& label) {
    if (VentanaWin* v = buscar(label)) ajustar_vista(*v);
}

void ShellWindows::olvidar_pagina(const std::string& label) {
    if (paginas_) paginas_->quitar_barra(label);
    forget_page(label);
}

bool ShellWindows::notificar(const std::string& label, WindowEvent evento) {
    WindowEventHandler h;
    {
        std::lock_guard l(m_);
        h = manejador_;
    }
    return h && h(label, evento);
}

LRESULT CALLBACK ShellWindows::al_mensaje_ventana(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* shell = reinterpret_cast<ShellWindows*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!shell) return ::DefWindowProcW(hwnd, msg, wp, lp);
    return shell->mensaje_ventana(hwnd, msg, wp, lp);
}

LRESULT ShellWindows::mensaje_ventana(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    VentanaWin* v = buscar(hwnd);
    if (!v) return ::DefWindowProcW(hwnd, msg, wp, lp);  // still being created
    const std::string label = v->label;
    seguir_cursor_atrapado(hwnd, msg, wp);
    switch (msg) {
        case WM_CLOSE:
            if (!notificar(label, WindowEvent::CloseRequested)) ::DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY: {
            if (paginas_) paginas_->ventana_se_va(label, hwnd);
            olvidar_pagina(label);
            soltar_vista(*v);
            puente_->cerrar_vista(label);
            std::unique_ptr<VentanaWin> ida;
            {
                std::lock_guard l(m_);
                auto it = std::find_if(ventanas_.begin(), ventanas_.end(), [&](const auto& w) { return w->hwnd == hwnd; });
                if (it != ventanas_.end()) {
                    ida = std::move(*it);
                    ventanas_.erase(it);
                }
            }
            notificar(label, WindowEvent::Destroyed);
            return 0;
        }
        case WM_SETFOCUS:
            notificar(label, WindowEvent::Focused);
            break;
        case WM_MOVE:
            if (v->controlador) v->controlador->NotifyParentWindowPositionChanged();
            notificar(label, WindowEvent::Moved);
            break;
        case WM_SIZE:
            ajustar_vista(*v);
            notificar(label, WindowEvent::Resized);
            break;
        case WM_COMMAND:
            // A bar's item or accelerator (a pop-up answers where it was shown).
            if (paginas_ && lp == 0) paginas_->al_comando(label, LOWORD(wp));
            return 0;
        case WM_ENTERMENULOOP:
        case WM_EXITMENULOOP:
            if (paginas_ && !wp) paginas_->menu_de_barra(hwnd, msg == WM_ENTERMENULOOP);
            break;
        case WM_GETMINMAXINFO:
            if (v->opciones.min_inner_size) {
                const UINT dpi = ::GetDpiForWindow(hwnd);
                RECT r{0, 0, escalar(v->opciones.min_inner_size->width, dpi),
                       escalar(v->opciones.min_inner_size->height, dpi)};
                ::AdjustWindowRectExForDpi(&r, static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                                           static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
                auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
                mm->ptMinTrackSize.x = r.right - r.left;
                mm->ptMinTrackSize.y = r.bottom - r.top;
                return 0;
            }
            break;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace vantorel::windows_backend
