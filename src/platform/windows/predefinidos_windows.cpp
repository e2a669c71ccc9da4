// The predefined menu items' own work: the edit ones in the window's web
// view, the window ones on the window itself.
#include "platform/windows/com_windows.hpp"
#include "platform/windows/paginas_windows.hpp"
#include "platform/windows/shell_windows.hpp"
#include "platform/windows/ventana_nativa_windows.hpp"

#include <string_view>

namespace vantorel::windows_backend {
namespace {

// The page's own editing command for each edit item.
constexpr std::pair<std::string_view, const wchar_t*> EDICION[] = {
    {"Undo", L"undo"}, {"Redo", L"redo"},   {"Cut", L"cut"},
    {"Copy", L"copy"}, {"Paste", L"paste"}, {"SelectAll", L"selectAll"},
};

}  // namespace

void PaginasWindows::run_predefined(const std::string& label, const std::string& name) {
    HWND hwnd = shell_.hwnd_de(label);
    if (!hwnd) return;
    for (const auto& [nombre, orden] : EDICION) {
        if (name != nombre) continue;
        webview2::ICoreWebView2* vista = shell_.vista_de(label);
        if (!vista) return;
        const std::wstring script = std::wstring(L"document.execCommand('") + orden + L"')";
        con_llamada<webview2::ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
            [](HRESULT, LPCWSTR) { return S_OK; }, [&](auto* h) { return vista->ExecuteScript(script.c_str(), h); });
        return;
    }
    auto ventana = ventana_nativa(hwnd);
    if (name == "Minimize") (void)ventana->act(WindowAction::Minimize);
    if (name == "Maximize") (void)ventana->act(WindowAction::ToggleMaximize);
    // The close button's request: the window's handler may keep it.
    if (name == "CloseWindow") (void)ventana->act(WindowAction::Close);
    if (name == "Fullscreen") alternar_pantalla_completa(label, hwnd);
}

// Windows has no full-screen state: the window loses its frame and covers its
// monitor (what the pages' window flag reads as full screen), and gets both back.
void PaginasWindows::alternar_pantalla_completa(const std::string& label, HWND hwnd) {
    if (auto it = pantalla_completa_.find(label); it != pantalla_completa_.end()) {
        ::SetWindowLongPtrW(hwnd, GWL_STYLE, it->second.estilo);
        ::SetWindowPlacement(hwnd, &it->second.lugar);
        ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        pantalla_completa_.erase(it);
        return;
    }
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info)) return;
    AntesDePantallaCompleta antes;
    antes.estilo = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
    antes.lugar.length = sizeof antes.lugar;
    if (!::GetWindowPlacement(hwnd, &antes.lugar)) return;
    pantalla_completa_[label] = antes;
    ::SetWindowLongPtrW(hwnd, GWL_STYLE, antes.estilo & ~(WS_CAPTION | WS_THICKFRAME));
    const RECT& m = info.rcMonitor;
    ::SetWindowPos(hwnd, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                   SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

}  // namespace vantorel::windows_backend
