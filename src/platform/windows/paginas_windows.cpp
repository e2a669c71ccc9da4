// The pages' natives of the Win32 shell: what it holds for them (the window
// bars, the pages' tray icons, the dialogs on show) and the hooks its windows
// and its loop call.
#include "platform/windows/paginas_windows.hpp"

#include "platform/windows/shell_windows.hpp"

namespace vantorel::windows_backend {

PaginasWindows::PaginasWindows(ShellWindows& shell, HWND control)
    : shell_(shell), control_(control), bandejas_(std::make_shared<BandejaPaginaWindows::Registro>()) {}

PaginasWindows::~PaginasWindows() = default;

void PaginasWindows::ventana_se_va(const std::string& label, HWND hwnd) {
    cerrar_dialogos_de(label);
    pantalla_completa_.erase(label);
    // Its menu loop ends with it, and no window is left to say so.
    barras_en_uso_.erase(hwnd);
}

}  // namespace vantorel::windows_backend
