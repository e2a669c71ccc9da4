// The pages' natives of the Win32 shell: what it holds for them (the window
// bars, the pages' tray icons, the dialogs on show) and the hooks its windows
// and its loop call.
#include "platform/windows/paginas_windows.hpp"

#include "platform/windows/shell_windows.hpp"

namespace vantorel::windows_backend {

PaginasWindows::PaginasWindows(ShellWindows& shell, HWND control)
    : shell_(shell), control_(control), bandejas_(std::make_shared<BandejaPaginaWindows::Registro>()) {}

PaginasWindows::~PaginasWindows() = default;

void PaginasWindows::menus_changed() {}

Resultado<void> PaginasWindows::popup_menu(const std::string&, std::shared_ptr<NodoMenu>, std::optional<PixelPoint>) {
    return fallo("Los menús no están disponibles en esta plataforma.");
}

Resultado<void> PaginasWindows::set_window_menu(const std::string&, std::shared_ptr<NodoMenu>) {
    return fallo("Los menús no están disponibles en esta plataforma.");
}

void PaginasWindows::run_predefined(const std::string&, const std::string&) {}

Resultado<std::unique_ptr<PageTrayIcon>> PaginasWindows::create_tray_icon(const std::string&, const Imagen&,
                                                                           TrayClick) {
    return fallo("Los íconos de bandeja de las páginas no están disponibles en esta plataforma.");
}

Resultado<void> PaginasWindows::open_file_dialog(const std::string&, const FileDialogOptions&, FileDialogDone) {
    return fallo("El diálogo de archivos no está disponible en esta plataforma.");
}


bool PaginasWindows::atajo(MSG&) { return false; }
void PaginasWindows::al_comando(const std::string&, UINT) {}
void PaginasWindows::menu_de_barra(bool) {}
void PaginasWindows::ventana_se_va(const std::string&, HWND) {}
void PaginasWindows::al_clic_bandeja(WPARAM, LPARAM) {}
void PaginasWindows::barra_de_tareas_creada() {}

}  // namespace vantorel::windows_backend
namespace vantorel::windows_backend {
MenuDibujado::~MenuDibujado() = default;
}
