// One Win32 top-level window as the pages' window commands see it, in
// physical pixels, and opening an address with the user's handler.
#include "platform/windows/ventana_nativa_windows.hpp"

#include "platform/windows/plataforma_windows.hpp"

#include <fmt/format.h>

#include <objbase.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel::windows_backend {
namespace {

constexpr const char* SIN_BOTON = "No hay un botón del mouse apretado con el que arrastrar la ventana.";
constexpr const char* SIN_DEVTOOLS = "Esta ventana no tiene herramientas de desarrollo.";
constexpr const char* NO_A_LA_VISTA = "No se puede atrapar el puntero: la ventana no está a la vista.";

// The seam carries a whole factor. The shell sizes its windows as
// logical × dpi / 96, so a page gets logical sizes back by dividing physical
// ones by this: the nearest whole factor keeps that closest (exact at 96, 192
// and 288 dpi; 125 % answers 1, 150 % answers 2), and never below 1.
int escala_de(UINT dpi) { return std::max(1, static_cast<int>(std::lround(dpi / 96.0))); }

std::optional<MonitorInfo> monitor_de(HMONITOR m) {
    if (!m) return std::nullopt;
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(m, &info)) return std::nullopt;
    UINT dpi_x = 96, dpi_y = 96;
    if (FAILED(::GetDpiForMonitor(m, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = ::GetDpiForSystem();
    MonitorInfo r;
    if (info.szDevice[0]) r.name = utf8(info.szDevice);
    r.position = {info.rcMonitor.left, info.rcMonitor.top};
    r.size = {info.rcMonitor.right - info.rcMonitor.left, info.rcMonitor.bottom - info.rcMonitor.top};
    r.work_position = {info.rcWork.left, info.rcWork.top};
    r.work_size = {info.rcWork.right - info.rcWork.left, info.rcWork.bottom - info.rcWork.top};
    r.scale_factor = escala_de(dpi_x);
    return r;
}

Resultado<void> error_del_sistema() { return fallo(error_sistema(::GetLastError())); }

// Set on a window that keeps the pointer. The clip is the whole desktop's, so
// it holds only while that window is the active one, and it is the client
// area wherever the window has gone.
constexpr const wchar_t* ATRAPADO = L"Vantorel.PunteroAtrapado";

bool activa(HWND hwnd) { return ::GetActiveWindow() == hwnd && !::IsIconic(hwnd); }

bool recortar(HWND hwnd) {
    RECT r{};
    if (!::GetClientRect(hwnd, &r)) return false;
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    if (!::ClientToScreen(hwnd, &a) || !::ClientToScreen(hwnd, &b)) return false;
    const RECT en_pantalla{a.x, a.y, b.x, b.y};
    return ::ClipCursor(&en_pantalla) != FALSE;
}

// A coordinate of the page's as a whole pixel the system takes.
LONG pixel(double v) {
    if (!std::isfinite(v)) return 0;
    const double f = std::floor(v);
    return static_cast<LONG>(std::clamp(f, double(std::numeric_limits<LONG>::min()),
                                        double(std::numeric_limits<LONG>::max())));
}

bool tema_oscuro() {
    DWORD claro = 1, largo = sizeof claro;
    const LSTATUS r =
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &claro, &largo);
    return r == ERROR_SUCCESS && claro == 0;
}

class VentanaNativaWindows final : public NativeWindow {
public:
    VentanaNativaWindows(HWND hwnd, std::function<Resultado<void>()> devtools)
        : hwnd_(hwnd), devtools_(std::move(devtools)) {}

    Resultado<void> act(WindowAction a) override {
        switch (a) {
            case WindowAction::Minimize: ::ShowWindow(hwnd_, SW_MINIMIZE); return {};
            case WindowAction::Close:
                // The window's procedure hands it to the close handler, as it
                // does the close button's.
                if (!::PostMessageW(hwnd_, WM_CLOSE, 0, 0)) return error_del_sistema();
                return {};
            case WindowAction::ToggleMaximize: alternar_maximizado(); return {};
            case WindowAction::TitleBarDoubleClick:
                if (estilo(WS_MAXIMIZEBOX) && estilo(WS_THICKFRAME)) alternar_maximizado();
                return {};
            case WindowAction::StartDragging: return arrastrar();
            case WindowAction::ToggleDevtools:
                if (!devtools_) return fallo(SIN_DEVTOOLS);
                return devtools_();
        }
        return {};
    }

    bool flag(WindowFlag f) override {
        switch (f) {
            case WindowFlag::Maximized: return ::IsZoomed(hwnd_);
            case WindowFlag::Minimized: return ::IsIconic(hwnd_);
            case WindowFlag::Fullscreen: return pantalla_completa();
            case WindowFlag::AlwaysOnTop: return estilo_extendido(WS_EX_TOPMOST);
            case WindowFlag::Visible: return ::IsWindowVisible(hwnd_);
            case WindowFlag::Focused: return ::GetForegroundWindow() == hwnd_;
            case WindowFlag::Decorated: return estilo(WS_CAPTION);
            case WindowFlag::Resizable: return estilo(WS_THICKFRAME);
            case WindowFlag::Enabled: return ::IsWindowEnabled(hwnd_);
            case WindowFlag::Closable: return cerrable();
            case WindowFlag::Minimizable: return estilo(WS_MINIMIZEBOX);
            case WindowFlag::Maximizable: return estilo(WS_MAXIMIZEBOX) && estilo(WS_THICKFRAME);
            case WindowFlag::DarkTheme: return tema_oscuro();
        }
        return false;
    }

    Resultado<PixelPoint> place(WindowPlace p) override {
        switch (p) {
            case WindowPlace::InnerPosition: {
                POINT o{0, 0};
                if (!::ClientToScreen(hwnd_, &o)) return fallo(error_sistema(::GetLastError()));
                return PixelPoint{o.x, o.y};
            }
            case WindowPlace::OuterPosition: {
                RECT r{};
                if (!::GetWindowRect(hwnd_, &r)) return fallo(error_sistema(::GetLastError()));
                return PixelPoint{r.left, r.top};
            }
            case WindowPlace::WebviewPosition: {
                // The view's bounds are the client rectangle, from the window's inner origin.
                RECT r{};
                if (!::GetClientRect(hwnd_, &r)) return fallo(error_sistema(::GetLastError()));
                return PixelPoint{r.left, r.top};
            }
            case WindowPlace::Cursor: {
                POINT c{};
                if (!::GetCursorPos(&c)) return fallo(error_sistema(::GetLastError()));
                return PixelPoint{c.x, c.y};
            }
        }
        return PixelPoint{};
    }

    Resultado<PixelSize> extent(WindowExtent e) override {
        RECT r{};
        const bool hecho = e == WindowExtent::OuterSize ? ::GetWindowRect(hwnd_, &r) : ::GetClientRect(hwnd_, &r);
        if (!hecho) return fallo(error_sistema(::GetLastError()));
        return PixelSize{r.right - r.left, r.bottom - r.top};
    }

    int scale_factor() override { return escala_de(::GetDpiForWindow(hwnd_)); }

    std::string title() override {
        std::wstring t(static_cast<size_t>(::GetWindowTextLengthW(hwnd_)) + 1, L'\0');
        t.resize(static_cast<size_t>(::GetWindowTextW(hwnd_, t.data(), static_cast<int>(t.size()))));
        return utf8(t);
    }

    Resultado<std::optional<MonitorInfo>> current_monitor() override {
        if (!::IsWindow(hwnd_)) return fallo(error_sistema(ERROR_INVALID_WINDOW_HANDLE));
        // A minimized window counts where it was before.
        return monitor_de(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST));
    }

    std::optional<MonitorInfo> primary_monitor() override {
        return monitor_de(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
    }

    std::vector<MonitorInfo> monitors() override {
        std::vector<MonitorInfo> r;
        ::EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR m, HDC, LPRECT, LPARAM p) -> BOOL {
                if (auto i = monitor_de(m)) reinterpret_cast<std::vector<MonitorInfo>*>(p)->push_back(*i);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&r));
        return r;
    }

    std::optional<MonitorInfo> monitor_at(double x, double y) override {
        return monitor_de(::MonitorFromPoint(POINT{pixel(x), pixel(y)}, MONITOR_DEFAULTTONEAREST));
    }

    // The window keeps the pointer from now on (seguir_cursor_atrapado); it is
    // clipped at once only when the window is the active one.
    Resultado<void> set_cursor_grab(bool agarrar) override {
        if (!agarrar) {
            // An inactive window's clip went when it stopped being active.
            ::RemovePropW(hwnd_, ATRAPADO);
            if (activa(hwnd_) && !::ClipCursor(nullptr)) return error_del_sistema();
            return {};
        }
        if (!::IsWindowVisible(hwnd_) || ::IsIconic(hwnd_)) return fallo(NO_A_LA_VISTA);
        if (!::SetPropW(hwnd_, ATRAPADO, reinterpret_cast<HANDLE>(1))) return error_del_sistema();
        if (activa(hwnd_) && !recortar(hwnd_)) return error_del_sistema();
        return {};
    }

    Resultado<void> set_cursor_position(int x, int y) override {
        POINT p{x, y};
        if (!::ClientToScreen(hwnd_, &p)) return error_del_sistema();
        if (!::SetCursorPos(p.x, p.y)) return error_del_sistema();
        return {};
    }

private:
    bool estilo(LONG_PTR bits) const { return (::GetWindowLongPtrW(hwnd_, GWL_STYLE) & bits) == bits; }
    bool estilo_extendido(LONG_PTR bits) const { return (::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & bits) == bits; }

    void alternar_maximizado() { ::ShowWindow(hwnd_, ::IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE); }

    // Closing is refused only where the class takes the close button away or
    // the system menu greys its entry out.
    bool cerrable() const {
        if (::GetClassLongPtrW(hwnd_, GCL_STYLE) & CS_NOCLOSE) return false;
        HMENU menu = ::GetSystemMenu(hwnd_, FALSE);
        if (!menu) return true;
        const UINT e = ::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND);
        return e == static_cast<UINT>(-1) || !(e & (MF_GRAYED | MF_DISABLED));
    }

    // Windows has no full-screen state of its own: a window without frame or
    // border that covers its whole monitor is one.
    bool pantalla_completa() const {
        if (!::IsWindowVisible(hwnd_) || ::IsIconic(hwnd_) || estilo(WS_CAPTION) || estilo(WS_THICKFRAME)) return false;
        MONITORINFO info{};
        info.cbSize = sizeof info;
        RECT r{};
        if (!::GetWindowRect(hwnd_, &r)) return false;
        if (!::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info)) return false;
        return ::EqualRect(&r, &info.rcMonitor);
    }

    // The page's own title bar: the system's move loop, as if the press had
    // been on a caption. It runs until the button goes up, so with no button
    // down there is nothing to start.
    Resultado<void> arrastrar() {
        const int boton = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;  // the physical one
        if (!(::GetAsyncKeyState(boton) & 0x8000)) return fallo(SIN_BOTON);
        POINT c{};
        ::GetCursorPos(&c);
        ::ReleaseCapture();
        ::SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(c.x, c.y));
        return {};
    }

    HWND hwnd_;
    std::function<Resultado<void>()> devtools_;
};

std::string motivo_de_apertura(INT_PTR codigo) {
    switch (codigo) {
        case 0: return "el sistema se quedó sin memoria o sin recursos";
        case ERROR_FILE_NOT_FOUND: return "no se encontró lo que indica la dirección";
        case ERROR_PATH_NOT_FOUND: return "no se encontró la ruta que indica la dirección";
        case ERROR_BAD_FORMAT: return "el programa asociado no es un programa válido";
        case SE_ERR_ACCESSDENIED: return "el sistema negó el acceso";
        case SE_ERR_OOM: return "no hay memoria suficiente";
        case SE_ERR_SHARE: return "el archivo está en uso por otro programa";
        case SE_ERR_ASSOCINCOMPLETE: return "la asociación de este tipo de dirección está incompleta";
        case SE_ERR_DDETIMEOUT: return "el programa asociado tardó demasiado en responder";
        case SE_ERR_DDEFAIL:
        case SE_ERR_DDEBUSY: return "el programa asociado no pudo atender el pedido";
        case SE_ERR_NOASSOC: return "no hay ningún programa asociado a este tipo de dirección";
        case SE_ERR_DLLNOTFOUND: return "falta una biblioteca que el programa asociado necesita";
        default: return fmt::format("el sistema no pudo abrirla (código {})", codigo);
    }
}

}  // namespace

void seguir_cursor_atrapado(HWND hwnd, UINT msg, WPARAM wp) {
    if (!::GetPropW(hwnd, ATRAPADO)) return;
    switch (msg) {
        case WM_ACTIVATE:
            if (LOWORD(wp) == WA_INACTIVE) ::ClipCursor(nullptr);
            else if (!::IsIconic(hwnd)) recortar(hwnd);
            break;
        case WM_MOVE:
        case WM_SIZE:
            if (activa(hwnd)) recortar(hwnd);
            else if (msg == WM_SIZE && wp == SIZE_MINIMIZED) ::ClipCursor(nullptr);
            break;
        case WM_DESTROY:
            ::RemovePropW(hwnd, ATRAPADO);
            if (::GetActiveWindow() == hwnd) ::ClipCursor(nullptr);
            break;
        default:
            break;
    }
}

std::unique_ptr<NativeWindow> ventana_nativa(HWND hwnd, std::function<Resultado<void>()> alternar_devtools) {
    return std::make_unique<VentanaNativaWindows>(hwnd, std::move(alternar_devtools));
}

Resultado<void> abrir_uri(const std::string& uri) {
    // Some handlers are shell extensions, which want an apartment of their own.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto r = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", ancho(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) ::CoUninitialize();
    if (r > 32) return {};
    return fallo(motivo_de_apertura(r));
}

}  // namespace vantorel::windows_backend
