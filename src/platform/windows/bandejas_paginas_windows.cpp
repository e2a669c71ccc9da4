// The pages' tray icons: Shell_NotifyIconW on the shell's control window, an
// id each, their clicks through MENSAJE_BANDEJA_PAGINA, added again when the
// taskbar comes back.
#include "platform/windows/paginas_windows.hpp"
#include "platform/windows/plataforma_windows.hpp"
#include "platform/windows/shell_windows.hpp"

#include <shellapi.h>
#include <windowsx.h>

namespace vantorel::windows_backend {
namespace {

// The tooltip the panel takes, cut where it must be, never inside a pair.
std::wstring tooltip_de(const std::optional<std::string>& texto) {
    if (!texto) return {};
    std::wstring r = ancho(*texto);
    constexpr std::size_t MAXIMO = sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t) - 1;
    if (r.size() > MAXIMO) {
        r.resize(MAXIMO);
        if (IS_HIGH_SURROGATE(r.back())) r.pop_back();
    }
    return r;
}

}  // namespace

BandejaPaginaWindows::BandejaPaginaWindows(HWND control, UINT id, TrayClick al_clic, std::weak_ptr<Registro> registro)
    : control_(control), id_(id), al_clic_(std::move(al_clic)), registro_(std::move(registro)) {
    if (auto r = registro_.lock()) (*r)[id_] = this;
}

BandejaPaginaWindows::~BandejaPaginaWindows() {
    if (auto r = registro_.lock()) r->erase(id_);
    set_visible(false);
    if (icono_) ::DestroyIcon(icono_);
}

bool BandejaPaginaWindows::cambiar(UINT que) {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = control_;
    d.uID = id_;
    if (que == NIM_DELETE) return ::Shell_NotifyIconW(NIM_DELETE, &d);
    d.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP;
    d.uCallbackMessage = MENSAJE_BANDEJA_PAGINA;
    d.hIcon = icono_;
    std::copy(tooltip_.begin(), tooltip_.end(), d.szTip);
    if (!::Shell_NotifyIconW(que, &d)) return false;
    if (que == NIM_ADD) {
        d.uVersion = NOTIFYICON_VERSION_4;
        ::Shell_NotifyIconW(NIM_SETVERSION, &d);
    }
    return true;
}

bool BandejaPaginaWindows::agregar() {
    if (!visible_) return true;
    // Already there when the taskbar was not really gone.
    en_el_panel_ = cambiar(NIM_ADD) || cambiar(NIM_MODIFY);
    return en_el_panel_;
}

Resultado<void> BandejaPaginaWindows::set_icon(const Imagen& icon) {
    HICON nuevo = icono_de(icon);
    if (!nuevo) return fallo("La imagen del ícono no tiene el tamaño que declara.");
    HICON viejo = icono_;
    icono_ = nuevo;
    const bool hecho = !en_el_panel_ || cambiar(NIM_MODIFY);
    if (viejo) ::DestroyIcon(viejo);
    if (!hecho) return fallo("La bandeja del sistema no aceptó el ícono nuevo.");
    return {};
}

Resultado<void> BandejaPaginaWindows::set_tooltip(const std::optional<std::string>& text) {
    tooltip_ = tooltip_de(text);
    if (en_el_panel_ && !cambiar(NIM_MODIFY)) return fallo("La bandeja del sistema no aceptó el texto del ícono.");
    return {};
}

void BandejaPaginaWindows::set_visible(bool visible) {
    visible_ = visible;
    if (visible && !en_el_panel_) agregar();
    if (!visible && en_el_panel_) {
        cambiar(NIM_DELETE);
        en_el_panel_ = false;
    }
}

Resultado<void> BandejaPaginaWindows::set_menu_on_left_click(bool on_left) {
    menu_con_izquierdo_ = on_left;
    return {};
}

void BandejaPaginaWindows::al_evento(PaginasWindows& paginas, UINT evento, POINT donde) {
    const char* boton = nullptr;
    bool con_menu = false;
    switch (evento) {
        case WM_LBUTTONUP:
            boton = "Left";
            con_menu = menu_ && menu_con_izquierdo_;
            break;
        // With version 4 a right click ends in WM_CONTEXTMENU (the keyboard's too).
        case WM_CONTEXTMENU:
            boton = "Right";
            con_menu = menu_ != nullptr;
            break;
        case WM_MBUTTONUP: boton = "Middle"; break;
        default: return;
    }
    // Either may take this icon away: nothing of it is touched after.
    if (con_menu) {
        auto menu = menu_;
        paginas.mostrar_emergente(control_, menu->dueno, *menu, donde);
    } else if (auto clic = al_clic_) {
        clic(boton);
    }
}

Resultado<std::unique_ptr<PageTrayIcon>> PaginasWindows::create_tray_icon(const std::string& name, const Imagen& icon,
                                                                           TrayClick on_click) {
    (void)name;  // the panel tells icons apart by window and id
    auto b = std::make_unique<BandejaPaginaWindows>(control_, siguiente_bandeja_++, std::move(on_click), bandejas_);
    if (auto r = b->set_icon(icon); !r) return fallo(r.error());
    if (!b->agregar()) return fallo("No se pudo agregar el ícono a la bandeja del sistema.");
    return std::unique_ptr<PageTrayIcon>(std::move(b));
}

void PaginasWindows::al_clic_bandeja(WPARAM wp, LPARAM lp) {
    auto it = bandejas_->find(HIWORD(lp));
    if (it == bandejas_->end()) return;
    // Version 4 gives the place of the click (or of the icon, from the keyboard).
    it->second->al_evento(*this, LOWORD(lp), POINT{GET_X_LPARAM(wp), GET_Y_LPARAM(wp)});
}

void PaginasWindows::barra_de_tareas_creada() {
    for (auto& [id, b] : *bandejas_) b->agregar();
}

}  // namespace vantorel::windows_backend
